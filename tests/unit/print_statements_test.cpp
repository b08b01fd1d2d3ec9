#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lexer/lexer.h"
#include <vector>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::TokenKind;
using plix::test::run_single_pass;

TEST(PrintStatements, RewritesStatements) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"p total;", "std::cout << total << std::endl;"},
        {"p a + b;", "std::cout << (a + b) << std::endl;"},
        {"{ p total }", "{ std::cout << total << std::endl; }"},
        {"{ p a + b }", "{ std::cout << (a + b) << std::endl; }"},
        {"p first, second;", "std::cout << (first, second) << std::endl;"},
        {"p\n    total;", "std::cout << total << std::endl;"},  // the argument may start on the next line
        {"p total\n;", "std::cout << total << std::endl\n;"},   // a terminator on the next line still ends it
        {"if (ok) p x;", "if (ok) std::cout << x << std::endl;"},
        {"else p x;", "else std::cout << x << std::endl;"},
        {"el p total;", "el std::cout << total << std::endl;"},  // `el` is not expanded yet
        {"do p x; while (y);", "do std::cout << x << std::endl; while (y);"},
        {"defer p x;", "defer std::cout << x << std::endl;"},
        {"case 1: p one;", "case 1: std::cout << one << std::endl;"},
        {"x = 1;\np f(x) /* why */;", "x = 1;\nstd::cout << (f(x) /* why */) << std::endl;"},
        {"int y;\n  p   \"hi\"s;", "int y;\n  std::cout << (\"hi\"s) << std::endl;"},
        {"p x; p y;", "std::cout << x << std::endl; std::cout << y << std::endl;"},
        {"p (a) ?? b;", "std::cout << ((a) ?? b) << std::endl;"},
        // The second keyword's own first argument token may start a line; the first's may not.
        {"p x ) p\n z;", "p x ) std::cout << z << std::endl;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run_single_pass(plix::rewrite_print_statements, c.input), c.expected);
    }
}

TEST(PrintStatements, ArgumentsSpanLinesAndHoldBrackets) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"p first + \" \"\n  + last;", "std::cout << (first + \" \"\n  + last) << std::endl;"},
        {"p mean({1.0, 2.0});", "std::cout << (mean({1.0, 2.0})) << std::endl;"},
        {"p Range{40, 59}.width();", "std::cout << (Range{40, 59}.width()) << std::endl;"},
        {"p items{1, 2};", "std::cout << (items{1, 2}) << std::endl;"},
        {"p count_if(all, [](int score) { r score > 0; });",
         "std::cout << (count_if(all, [](int score) { r score > 0; })) << std::endl;"},
        {"p total(\n  1,\n  2);", "std::cout << (total(\n  1,\n  2)) << std::endl;"},
        // A statement without ";" ends with its line.
        {"p total\nnext();", "std::cout << total << std::endl;\nnext();"},
        {"p total", "std::cout << total << std::endl;"},
        {"p a + b // sum\nnext();", "std::cout << (a + b) << std::endl; // sum\nnext();"},
        {"p a\n// note\n  + b;", "std::cout << (a\n// note\n  + b) << std::endl;"},
        {"p a +\n\n  b;", "std::cout << (a +\n\n  b) << std::endl;"},
        {"p a\n#endif\n", "std::cout << a << std::endl;\n#endif\n"},
        {"#define SHOW(x) p x\nnext();", "#define SHOW(x) std::cout << x << std::endl;\nnext();"},
        {"call(\np x) y;", "call(\np x) y;"},  // an unmatched ")" begins no statement
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run_single_pass(plix::rewrite_print_statements, c.input), c.expected);
    }
}

TEST(PrintStatements, LeavesNonStatementsAlone) {
    const std::string cases[] = {
        "p;",
        "p",
        "{ p }",
        "obj.p total;",
        "obj->p x;",
        "node?.p x;",
        "ns::p x;",
        "int p;",
        "int p = 2;",
        "x = p + 1;",
        "p ) p ) p ) {",       // every keyword finds the same "{"
        "// p x;\n\"p x;\"",
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run_single_pass(plix::rewrite_print_statements, input), input);
    }
}

