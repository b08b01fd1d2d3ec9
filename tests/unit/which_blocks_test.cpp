#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

// The pass as it was before it kept tokens in place: up to 64 sweeps, each rebuilding the whole
// vector. The differential test below holds the in-place pass to its exact tokens.
namespace reference {

using namespace plix;

bool is_which_keyword(const Rewriter& rw, int i) {
    if (!is_identifier(rw.tokens[i], "which")) return false;
    const int p = prev_significant(rw, i);
    return p < 0 || !is_member_access(rw.tokens[p]);
}

// For each index, the first token at or after it that is a "{", "}" or End (the count if none).
std::vector<int> next_braces(const Rewriter& rw) {
    const int count = token_count(rw);
    std::vector<int> next(rw.tokens.size() + 1, count);
    for (int k = count - 1; k >= 0; --k) {
        const Token& t = rw.tokens[k];
        next[k] = is_punct(t, "{") || is_punct(t, "}") || t.kind == TokenKind::End ? k : next[k + 1];
    }
    return next;
}

// For each Identifier, the index after the longest name chain `a::b::c` that starts there;
// computed from the back so a long chain is walked once, not once per name in it.
std::vector<int> name_chain_ends(const Rewriter& rw) {
    const int count = token_count(rw);
    std::vector<int> end(rw.tokens.size(), -1);
    for (int k = count - 1; k >= 0; --k) {
        if (rw.tokens[k].kind != TokenKind::Identifier) continue;
        const bool pair_follows = k + 2 < count && is_punct(rw.tokens[k + 1], "::") &&
                                  rw.tokens[k + 2].kind == TokenKind::Identifier;
        end[k] = pair_follows ? end[k + 2] : k + 1;
    }
    return end;
}

// Index after a name chain at `k` whose first name is not "default", or -1.
int label_name_end(const Rewriter& rw, int k, const std::vector<int>& chain_end) {
    if (k >= token_count(rw) || rw.tokens[k].kind != TokenKind::Identifier) return -1;
    if (rw.tokens[k].text() == "default") return -1;
    return chain_end[k];
}

bool is_number_or_char(const Rewriter& rw, int k) {
    return k < token_count(rw) &&
           (rw.tokens[k].kind == TokenKind::Number || rw.tokens[k].kind == TokenKind::CharLit);
}

// Index of the ":" that ends a case label starting at `k`, or -1:
//   Name:  ns::Name:  42:  'x':  -1:  +'x':  -Name:
int case_label_colon(const Rewriter& rw, int k, const std::vector<int>& chain_end) {
    int value = k;
    if (is_punct(rw.tokens[k], "-") || is_punct(rw.tokens[k], "+")) ++value;
    int colon = label_name_end(rw, value, chain_end);
    if (colon < 0 && is_number_or_char(rw, value)) colon = value + 1;
    if (colon < 0 || colon >= token_count(rw) || !is_punct(rw.tokens[colon], ":")) return -1;
    return colon;
}

// The subject between the keyword and the "{": parentheses are added unless it already has
// them. Comments at its end go after the ")", so a line comment cannot swallow it.
void write_subject(Rewriter& rw, int first, int brace, std::vector<Token>& out) {
    int core_end = brace;
    while (core_end > first && is_comment(rw.tokens[core_end - 1])) --core_end;
    const bool parenthesised = core_end > first && is_punct(rw.tokens[first], "(") &&
                               is_punct(rw.tokens[core_end - 1], ")");
    if (parenthesised) {
        for (int k = first; k < core_end; ++k) out.push_back(std::move(rw.tokens[k]));
    } else {
        const plix::TokenText open_leading = core_end > first ? rw.tokens[first].leading() : plix::TokenText(" ");
        out.push_back(make_created(rw, TokenKind::Punct, "(", open_leading));
        for (int k = first; k < core_end; ++k) {
            out.push_back(std::move(rw.tokens[k]));
            if (k == first) out.back().drop_leading();
        }
        out.push_back(make_created(rw, TokenKind::Punct, ")", ""));
    }
    for (int k = core_end; k < brace; ++k) out.push_back(std::move(rw.tokens[k]));
}

// Whether token `k`, first on a line directly inside a body, is "default" and a ":".
bool is_default_label(const Rewriter& rw, int k) {
    return is_identifier(rw.tokens[k], "default") && k + 1 < token_count(rw) && is_punct(rw.tokens[k + 1], ":");
}

// Appends "case" and the label tokens `k`..`colon`, the first of them behind one blank.
void write_case_label(Rewriter& rw, int k, int colon, std::vector<Token>& out) {
    out.push_back(make_created(rw, TokenKind::Identifier, "case", rw.tokens[k].leading()));
    out.push_back(std::move(rw.tokens[k]));
    set_leading(rw, out.back(), " ");
    for (int m = k + 1; m <= colon; ++m) out.push_back(std::move(rw.tokens[m]));
}

// Copies the body after the "{" at `open` through its "}", putting "case" before each bare
// label that starts a line directly inside it; returns the index after the body.
int write_body(Rewriter& rw, int open, const std::vector<int>& chain_end, std::vector<Token>& out) {
    int depth = 1;
    int k = open + 1;
    bool after_label = false;  // `k` follows a label's ":" on its line
    while (k < token_count(rw)) {
        const bool label_may_start = after_label;
        after_label = false;
        Token& t = rw.tokens[k];
        if (is_punct(t, "{") || is_punct(t, "}")) {
            depth += is_punct(t, "{") ? 1 : -1;
            out.push_back(std::move(t));
            ++k;
            if (depth == 0) break;
            continue;
        }
        if (depth != 1 || !(label_may_start || starts_line(rw, k))) {
            out.push_back(std::move(t));
            ++k;
            continue;
        }
        if (is_default_label(rw, k)) {
            out.push_back(std::move(t));
            out.push_back(std::move(rw.tokens[k + 1]));
            k += 2;
            after_label = true;
            continue;
        }
        const int colon = case_label_colon(rw, k, chain_end);
        if (colon < 0) {
            out.push_back(std::move(t));
            ++k;
            continue;
        }
        write_case_label(rw, k, colon, out);
        k = colon + 1;
        after_label = true;
    }
    return k;
}

// One sweep over the tokens, converting the outermost blocks it meets.
void reference_sweep(Rewriter& rw) {
    const std::vector<int> next_brace = next_braces(rw);
    const std::vector<int> chain_end = name_chain_ends(rw);
    // The keyword test looks back, so it is made first; everything else reads forward, so
    // tokens move into the output instead of being copied.
    std::vector<char> keyword(rw.tokens.size(), 0);
    for (int k = 0; k < token_count(rw); ++k) keyword[static_cast<std::size_t>(k)] = is_which_keyword(rw, k);
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 8);
    for (int i = 0; i < token_count(rw);) {
        const int brace = keyword[static_cast<std::size_t>(i)] ? next_brace[i + 1] : -1;
        if (brace < 0 || brace >= token_count(rw) || !is_punct(rw.tokens[brace], "{")) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        Token head = std::move(rw.tokens[i]);
        set_text(rw, head, "switch");
        out.push_back(std::move(head));
        write_subject(rw, i + 1, brace, out);
        out.push_back(std::move(rw.tokens[brace]));
        i = write_body(rw, brace, chain_end, out);
    }
    finish_rebuild(rw, std::move(out));
}

