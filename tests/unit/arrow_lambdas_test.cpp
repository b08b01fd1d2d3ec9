#include <gtest/gtest.h>

#include <string>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::Rewriter;
using plix::TokenKind;
using plix::test::run_single_pass;

std::string arrow_pass(const std::string& input) { return run_single_pass(plix::rewrite_arrow_lambdas, input); }

TEST(ArrowLambdas, ExpressionPrintAndBlockForms) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"auto answer = => 42;", "auto answer = [&]()\n{\n    return 42;\n};"},
        {"button.on_click(=> p status);", "button.on_click([&]()\n{\n    std::cout << status << std::endl;\n});"},
        {"run(=> p total + 1);", "run([&]()\n{\n    std::cout << (total + 1) << std::endl;\n});"},
        {"schedule([count] => count + 1, 5);", "schedule([count]()\n{\n    return count + 1;\n}, 5);"},
        {"auto job = => { work(); };", "auto job = [&]()\n{ work(); };"},
        {"auto job = [this] => /* go */ { work(); };", "auto job = [this]() /* go */\n{ work(); };"},
        // The capture takes over the arrow's trivia; the braces follow the arrow's line.
        {"run( => 1);", "run( [&]()\n{\n    return 1;\n});"},
        {"  if (ok)\n    run(=> 1);", "  if (ok)\n    run([&]()\n    {\n        return 1;\n    });"},
        // A line break ends the body; the new line follows the closing brace.
        {"auto val = => 1 +\n  2;", "auto val = [&]()\n{\n    return 1 +;\n}\n  2;"},
        // Parentheses and brackets the body opens itself keep it together.
        {"run(=> compute(data, 2), 3);", "run([&]()\n{\n    return compute(data, 2);\n}, 3);"},
        {"run(=> p table[row]);", "run([&]()\n{\n    std::cout << (table[row]) << std::endl;\n});"},
        // Arrows inside a block are rewritten too, at the block's indentation.
        {"auto outer = => {\n    run(=> 1);\n};",
         "auto outer = [&]()\n{\n    run([&]()\n    {\n        return 1;\n    });\n};"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(arrow_pass(c.input), c.expected);
    }
}

TEST(ArrowLambdas, LeavesArrowsWithoutABodyUnchanged) {
    const char* const cases[] = {"run(=>);", "=> p;", "x =>", "=> , 1"};
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(arrow_pass(input), input);
    }
}

Rewriter arrow_rewriter(const std::string& text) {
    Rewriter rw;
    rw.tokens = plix::tokenize_text(text);
    plix::rewrite_arrow_lambdas(rw);
    return rw;
}

TEST(ArrowLambdas, OnlyPrintBodiesUseCout) {
    EXPECT_TRUE(arrow_rewriter("run(=> p x);").uses_cout);
    EXPECT_FALSE(arrow_rewriter("run(=> x);").uses_cout);
    EXPECT_FALSE(arrow_rewriter("run(=> p;").uses_cout);
}

TEST(ArrowLambdas, PrintingLambdaAloneBringsInIostream) {
    EXPECT_EQ(plix::test::transpile_text("auto show = => p 1;\n"),
              "#include <iostream>\nauto show = [&]()\n{\n    std::cout << 1 << std::endl;\n};\n");
}

// A longer printed body stands between a created "(" and ")", which later passes can see.
TEST(ArrowLambdas, PrintedExpressionIsDelimitedByPunctuators) {
    const Rewriter rw = arrow_rewriter("run(=> p first ?? second);");
    const struct {
        TokenKind kind;
        std::string text, leading;
        bool created;
    } expected[] = {
        {TokenKind::Identifier, "std::cout <<", "\n    ", true},
        {TokenKind::Punct, "(", " ", true},
        {TokenKind::Identifier, "first", "", false},
        {TokenKind::Elvis, "??", " ", false},
        {TokenKind::Identifier, "second", " ", false},
        {TokenKind::Punct, ")", "", true},
        {TokenKind::Identifier, " << std::endl;", "", true},
        {TokenKind::Punct, "}", "\n", true},
    };
    const int head = 5;  // run ( [&] () {
    ASSERT_GE(plix::token_count(rw), head + 8);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const plix::Token& t = rw.tokens[head + k];
        EXPECT_EQ(t.kind, expected[k].kind);
        EXPECT_EQ(t.text, expected[k].text);
        EXPECT_EQ(t.leading, expected[k].leading);
        EXPECT_EQ(t.line == 0, expected[k].created);
    }
}

// Over the generation budget the run fails, so the pass builds nothing more and marks it.
TEST(ArrowLambdas, StopsAtTheGenerationBudget) {
    const std::string input = "{\n" + std::string(60, ' ') + "run(=> 1);\n}";
    const auto run = plix::test::run_pass_with_budget(plix::rewrite_arrow_lambdas, input, 150);  // less than three copies of the indentation
    EXPECT_TRUE(run.out_of_bytes);
    EXPECT_EQ(run.output, input);
}

}  // namespace
