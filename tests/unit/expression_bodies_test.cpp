#include <gtest/gtest.h>

#include <string>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

std::string body_pass(const std::string& input) { return run_single_pass(plix::rewrite_expression_bodies, input); }

TEST(ExpressionBodies, FunctionsAndLambdasGetBracedBodies) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"int twice(int num) => num * 2;", "int twice(int num)\n{\n    return num * 2;\n}"},
        {"{\n    auto twice = [](int num) => num * 2;\n}",
         "{\n    auto twice = [](int num)\n    {\n        return num * 2;\n    };\n}"},
        {"int size() const noexcept => count_;", "int size() const noexcept\n{\n    return count_;\n}"},
        {"int size() k => count_;", "int size() k\n{\n    return count_;\n}"},
        {"int area() o final => 4;", "int area() o final\n{\n    return 4;\n}"},
        {"Item& operator[](int idx) => items_[idx];",
         "Item& operator[](int idx)\n{\n    return items_[idx];\n}"},
        {"Item& op[](int idx) => items_[idx];", "Item& op[](int idx)\n{\n    return items_[idx];\n}"},
        {"auto inc = [&](int num) => num + 1;", "auto inc = [&](int num)\n{\n    return num + 1;\n};"},
        {"auto add = [step](int num) mutable => num + step;",
         "auto add = [step](int num) mutable\n{\n    return num + step;\n};"},
        {"auto pick = [](int num) => num > 0 ? num : 0;",
         "auto pick = [](int num)\n{\n    return num > 0 ? num : 0;\n};"},
        // A multi-line body keeps its inner layout; only its first token moves behind return.
        {"int sum(int a, int b) =>\n    a +\n    b;", "int sum(int a, int b)\n{\n    return a +\n    b;\n}"},
        // The arrow's trivia goes; a comment before it stays ahead of the new brace.
        {"int one() /* why */   => 1;", "int one() /* why */\n{\n    return 1;\n}"},
        {"int two() => /* c */ 2;", "int two()\n{\n    return /* c */ 2;\n}"},
        // Arrows inside a body are copied for the arrow-lambda pass.
        {"auto make() => run(=> 1);", "auto make()\n{\n    return run(=> 1);\n}"},
        // A function's body runs to the ";", commas and all.
        {"int last(int a) => g(a), 2;", "int last(int a)\n{\n    return g(a), 2;\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(body_pass(c.input), c.expected);
    }
}

TEST(ExpressionBodies, LambdaArgumentEndsAtTheEnclosingCall) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"std::sort(vals.begin(), vals.end(), [](int lhs, int rhs) => lhs > rhs);",
         "std::sort(vals.begin(), vals.end(), [](int lhs, int rhs)\n{\n    return lhs > rhs;\n});"},
        {"go([](int v) => v, Opt{1});", "go([](int v)\n{\n    return v;\n}, Opt{1});"},
        {"if (std::any_of(b, e, [](int num) => num > 0)) {",
         "if (std::any_of(b, e, [](int num)\n{\n    return num > 0;\n})) {"},
        {"run([](int a) => f(a, 2), 3);", "run([](int a)\n{\n    return f(a, 2);\n}, 3);"},
        {"take(m[[](int a) => a]);", "take(m[[](int a)\n{\n    return a;\n}]);"},
        // The first ";" ends the body wherever it stands, as for a statement.
        {"run([](int a) => f(a; b));", "run([](int a)\n{\n    return f(a;\n}; b));"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(body_pass(c.input), c.expected);
    }
}

TEST(ExpressionBodies, LeavesOtherArrowsUnchanged) {
    const char* const cases[] = {
        "Point origin() => Point{0, 0};",         // a brace before the ";"
        "run([](int a) => Opt{a});",              // the same for a lambda
        "auto f = [](int a) => { return a; };",
        "num => num + 1;",                        // no parameter list
        "schedule([count] => count + 1, 5);",     // a capture list, left for arrow lambdas
        "int none() => ;",
        "int open() => 1",
        "=> 1;",
    };
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(body_pass(input), input);
    }
}

// Over the generation budget the run fails, so the pass builds nothing more and marks it.
TEST(ExpressionBodies, StopsAtTheGenerationBudget) {
    const std::string input = "{\n" + std::string(60, ' ') + "int one() => 1;\n}";
    const auto run = plix::test::run_pass_with_budget(plix::rewrite_expression_bodies, input, 150);  // less than three copies of the indentation
    EXPECT_TRUE(run.out_of_bytes);
    EXPECT_EQ(run.output, input);
}

}  // namespace