// Whether a sweep would convert a block: some which keyword has a "{" before any "}" or End.
// The first such keyword is always met by the sweep's outer scan, so this saves the sweep
// that would copy every token only to find nothing.
bool reference_has_convertible_block(const Rewriter& rw) {
    bool brace_ahead = false;
    for (int k = token_count(rw) - 1; k >= 0; --k) {
        const Token& t = rw.tokens[k];
        if (is_punct(t, "{")) {
            brace_ahead = true;
        } else if (is_punct(t, "}") || t.kind == TokenKind::End) {
            brace_ahead = false;
        } else if (brace_ahead && is_which_keyword(rw, k)) {
            return true;
        }
    }
    return false;
}

void rewrite_which_blocks(Rewriter& rw) {
    for (int sweep = 0; sweep < 64 && reference_has_convertible_block(rw); ++sweep) reference_sweep(rw);
}

}  // namespace reference

// Source built from pieces that make, break and nest which blocks and their labels.
std::string random_which_source(std::mt19937& rng) {
    static const std::vector<std::string_view> pieces = {
        "which", "which", "which x", "{", "{", "}", "}", ":", "::", "-", "+", "0", "'c'", "default",
        "a",     "b",     ".",       "->", "?.", "(", ")", ";", "\n", "\n  ", " ", "// note\n", "/* c */"};
    std::uniform_int_distribution<int> length(0, 70);
    return plix::test::random_source(rng, pieces, length(rng));
}