TEST(PrintStatements, SetsUsesCoutOnlyWhenItRewrites) {
    plix::Rewriter none;
    none.tokens = plix::tokenize_text(none.texts, "int p; obj.p x;");
    plix::rewrite_print_statements(none);
    EXPECT_FALSE(none.uses_cout);

    plix::Rewriter some;
    some.tokens = plix::tokenize_text(some.texts, "p x;");
    plix::rewrite_print_statements(some);
    EXPECT_TRUE(some.uses_cout);
}

struct TokenShape {
    TokenKind kind;
    std::string text;
    std::string leading;
    int line;
};

std::vector<TokenShape> shapes(const plix::Rewriter& rw) {
    std::vector<TokenShape> out;
    for (const plix::Token& t : rw.tokens) out.push_back({t.kind, std::string(t.text()), std::string(t.leading()), t.line});
    return out;
}

void expect_shapes(const std::string& input, const std::vector<TokenShape>& expected) {
    SCOPED_TRACE(input);
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, input);
    plix::rewrite_print_statements(rw);
    const std::vector<TokenShape> got = shapes(rw);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("token " + std::to_string(k));
        EXPECT_EQ(got[k].kind, expected[k].kind);
        EXPECT_EQ(got[k].text, expected[k].text);
        EXPECT_EQ(got[k].leading, expected[k].leading);
        EXPECT_EQ(got[k].line, expected[k].line);
    }
}

// The parentheses the pass adds around a longer argument are Punct tokens of their own, so
// the operand walks of later passes stop at them instead of at a generated text.
TEST(PrintStatements, AddedParenthesesAreTokensOfTheirOwn) {
    expect_shapes("x;\n  p first ?? second;", {
                                                  {TokenKind::Identifier, "x", "", 1},
                                                  {TokenKind::Punct, ";", "", 1},
                                                  {TokenKind::Identifier, "std::cout <<", "\n  ", 2},
                                                  {TokenKind::Punct, "(", " ", 0},
                                                  {TokenKind::Identifier, "first", "", 2},
                                                  {TokenKind::Elvis, "??", " ", 2},
                                                  {TokenKind::Identifier, "second", " ", 2},
                                                  {TokenKind::Punct, ")", "", 0},
                                                  {TokenKind::Identifier, " << std::endl", "", 0},
                                                  {TokenKind::Punct, ";", "", 2},
                                                  {TokenKind::End, "", "", 2},
                                              });
    expect_shapes("{ p a + b }", {
                                     {TokenKind::Punct, "{", "", 1},
                                     {TokenKind::Identifier, "std::cout <<", " ", 1},
                                     {TokenKind::Punct, "(", " ", 0},
                                     {TokenKind::Identifier, "a", "", 1},
                                     {TokenKind::Punct, "+", " ", 1},
                                     {TokenKind::Identifier, "b", " ", 1},
                                     {TokenKind::Punct, ")", "", 0},
                                     {TokenKind::Identifier, " << std::endl;", "", 0},
                                     {TokenKind::Punct, "}", " ", 1},
                                     {TokenKind::End, "", "", 1},
                                 });
    expect_shapes("p total;", {
                                  {TokenKind::Identifier, "std::cout <<", "", 1},
                                  {TokenKind::Identifier, "total", " ", 1},
                                  {TokenKind::Identifier, " << std::endl", "", 0},
                                  {TokenKind::Punct, ";", "", 1},
                                  {TokenKind::End, "", "", 1},
                              });
}

