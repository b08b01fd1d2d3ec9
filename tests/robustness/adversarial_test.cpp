// Hostile inputs run through the built plix: deep nesting, huge lines, generated text that
// would grow without bound, unterminated literals, NUL bytes and invalid UTF-8. Each run is
// guarded by `timeout` and an address-space-friendly memory cap so a hang or a blow-up fails
// the test instead of stalling the suite; no test asserts on how long a run takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace {

using plix::test::CommandResult;
using plix::test::TempDir;

struct Transpiled {
    CommandResult run;
    bool wrote_output = false;  // whether the -o file exists after the run
    std::string output;         // its content
};

// The sanitizer runtime honours a hard RSS cap; a plain build ignores the variable.
std::map<std::string, std::string> bounded_environment() {
    const char* existing = std::getenv("ASAN_OPTIONS");
    std::string options = existing != nullptr ? std::string(existing) + ":" : std::string();
    options += "hard_rss_limit_mb=6144";
    return {{"ASAN_OPTIONS", options}, {"PLIX_NO_ANIMATION", "1"}};
}

// Runs plix on `source` written to a file, with `args` after the input path and the output
// sent to a file beside it. A run that does not end within 300 s is killed.
Transpiled transpile_file(const std::string& source, const std::vector<std::string>& args = {"--no-rule1"}) {
    TempDir dir;
    const std::string input = dir.write("in.plix", source);
    const std::string output = dir.path() + "/out.cpp";
    std::vector<std::string> argv{"timeout", "-s", "KILL", "300", PLIX_BINARY, input, "-o", output, "--no-animation"};
    argv.insert(argv.end(), args.begin(), args.end());
    Transpiled result;
    result.run = plix::test::run_command(argv, bounded_environment());
    result.wrote_output = plix::test::file_exists(output);
    if (result.wrote_output) result.output = plix::test::read_file(output);
    return result;
}

// Runs plix on `source` with `args`, printing to standard output.
CommandResult run_on_source(const std::string& source, const std::vector<std::string>& args) {
    TempDir dir;
    const std::string input = dir.write("in.plix", source);
    std::vector<std::string> argv{"timeout", "-s", "KILL", "300", PLIX_BINARY, input, "--no-animation"};
    argv.insert(argv.end(), args.begin(), args.end());
    return plix::test::run_command(argv, bounded_environment());
}

std::size_t count_of(std::string_view haystack, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int k = 0; k < times; ++k) out += piece;
    return out;
}

// A successful run: status 0, nothing on standard error, the output file written.
void expect_success(const Transpiled& t) {
    EXPECT_EQ(t.run.status, 0);
    EXPECT_EQ(t.run.err.substr(0, 2000), "");
    EXPECT_TRUE(t.wrote_output);
}

// A refused run: status 1, one clear "error: " message, no output file.
void expect_refusal(const Transpiled& t) {
    EXPECT_EQ(t.run.status, 1);
    EXPECT_EQ(t.run.err.substr(0, 7), "error: ");
    EXPECT_FALSE(t.wrote_output);
}