TEST(WhichBlocks, MatchesTheSweepingPassOnGeneratedSources) {
    std::mt19937 rng(20261220);
    for (int run = 0; run < 4000; ++run) {
        const std::string source = random_which_source(rng);
        // Without room to grow in place the pass rebuilds; both ways must agree.
        plix::test::expect_same_as_reference(reference::rewrite_which_blocks, plix::rewrite_which_blocks, source, run % 2 == 1);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(WhichBlocks, DeepNestingLongNameChainsAndReachingSubjectsMatchTheSweepingPass) {
    std::string deep;
    for (int level = 0; level < 70; ++level) deep += "which v {\n  0: f();\n  1: {\n  { x; }\n";
    for (int level = 0; level < 70; ++level) deep += "}\n}\n";
    std::string chains = "which k {\n";
    for (int n = 0; n < 300; ++n) chains += "a::\n";
    chains += "b: which q {\n -c: { which r { 'x': } }\n";
    // A keyword whose first brace lies in the next block: the blocks are swept together.
    const std::string reaching = "which a {\n 0: which b }\nwhich c {\n 1: which d {\n 2: x;\n }\n}\n";
    for (const std::string& source : {deep, chains, deep + chains, chains + deep, reaching + deep, deep + reaching}) {
        plix::Rewriter expected;
        expected.tokens = plix::tokenize_text(expected.texts, source);
        plix::Rewriter actual;
        actual.tokens = plix::tokenize_text(actual.texts, source);
        reference::rewrite_which_blocks(expected);
        plix::rewrite_which_blocks(actual);
        EXPECT_EQ(plix::test::describe_tokens(actual.tokens), plix::test::describe_tokens(expected.tokens));
    }
}

std::string which_pass(const std::string& input) { return run_single_pass(plix::rewrite_which_blocks, input); }

std::size_t occurrences(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(WhichBlocks, ConvertsTheBlockAndItsBareLabels) {
    EXPECT_EQ(which_pass("which color {\n"
                         "    Red: handle_red(); break;\n"
                         "    Color::Blue: handle_blue(); break;\n"
                         "    -1: handle_error(); break;\n"
                         "    default: handle_other();\n"
                         "}"),
              "switch (color) {\n"
              "    case Red: handle_red(); break;\n"
              "    case Color::Blue: handle_blue(); break;\n"
              "    case -1: handle_error(); break;\n"
              "    default: handle_other();\n"
              "}");
}

TEST(WhichBlocks, SubjectGetsParenthesesUnlessItHasThem) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"which (mode) {\n}", "switch (mode) {\n}"},
        {"which (a) + (b) {\n}", "switch (a) + (b) {\n}"},
        {"which {\n}", "switch () {\n}"},
        {"which code\n{\n}", "switch (code)\n{\n}"},
        {"which  a +\n  b {\n}", "switch  (a +\n  b) {\n}"},
        {"which /* pick */ code {\n}", "switch (/* pick */ code) {\n}"},
        // Comments that end the subject follow the ")", so the parenthesis is not commented out.
        {"which code // pick\n{\n}", "switch (code) // pick\n{\n}"},
        {"which (mode) /* a */ // b\n{\n}", "switch (mode) /* a */ // b\n{\n}"},
        {"which // nothing\n{\n}", "switch () // nothing\n{\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(which_pass(c.input), c.expected);
    }
}

TEST(WhichBlocks, LabelPatterns) {
    const struct {
        std::string line, expected;
    } cases[] = {
        {"'x': f();", "case 'x': f();"},
        {"42 : f();", "case 42 : f();"},
        {"+'x': f();", "case +'x': f();"},
        {"-Limit: f();", "case -Limit: f();"},
        {"ns::Color::Blue: f();", "case ns::Color::Blue: f();"},
        {"default : f();", "default : f();"},
        {"\"a\": f();", "\"a\": f();"},      // string literals are not labels
        {"A + 1: f();", "A + 1: f();"},      // nor are label expressions
        {"Color::: f();", "Color::: f();"},  // a "::" with no name after it
        {"default(): f();", "default(): f();"},
        {"-default: f();", "-default: f();"},
        {"f(); Red: g();", "f(); Red: g();"},  // not at the start of the line
        // Every label that follows a label on its line is one too.
        {"Sat: Sun: return \"weekend\";", "case Sat: case Sun: return \"weekend\";"},
        {"1: 2: 3: f();", "case 1: case 2: case 3: f();"},
        {"default: Red: f();", "default: case Red: f();"},
        {"Red: f(); Blue: g();", "case Red: f(); Blue: g();"},
        {"Red: pick ? a : b;", "case Red: pick ? a : b;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(which_pass("which k {\n  " + c.line + "\n}"), "switch (k) {\n  " + c.expected + "\n}");
    }
}

TEST(WhichBlocks, LabelsOnlyDirectlyInsideTheBody) {
    EXPECT_EQ(which_pass("which k { Red: f(); }"), "switch (k) { Red: f(); }");
    EXPECT_EQ(which_pass("which k {\n  Red: {\n    Blue: f();\n  }\n  Green: g();\n}"),
              "switch (k) {\n  case Red: {\n    Blue: f();\n  }\n  case Green: g();\n}");
}

TEST(WhichBlocks, LeavesNonBlocksUnchanged) {
    const char* const cases[] = {
        "obj.which {\n  Red: f();\n}",
        "ptr->which {\n  Red: f();\n}",
        "node?.which {\n  Red: f();\n}",
        "int which = 1;\nwhich + 2;",
        "Red:\nwhich",
        // A closing brace ends the search for the block's "{": code beyond it is not taken.
        "void first() { which x }\nint second() { }",
        "void first() { which x; }\nint second() { }",
    };
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(which_pass(input), input);
    }
}

TEST(WhichBlocks, UnclosedBodyEndsAtTheEnd) {
    EXPECT_EQ(which_pass("which k {\n  Red: f();\n  Blue:"), "switch (k) {\n  case Red: f();\n  case Blue:");
}

TEST(WhichBlocks, NestedBlocksConvertInLaterSweeps) {
    EXPECT_EQ(which_pass("which outer {\n"
                         "    First:\n"
                         "        which inner {\n"
                         "            One: f(); break;\n"
                         "            default: g();\n"
                         "        }\n"
                         "        break;\n"
                         "    Second: h();\n"
                         "}\n"
                         "which last {\n  Only: x();\n}"),
              "switch (outer) {\n"
              "    case First:\n"
              "        switch (inner) {\n"
              "            case One: f(); break;\n"
              "            default: g();\n"
              "        }\n"
              "        break;\n"
              "    case Second: h();\n"
              "}\n"
              "switch (last) {\n  case Only: x();\n}");
}

TEST(WhichBlocks, StopsAfterSixtyFourLevels) {
    std::string input;
    for (int level = 0; level < 65; ++level) input += "which v" + std::to_string(level) + " {\n";
    for (int level = 0; level < 65; ++level) input += "}\n";
    const std::string out = which_pass(input);
    EXPECT_EQ(occurrences(out, "switch (v"), 64u);
    EXPECT_EQ(occurrences(out, "which v64 {"), 1u);
}

}  // namespace