// The pass as it was before it decided first and inserted in place; the differential test
// below holds the new pass to its exact tokens.
namespace reference {

using namespace plix;

// Where the statement of the keyword at `keyword` ends: the search stop, the argument's end
// (without a run of comments at its end that holds a line comment) and whether the tail
// writes the ";". False when there is no statement.
bool find_statement(const Rewriter& rw, int keyword, int& stop, int& arg_end, bool& own_semicolon) {
    stop = continued_expression_end(rw, keyword + 1, false, false);
    if (stop >= token_count(rw)) return false;
    const Token& t = rw.tokens[stop];
    if (is_punct(t, ")") || is_punct(t, "]")) return false;
    own_semicolon = !is_punct(t, ";");
    arg_end = stop;
    int k = stop;
    bool line_comment = false;
    while (k > keyword + 1 && is_comment(rw.tokens[k - 1])) {
        --k;
        if (rw.tokens[k].kind == TokenKind::LineComment) line_comment = true;
    }
    if (line_comment) arg_end = k;
    return arg_end > keyword + 1;
}

// Indices of the print keywords, ascending. They are found before the rebuild because
// is_print_keyword looks back at tokens the rebuild has already moved out.
std::vector<int> print_keyword_positions(const Rewriter& rw) {
    std::vector<int> positions;
    for (int i = 0; i < token_count(rw); ++i) {
        if (is_print_keyword(rw, i)) positions.push_back(i);
    }
    return positions;
}

// Appends the output statement for the keyword at `keyword` and the argument tokens up to
// `terminator` (exclusive), moving them out of the input; `own_semicolon` when the tail
// writes the ";".
void append_print(Rewriter& rw, int keyword, int terminator, bool own_semicolon, std::vector<Token>& out) {
    const bool single = terminator - keyword - 1 == 1;
    Token head = std::move(rw.tokens[keyword]);  // keeps kind, leading and line
    plix::set_text(rw, head, "std::cout <<");
    out.push_back(std::move(head));
    // The added parentheses are Punct tokens of their own, so later passes that walk operands
    // (Elvis, null-safe chains) see where the printed expression begins and ends.
    if (!single) out.push_back(make_created(rw, TokenKind::Punct, "(", " "));
    for (int k = keyword + 1; k < terminator; ++k) {
        out.push_back(std::move(rw.tokens[k]));
        if (k == keyword + 1) plix::set_leading(rw, out.back(), single ? TokenText(" ") : TokenText());
    }
    if (!single) out.push_back(make_created(rw, TokenKind::Punct, ")", ""));
    const TokenText end_line = own_semicolon ? TokenText(" << std::endl;") : TokenText(" << std::endl");
    out.push_back(make_created(rw, TokenKind::Identifier, end_line, ""));
}

void reference_print(Rewriter& rw) {
    const std::vector<int> keywords = print_keyword_positions(rw);
    if (keywords.empty()) return;
    // A rewritten statement adds at most three tokens: "(", ")" and the tail.
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size() + 3 * keywords.size());
    std::size_t next_keyword = 0;
    int walked = 0;  // keywords before this index stand inside a range a search walked
    // The search reads only tokens after the keyword, so every token passed can move.
    for (int i = 0; i < token_count(rw);) {
        while (next_keyword < keywords.size() && keywords[next_keyword] < i) ++next_keyword;
        const bool at_keyword = next_keyword < keywords.size() && keywords[next_keyword] == i && i >= walked;
        if (!at_keyword) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        int stop = 0;
        int arg_end = 0;
        bool own_semicolon = false;
        if (!find_statement(rw, i, stop, arg_end, own_semicolon)) {
            walked = stop;
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        append_print(rw, i, arg_end, own_semicolon, out);
        rw.uses_cout = true;
        i = arg_end;  // comments after the argument, and the stop, are moved by the main scan
        if (own_semicolon) continue;
        while (i < stop) out.push_back(std::move(rw.tokens[i++]));
        out.push_back(std::move(rw.tokens[i++]));
    }
    finish_rebuild(rw, std::move(out));
}

}  // namespace reference

TEST(PrintStatements, MatchGenerationsOfTheRebuildingPass) {
    const std::vector<std::string_view> pieces = {
        "p", "p", "p x", "{", "}", ";", ":", "(",
        ")", ".", "->", "?.", "el", "do", "defer", "a", "b + c",
        "\n", "\n  ", "// note\n", "/* c */"};
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<int> length(0, 60);
    for (int run = 0; run < 4000; ++run) {
        const std::string source = plix::test::random_source(rng, pieces, length(rng));
        // Without room to grow in place the pass rebuilds; both ways must agree.
        plix::test::expect_same_as_reference(reference::reference_print, plix::rewrite_print_statements, source, run % 2 == 1);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
