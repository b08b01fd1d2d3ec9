// A file transpiled in pieces gives the whole file's bytes: every program of the project, cut
// as finely as the cut rule allows, with and without line directives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/cuts.h"
#include "driver/driver.h"
#include "driver/transpile.h"
#include "emit/output_buffer.h"
#include "lexer/lexer.h"
#include "support/test_support.h"

namespace {

struct Outcome {
    std::string errors;
    std::string text;
    bool pieced = false;
    bool guessed_right = false;  // the temporary file beside the output held the whole text
};

// The threaded runs also keep the later text in a temporary file beside an output file, ahead
// of which the first piece's text is guessed. Where the guess holds, that file replaces the
// output file, which must then hold the same text.
Outcome transpile_with(const std::string& source, std::size_t piece_tokens, bool line_directives, bool no_rule1,
                       bool threads = false) {
    const plix::test::TempDir dir;
    plix::FileSettings settings;
    settings.piece_tokens = piece_tokens;
    settings.threads = threads;
    settings.spill = threads;
    settings.spill_beside = threads ? dir.path() + "/out.cpp" : "";
    settings.line_directives = line_directives;
    settings.no_rule1 = no_rule1;
    settings.name = "prog.plix";
    Outcome outcome;
    {
        plix::TranspiledFile file;
        outcome.errors = plix::transpile_file(source, settings, file);
        if (!outcome.errors.empty()) return outcome;
        plix::OutputBuffer out = plix::output_to_string(source.size());
        plix::write_transpiled(file, out);
        outcome.text = std::move(out.pending);
        outcome.pieced = file.pieced;
        outcome.guessed_right = file.spill_is_whole;
        if (file.spill_is_whole) {
            EXPECT_TRUE(file.spill.replace(settings.spill_beside));
            EXPECT_EQ(plix::test::read_file(settings.spill_beside), outcome.text);
        }
    }
    // Once the file is done with, only the output file is left, when the guess held.
    const auto left = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    EXPECT_EQ(left, outcome.guessed_right ? 1 : 0);
    return outcome;
}

// Whether some piece size cut the file, without and with line directives, and whether the
// first piece's text was guessed right and wrong ahead of the later pieces.
struct Cut {
    bool plain = false;
    bool with_lines = false;
    bool guessed_right = false;
    bool guessed_wrong = false;
};

// Every piece size against the whole file, with the stages in turn and on threads.
Cut expect_pieces_match_whole(const std::string& source, const std::string& label, bool no_rule1) {
    Cut cut;
    for (const bool line_directives : {false, true}) {
        const Outcome whole = transpile_with(source, 0, line_directives, no_rule1);
        for (const std::size_t piece_tokens : {1, 3, 5, 40}) {
            for (const bool threads : {false, true}) {
                const Outcome pieces = transpile_with(source, piece_tokens, line_directives, no_rule1, threads);
                const std::string how = label + " pieces of " + std::to_string(piece_tokens) +
                                        (line_directives ? " with -g" : "") + (threads ? " on threads" : "");
                EXPECT_EQ(pieces.errors, whole.errors) << how;
                EXPECT_EQ(pieces.text, whole.text) << how;
                (line_directives ? cut.with_lines : cut.plain) |= pieces.pieced;
                if (pieces.pieced && threads) (pieces.guessed_right ? cut.guessed_right : cut.guessed_wrong) = true;
            }
        }
    }
    return cut;
}

std::vector<std::filesystem::path> project_programs() {
    std::vector<std::filesystem::path> found;
    for (const char* dir : {"examples", "tests"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::filesystem::path(PLIX_SOURCE_DIR) / dir)) {
            if (entry.is_regular_file() && entry.path().extension() == ".plix") found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Pieces, EveryProjectProgramGivesTheWholeFileBytes) {
    const std::vector<std::filesystem::path> programs = project_programs();
    ASSERT_GT(programs.size(), 10u);
    std::size_t cut = 0;
    std::size_t cut_with_lines = 0;
    Cut any;
    for (const auto& path : programs) {
        const std::string source = plix::test::read_file(path.string());
        Cut here;
        for (const bool no_rule1 : {false, true}) {
            const Cut run = expect_pieces_match_whole(source, path.string(), no_rule1);
            here.plain |= run.plain;
            here.with_lines |= run.with_lines;
            any.guessed_right |= run.guessed_right;
            any.guessed_wrong |= run.guessed_wrong;
        }
        cut += here.plain ? 1 : 0;
        cut_with_lines += here.with_lines ? 1 : 0;
    }
    // Many programs have top-level statements to cut between; the comparison means little
    // if few were cut, in either mode.
    EXPECT_GT(cut * 3, programs.size());
    EXPECT_GT(cut_with_lines * 3, programs.size());
    // Both ways of writing the text out were taken.
    EXPECT_TRUE(any.guessed_right);
    EXPECT_TRUE(any.guessed_wrong);
}

// Files that gave other bytes in pieces before the scans were bounded at a closing brace and
// at the end of their statement, and files the cut rule must not cut where it would matter.
TEST(Pieces, MalformedAndBorderlineFilesGiveTheWholeFileBytes) {
    const std::vector<std::string> sources = {
        "void first() { defer cleanup() }\nint second() { return 1; }\n",
        "void first() { which x }\nint second() { }\n",
        "which x;\nint second() { }\n",
        "int main() { c??r()??r();\nu }\n",
        "int aa;\nint main() { value ??= other }\nint bb;\n",
        "int aa = bb ??=\ni;\nvoid cc() { }\nint dd;\n",
        "int aa;\nauto get() => value\nint bb() { return 2; }\n",
        "#include <vector>\nint aa;\n#include <string>\nint main() { p \"hi\"; }\n",
        "#ifndef GUARD\n#define GUARD\nint aa;\nint bb;\n#endif\n",
        "#if X\nint aa;\n#endif\nint bb;\nint main() { defer done(); p aa; }\n",
        "int aa;\nint main() { do { } \nwhile (aa); }\nvoid ff() { if (aa) { }\nelse { } }\n",
        "int qq;\nint main() { return qq; }\ntemplate <class q> void ff() {}\n",
        "auto ff = [] { return 1; }\nint bb;\n",
    };
    for (const std::string& source : sources) {
        for (const bool no_rule1 : {false, true}) expect_pieces_match_whole(source, source, no_rule1);
    }
}

// Functions whose chains, and functions whose Elvis operators, write megabytes of text: either
// kind alone (in its own group of passes) spends two thirds of the file's budget, both together
// more, and the file is refused as a whole.
TEST(Pieces, BudgetSpentAcrossPiecesRefusesLikeTheWholeFile) {
    const auto repeated = [](const std::string& text, int times) {
        std::string out;
        for (int k = 0; k < times; ++k) out += text;
        return out;
    };
    std::string source;
    for (int k = 0; k < 16; ++k) {
        source += "int chained_" + std::to_string(k) + "() { auto value = " +
                  repeated("holder?.item?.part ?? ", 14) + "0; }\n";
    }
    for (int k = 0; k < 15; ++k) {
        source += "int picked_" + std::to_string(k) + "() { auto value = " + repeated("table[", 16) + "base" +
                  repeated(" ?? other]", 16) + " ?? last; }\n";
    }
    const Outcome whole = transpile_with(source, 0, false, true);
    ASSERT_NE(whole.errors.find("generated code would exceed"), std::string::npos) << whole.errors;
    for (const bool threads : {false, true}) {
        EXPECT_EQ(transpile_with(source, 40, false, true, threads).errors, whole.errors) << threads;
    }
}

// The inputs the fuzz target found where the pieces once gave other bytes.
TEST(Pieces, FuzzFindingsGiveTheWholeFileBytes) {
    const std::filesystem::path dir = std::filesystem::path(PLIX_TEST_DATA_DIR) / "fuzz" / "corpus" / "pieces";
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string source = plix::test::read_file(entry.path().string());
        for (const bool no_rule1 : {false, true}) expect_pieces_match_whole(source, entry.path().string(), no_rule1);
        ++found;
    }
    EXPECT_GT(found, 0);
}

}  // namespace

