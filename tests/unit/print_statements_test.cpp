#include <gtest/gtest.h>

#include <string>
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

TEST(PrintStatements, LeavesNonStatementsAlone) {
    const std::string cases[] = {
        "p;",
        "p",
        "{ p }",
        "p total\nnext();",   // no terminator before the line break
        "p items{1, 2};",     // a brace in the argument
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
    none.tokens = plix::tokenize_text("int p; obj.p x;");
    plix::rewrite_print_statements(none);
    EXPECT_FALSE(none.uses_cout);

    plix::Rewriter some;
    some.tokens = plix::tokenize_text("p x;");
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
    for (const plix::Token& t : rw.tokens) out.push_back({t.kind, t.text, t.leading, t.line});
    return out;
}

void expect_shapes(const std::string& input, const std::vector<TokenShape>& expected) {
    SCOPED_TRACE(input);
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(input);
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

}  // namespace