TEST(Adversarial, HundredThousandNestedBracketsPassThrough) {
    const struct { const char* name; std::string body; } cases[] = {
        {"balanced", repeated("{[(", 100000) + repeated(")]}", 100000)},
        {"only openers", repeated("{[(", 100000)},
        {"only closers", repeated(")]}", 100000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = "int main() {\n" + c.body + "\n}\n";
        const Transpiled t = transpile_file(source, {});  // with rule #1: nothing to report
        expect_success(t);
        EXPECT_TRUE(t.output == source);  // no construct, so not one byte may change
    }
}

TEST(Adversarial, WhichBlocksNestedHundredDeepConvertSixtyFourLevels) {
    std::string source = "void route(int level) {\n";
    for (int depth = 0; depth < 100; ++depth) source += "which level" + std::to_string(depth) + " {\n1: ";
    source += "leaf();\n";
    for (int depth = 0; depth < 100; ++depth) source += "}\n";
    source += "}\n";
    const Transpiled t = transpile_file(source);
    expect_success(t);
    // Each sweep converts one level; the pass stops after 64 sweeps.
    EXPECT_EQ(count_of(t.output, "switch (level"), 64u);
    EXPECT_EQ(count_of(t.output, "case 1:"), 64u);
    EXPECT_EQ(count_of(t.output, "which level"), 36u);
    EXPECT_NE(t.output.find("switch (level63) {\ncase 1: which level64 {"), std::string::npos);
}

TEST(Adversarial, TenMegabyteLineWithConstructs) {
    // One line: plain statements, and every 1000th statement a chain, an Elvis, a format.
    std::string line = "int main() { ";
    int constructs = 0;
    for (int k = 0; line.size() < (10u << 20); ++k) {
        if (k % 1000 == 999) {
            line += "name = user?.name; port = cfg ?? 80; label = $\"{total}\"; ";
            ++constructs;
        } else {
            line += "total = total + value; ";
        }
    }
    const std::string source = line + "}\n";
    const Transpiled t = transpile_file(source, {});
    expect_success(t);
    const auto expected = static_cast<std::size_t>(constructs);
    EXPECT_EQ(count_of(t.output, "return _plix_chain_"), expected);
    EXPECT_EQ(count_of(t.output, "port = ((cfg) ? (cfg) : (80));"), expected);
    EXPECT_EQ(count_of(t.output, "label = std::format(\"{}\", total);"), expected);
    EXPECT_EQ(count_of(t.output, "total = total + value; "), count_of(source, "total = total + value; "));
}

// `holder?.item ?? holder?.item ?? ... ?? 0`: each fallback holds the next chain, so the
// fragment transpiler recurses once per chain.
std::string single_link_fallbacks(int chains) {
    return "int main() { auto value = " + repeated("holder?.item ?? ", chains) + "0; }\n";
}

// The same with two links per chain: a chain writes its fallback once per link, so the text
// doubles with every level of nesting.
std::string two_link_fallbacks(int chains) {
    return "int main() { auto value = " + repeated("holder?.item?.part ?? ", chains) + "0; }\n";
}

// One chain of `links` links on one line; its text grows with the square of the links.
std::string long_chain(int links) {
    return "int main() { auto value = holder" + repeated("?.member", links) + "; }\n";
}

TEST(Adversarial, ShallowNestedFallbacksAreTranspiled) {
    {
        SCOPED_TRACE("20 single-link chains, each in the fallback of the one before");
        const Transpiled t = transpile_file(single_link_fallbacks(20));
        expect_success(t);
        // Every fragment numbers its temporaries from 0 again.
        EXPECT_EQ(count_of(t.output, "_plix_chain_0 = (holder);"), 20u);
        EXPECT_EQ(count_of(t.output, "static_cast<decltype(((holder))->item)>(0)"), 1u);
    }
    {
        SCOPED_TRACE("8 two-link chains: each level's text is written twice by the level above");
        const Transpiled t = transpile_file(two_link_fallbacks(8));
        expect_success(t);
        EXPECT_EQ(count_of(t.output, "_plix_chain_0 = (holder);"), 255u);  // 1 + 2 + ... + 128
    }
    {
        SCOPED_TRACE("a chain of 200 links");
        const Transpiled t = transpile_file(long_chain(200));
        expect_success(t);
        EXPECT_EQ(count_of(t.output, "if (!_plix_chain_"), 200u);
        EXPECT_NE(t.output.find("return _plix_chain_199->member;"), std::string::npos);
    }
}

// `pick(pick(base ?? other) ?? other) ?? last`: an Elvis inside the left operand of another.
// The left text is written twice, so rewriting the inner one first doubles the text per level.
std::string elvis_in_left_operands(int depth) {
    return "int main() { auto value = " + repeated("table[", depth) + "base" + repeated(" ?? other]", depth) +
           " ?? last; }\n";
}

// The same nesting through calls: a left operand with a call is written once, so the text
// grows with the depth only.
std::string elvis_in_called_left_operands(int depth) {
    return "int main() { auto value = " + repeated("pick(", depth) + "base" + repeated(" ?? other)", depth) +
           " ?? last; }\n";
}

// `find(find(base?.item)?.item)?.last`: a chain inside the base of another; the base is
// written into the type and the first temporary, and the type into every check.
std::string chains_in_bases(int depth) {
    return "int main() { auto value = " + repeated("find(", depth) + "base" + repeated("?.item)", depth) +
           "?.last; }\n";
}

TEST(Adversarial, ShallowNestingInOperandsIsTranspiled) {
    expect_success(transpile_file(elvis_in_left_operands(5)));
    expect_success(transpile_file(chains_in_bases(3)));
}

// The explosive shapes must be refused with an error, not run until memory or time
// runs out: the generation budget stops them, and no output file is written.
TEST(Adversarial, TenThousandNestedFallbacksAreRefused) {
    SCOPED_TRACE("each fallback ends at the next ??");
    expect_refusal(transpile_file(single_link_fallbacks(10000)));
    SCOPED_TRACE("each fallback opens a bracket that never closes, so it runs to the end of the file");
    expect_refusal(transpile_file("int main() { " + repeated("value = user?.name ?? (", 10000) + "}\n"));
}

TEST(Adversarial, ExponentialTwoLinkFallbacksAreRefused) {
    SCOPED_TRACE("40 levels");
    expect_refusal(transpile_file(two_link_fallbacks(40)));
    SCOPED_TRACE("10000 levels");
    expect_refusal(transpile_file(two_link_fallbacks(10000)));
}

TEST(Adversarial, HundredThousandLinkChainIsRefused) {
    expect_refusal(transpile_file(long_chain(100000)));
}

TEST(Adversarial, ExponentialElvisInLeftOperandsIsRefused) {
    expect_refusal(transpile_file(elvis_in_left_operands(40)));
    const Transpiled called = transpile_file(elvis_in_called_left_operands(40));
    expect_success(called);
    EXPECT_EQ(count_of(called.output, "plix_runtime::elvis_value("), 40u);
}

// A chain whose base holds another chain writes that base once, so nesting them makes text
// that grows with the nesting, not with a power of it.
TEST(Adversarial, ChainsInBasesGrowWithTheirNesting) {
    const Transpiled twenty = transpile_file(chains_in_bases(20));
    const Transpiled forty = transpile_file(chains_in_bases(40));
    expect_success(twenty);
    expect_success(forty);
    EXPECT_EQ(count_of(forty.output, "auto&& _plix_chain_"), 41u);
    EXPECT_LT(forty.output.size(), 3 * twenty.output.size());
}

// Generated code repeats the indentation of its line on every line it writes, so constructs on
// one deeply indented line make text that grows with their number times the indentation.
TEST(Adversarial, ConstructsOnDeeplyIndentedLineAreRefused) {
    for (const char* statement : {"value = user?.name; ", "defer cleanup(); ", "auto hello = () => p value; "}) {
        SCOPED_TRACE(statement);
        expect_refusal(transpile_file("int main() {\n" + std::string(500000, '\t') + repeated(statement, 20000) + "\n}\n"));
    }
}

TEST(Adversarial, LongElvisChainsOnOneLine) {
    {
        SCOPED_TRACE("first ?? first ?? ... ?? last");
        const Transpiled t = transpile_file("int main() { auto value = " + repeated("first ?? ", 10000) + "last; }\n");
        expect_success(t);
        EXPECT_EQ(count_of(t.output, "((first) ? (first) : ("), 10000u);
        EXPECT_NE(t.output.find(": (last" + repeated("))", 10000) + "; }\n"), std::string::npos);
    }
    {
        SCOPED_TRACE("value ??= value ??= ... last");
        const Transpiled t = transpile_file("int main() { " + repeated("value ??= ", 10000) + "last; }\n");
        expect_success(t);
        EXPECT_EQ(count_of(t.output, "((value) ? (value) : (value = ("), 10000u);
    }
}

TEST(Adversarial, RawStringWithHundredKilobyteDelimiter) {
    const std::string delimiter(100000, 'd');
    const std::string raw = "R\"" + delimiter + "(body )" + delimiter.substr(1) + "\" still body)" + delimiter + "\"";
    const std::string source = "auto text = " + raw + ";\nint after;\n";
    const Transpiled t = transpile_file(source, {});
    expect_success(t);
    EXPECT_TRUE(t.output == source);
    const CommandResult listing = run_on_source(source, {"--tokens"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_NE(listing.out.find("\n[2:1] Identifier  'int'\n[2:5] Identifier  'after'\n"), std::string::npos);
}

TEST(Adversarial, RawStringDelimiterOfClosingParentheses) {
    // The terminator is all ")" but its last byte, so the body matches it almost everywhere.
    const std::string delimiter(100000, ')');
    const std::string source = "R\"" + delimiter + "(" + std::string(300000, ')') + "\n";
    const CommandResult round = run_on_source(source, {"--roundtrip"});
    EXPECT_EQ(round.status, 0);
    EXPECT_TRUE(round.out == source);
}

TEST(Adversarial, InterpolatedStringsInsidePlaceholders) {
    const struct { const char* name; std::string source; } cases[] = {
        {"quote ends the outer literal", "auto s = $\"a {$\"b\"} c\";\n"},
        {"escaped inner literal", "auto s = $\"{f($\\\"{x}\\\")} tail\";\n"},
        {"chain and Elvis in a placeholder", "auto s = $\"{user?.name ?? \\\"anon\\\"} and {count ?? 0}\";\n"},
        {"dollar name in a placeholder", "auto s = $\"{$to_string(total)}\";\n"},
        {"thousand nested openers", "auto s = " + repeated("$\"{", 1000) + "x" + repeated("}\"", 1000) + ";\n"},
        {"thousand escaped openers", "auto s = $\"" + repeated("{$\\\"", 1000) + "x" + repeated("}\\\"", 1000) + "\";\n"},
        {"placeholder chain nested in fallbacks",
         "auto s = $\"{" + repeated("holder?.item ?? ", 10) + "0}\";\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Transpiled plain = transpile_file(c.source);
        expect_success(plain);
        const Transpiled lines = transpile_file(c.source, {"--no-rule1", "-g"});
        expect_success(lines);
        const CommandResult round = run_on_source(c.source, {"--roundtrip"});
        EXPECT_EQ(round.status, 0);
        EXPECT_TRUE(round.out == c.source);
    }
}

TEST(Adversarial, UnterminatedAtEndOfInput) {
    const std::vector<std::string> tails = {
        "\"abc", "\"abc\\", "'a", "'", "R\"x(abc", "R\"x(abc)", "R\"abc", "R\"", "R", "$\"abc {x", "$\"", "$",
        "$\"{user?.name", "/* abc", "/*", "/*/", "// abc", "x ?? ", "x ??= ", "x ??", "user?.", "user?.name ??",
        "which level {", "which", "defer", "defer {", "p", "p \"", "i", "li \"", "=>", "auto twice(int value) =>",
        "if ready {", "w ready", "fn", "{{{", "}}}", "(", ")",
    };
    for (const std::string& tail : tails) {
        const std::string source = "int main() {\n    " + tail;
        SCOPED_TRACE(source);
        for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
                 {"--no-rule1"}, {"--no-rule1", "-g"}, {"--roundtrip"}, {"--tokens"}}) {
            const CommandResult r = run_on_source(source, mode);
            EXPECT_EQ(r.status, 0) << mode.back();
            EXPECT_EQ(r.err, "") << mode.back();
            if (mode.back() == "--roundtrip") {
                EXPECT_TRUE(r.out == source);
            }
            if (mode.back() == "--tokens") {
                EXPECT_NE(r.out.find("] End\n"), std::string::npos);
            }
        }
        const CommandResult checked = run_on_source(source, {});
        EXPECT_TRUE(checked.status == 0 || checked.status == 1) << checked.status;
    }
}

// A small program that touches every construct, used as the carrier of hostile bytes.
constexpr std::string_view kProgram =
    "i vector\nli \"util.h\"\n\nint twice(int value) => value * 2;\n\nint main() {\n"
    "    $vector<int> items;\n    auto city = user?.address?.city ?? fallback_city;\n"
    "    owner ??= make_owner();\n    user ?? return 1;\n    p $\"sum {total + extra} of {items.size()}\";\n"
    "    which color {\n        Red: p \"red\"; break;\n        default: break;\n    }\n"
    "    if count > 0 { defer cleanup(); }\n    auto hello = () => p \"hi\";\n"
    "    auto raw = R\"x(a)\"b)x\"; // note\n    /* block */ return 0;\n}\n";

// kProgram with one hostile byte after every `stride` bytes, cycling through the hostile bytes.
std::string with_hostile_bytes(int stride) {
    static constexpr std::string_view hostile("\0\xff\xc3\x80\xfe\xed\xa0", 7);
    std::string out;
    int next = 0;
    for (std::size_t k = 0; k < kProgram.size(); ++k) {
        out += kProgram[k];
        if (k % static_cast<std::size_t>(stride) == static_cast<std::size_t>(stride) - 1) {
            out += hostile[static_cast<std::size_t>(next++ % static_cast<int>(hostile.size()))];
        }
    }
    return out;
}

TEST(Adversarial, NulBytesAndInvalidUtf8Everywhere) {
    for (int stride : {1, 2, 3, 7, 13}) {
        const std::string source = with_hostile_bytes(stride);
        SCOPED_TRACE("a hostile byte after every " + std::to_string(stride) + " bytes");
        ASSERT_NE(source.find('\0'), std::string::npos);
        expect_success(transpile_file(source));
        expect_success(transpile_file(source, {"--no-rule1", "-g"}));
        const CommandResult round = run_on_source(source, {"--roundtrip"});
        EXPECT_EQ(round.status, 0);
        EXPECT_TRUE(round.out == source);
        EXPECT_EQ(run_on_source(source, {"--tokens"}).status, 0);
        const CommandResult checked = run_on_source(source, {});
        EXPECT_TRUE(checked.status == 0 || checked.status == 1) << checked.status;
    }
}

}  // namespace