namespace {

// The lines before whose first token the cut rule allows a cut, for the file as lexed.
std::vector<int> cut_lines(const std::string& source) {
    plix::TextArena texts;
    const std::vector<plix::Token> tokens = plix::tokenize_text(texts, source);
    plix::CutFinder cuts;
    std::vector<int> lines;
    for (const plix::Token& t : tokens) {
        if (t.kind == plix::TokenKind::End) break;
        if (cuts.may_cut_before(t)) lines.push_back(t.line);
        cuts.take(t);
    }
    return lines;
}

struct CutCase {
    std::string source;
    std::vector<int> lines;
};

// Where the rule cuts and where it must not, one construct at a time.
TEST(Pieces, CutPointsFollowTheRule) {
    const std::vector<CutCase> cases = {
        // after ";" at depth 0, before a name in column 1
        {"int aa;\nint bb;\n  int cc;\nint dd; int ee;\nff();\n", {2, 4, 5}},
        // after a function body, also with a specifier before it
        {"void ff() { gg(); }\nint hh;\nint kk() const { return 1; }\nint mm;\n", {2, 3, 4}},
        {"int ff() && { return 1; }\nint gg() noexcept { }\nint hh;\n", {2, 3}},
        // after a namespace, not after a member named n
        {"namespace aa { int bb; }\nint cc;\nn dd { }\nint ee;\nxx.n ff { }\nint gg;\n", {2, 3, 4, 5}},
        // not after a lambda's or an initializer's braces
        {"auto ff = [] { return 1; }\nint gg;\nauto hh = [] { };\nint kk;\n", {3, 4}},
        // not before a continuing word; "while" then waits for a "{"
        {"int aa() { }\nelse ff;\nwhile (aa);\ncatch;\nint bb;\n", {}},
        // "??" and "defer" at depth 0 take the next ";"
        {"void ff() { defer gg(); }\nint hh;\nint kk = mm ?? 1;\nint nn;\nint pp = qq ?? 2;\n;\nint rr;\n",
         {2, 3, 5, 7}},
        // "which" and "if" wait for a "{" across ";"
        {"which xx;\nint aa;\nint bb() { }\nint cc;\nif xx;\nint dd;\n{ }\nint ee;\n", {4, 5}},
        // not after a preprocessor line, spliced or not, nor inside #if
        {"#if XX\nint aa;\n#endif\nint bb;\n#define YY \\\nint cc;\nint dd;\n", {}},
        // not after an include line, whose name is no code: its ";" ends nothing, so the
        // "??=" before it still waits for one, and its "(" opens nothing
        {"i vector\nint aa;\nli \"util.h\"\nint bb;\n", {3}},
        {"int aa = bb ??=\ni;\nvoid cc() { }\nint dd;\ni ee(\nint ff;\nint gg;\n", {7}},
        // comments are passed over, and are no place to cut before
        {"int aa;\n// note\nint bb; /* more */\nint cc;\n", {3, 4}},
        // unpaired brackets, and a stray closer, stop all cuts
        {"int aa(;\nint bb;\nint cc) ]\nint dd;\nint ee;\n", {}},
        {"int aa;\n}\nint bb;\n", {}},
    };
    for (const CutCase& c : cases) EXPECT_EQ(cut_lines(c.source), c.lines) << c.source;
}

bool passes_keep_brackets_paired(const std::string& source) {
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, source);
    return plix::run_statement_passes_keeping_brackets_paired(rw);
}

// The check after each pass: every bracket closed by its own kind, at any depth, and the
// "};" that ends a deferred lambda read as a closing brace.
TEST(Pieces, BracketCheckPairsEachKindAtAnyDepth) {
    const std::string deep_open(300, '(');
    const std::string deep_close(300, ')');
    const std::vector<std::pair<std::string, bool>> cases = {
        {"int aa[2] = { ff(1), gg[0] };\n", true},
        {"void ff() { defer gg(); hh(); }\n", true},
        {"void ff() { defer { gg(); } }\n", true},
        {"int aa = (bb];\n", false},
        {"int aa = bb);\n", false},
        {"int aa = [bb;\n", false},
        {"void ff() { defer gg(); } }\n", false},
        {"int aa = " + deep_open + "1" + deep_close + ";\n", true},
        {"int aa = " + deep_open + "1" + deep_close + ");\n", false},
        {"int aa = " + deep_open + "1" + deep_close.substr(1) + "];\n", false},
        {"int aa = " + deep_open + "1" + deep_close.substr(1) + ";\n", false},
    };
    for (const auto& [source, paired] : cases) EXPECT_EQ(passes_keep_brackets_paired(source), paired) << source;
}

}  // namespace
