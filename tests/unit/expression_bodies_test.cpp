#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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
        // A "}" that closes a brace opened before the lambda ends its body, as ")" does.
        {"auto fs = Funcs{[](int a) => a * 2};", "auto fs = Funcs{[](int a)\n{\n    return a * 2;\n}};"},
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
        // A function body needs its ";": a "}" before it leaves the arrow as written, and the
        // ";" of code beyond the brace is not taken.
        "void first() { auto get() => value }\nint second;",
    };
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(body_pass(input), input);
    }
}

// A direct form of the pass, kept as the reference: tables of the body stops for every
// token, and every token copied into a new vector. The pass, which finds the stops in one
// scan and moves tokens, must give the same tokens and charge the budget the same way.
namespace reference {

using plix::Rewriter;
using plix::Token;
using plix::TokenKind;

bool is_qualifier(const Token& t) {
    static constexpr std::array<std::string_view, 7> words = {"k", "o", "const", "override", "noexcept", "final",
                                                              "mutable"};
    return t.kind == TokenKind::Identifier && std::find(words.begin(), words.end(), t.text()) != words.end();
}

bool is_group_open(const Token& t) { return plix::is_punct(t, "(") || plix::is_punct(t, "["); }
bool is_group_close(const Token& t) { return plix::is_punct(t, ")") || plix::is_punct(t, "]"); }

struct Tables {
    std::vector<int> open_paren, function_stop, lambda_stop;
};

Tables build_tables(const Rewriter& rw) {
    const int count = plix::token_count(rw);
    Tables tables;
    tables.open_paren = plix::index_brackets(rw).opener;
    tables.function_stop.assign(rw.tokens.size() + 1, count);
    tables.lambda_stop.assign(rw.tokens.size() + 1, count);
    std::vector<int> depth_before(rw.tokens.size() + 1, 0);
    for (int k = 0; k < count; ++k) {
        const Token& t = rw.tokens[k];
        depth_before[k + 1] = depth_before[k] + (is_group_open(t) ? 1 : is_group_close(t) ? -1 : 0);
    }
    std::vector<int> nearest(2 * rw.tokens.size() + 1, count);
    for (int k = count - 1; k >= 0; --k) {
        const Token& t = rw.tokens[k];
        const bool hard = plix::is_punct(t, ";") || plix::is_punct(t, "{") || plix::is_punct(t, "}") ||
                          t.kind == TokenKind::End;
        tables.function_stop[k] = hard ? k : tables.function_stop[k + 1];
        const int slot = depth_before[k] + count;
        if (plix::is_punct(t, ",") || is_group_close(t)) nearest[slot] = k;
        tables.lambda_stop[k] = std::min(tables.function_stop[k], nearest[slot]);
    }
    return tables;
}

bool closes_lambda_parameters(const Rewriter& rw, int close, const Tables& tables) {
    const int open = tables.open_paren[close];
    if (open <= 0) return false;
    const int bracket = plix::prev_significant(rw, open);
    if (bracket < 0 || !plix::is_punct(rw.tokens[bracket], "]")) return false;
    const int opening = plix::prev_significant(rw, bracket);
    if (opening < 0 || !plix::is_punct(rw.tokens[opening], "[")) return true;
    const int name = plix::prev_significant(rw, opening);
    return name < 0 ||
           !(plix::is_identifier(rw.tokens[name], "op") || plix::is_identifier(rw.tokens[name], "operator"));
}

void rewrite_expression_bodies(Rewriter& rw) {
    const Tables tables = build_tables(rw);
    plix::IndentCursor cursor;
    std::vector<Token> out;
    for (int i = 0; i < plix::token_count(rw);) {
        int end = -1;
        bool lambda = false;
        if (rw.tokens[i].kind == TokenKind::Arrow2) {
            int p = plix::prev_significant(rw, i);
            while (p >= 0 && is_qualifier(rw.tokens[p])) p = plix::prev_significant(rw, p);
            if (p >= 0 && plix::is_punct(rw.tokens[p], ")")) {
                lambda = closes_lambda_parameters(rw, p, tables);
                end = lambda ? tables.lambda_stop[i + 1] : tables.function_stop[i + 1];
                if (end >= plix::token_count(rw) || end == i + 1 || plix::is_punct(rw.tokens[end], "{") ||
                    rw.tokens[end].kind == TokenKind::End || (!lambda && plix::is_punct(rw.tokens[end], "}"))) {
                    end = -1;
                }
            }
        }
        if (end < 0 || plix::budget_exceeded(rw)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        const std::string indent(plix::indent_at(rw, cursor, i));
        if (!plix::charge_generated(rw, 3 * indent.size() + 32)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        const bool own_semicolon = plix::is_punct(rw.tokens[end], ";");
        out.push_back(plix::make_created(rw, TokenKind::Punct, "{", plix::keep(rw, "\n" + indent)));
        out.push_back(plix::make_created(rw, TokenKind::Identifier, "return", plix::keep(rw, "\n" + indent + "    ")));
        out.push_back(rw.tokens[i + 1]);
        plix::set_leading(rw, out.back(), " ");
        for (int k = i + 2; k < end; ++k) out.push_back(rw.tokens[k]);
        if (own_semicolon) {
            out.push_back(rw.tokens[end]);
            out.back().drop_leading();
        } else {
            out.push_back(plix::make_created(rw, TokenKind::Punct, ";", ""));
        }
        const plix::TokenText close = lambda && own_semicolon ? plix::TokenText("};") : plix::TokenText("}");
        out.push_back(plix::make_created(rw, TokenKind::Punct, close, plix::keep(rw, "\n" + indent)));
        i = own_semicolon ? end + 1 : end;
    }
    rw.tokens = std::move(out);
}

}  // namespace reference

std::string random_body_source(std::mt19937& rng, int pieces) {
    static const std::vector<std::string_view> words = {
        "(", ")", "(", ")", "[", "]", ",", ",", ";", ";", "{", "}", "=>", "k", "const", "op", "operator", "aa",
        "bb", "1", "/*c*/", "// c\n", "\n", "\n    ", "\t", "", "<", ">", "[](aa) =>", "[&](aa, bb) mutable =>",
        "int ff(aa) =>", "ff() k o =>", "op[](aa) =>", "operator[](aa) =>", "[aa] /*c*/ (bb) =>", "g(aa,"};
    std::string out;
    for (int k = 0; k < pieces; ++k) {
        out += words[rng() % words.size()];
        out += rng() % 3 == 0 ? "" : " ";
    }
    return out;
}

TEST(ExpressionBodies, MatchesTheTableAlgorithmOnGeneratedInput) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    for (int run = 0; run < 4000; ++run) {
        const std::string source = random_body_source(rng, 1 + run % 48);
        // Every third run under a budget that some of the arrows exhaust.
        const std::size_t bytes = run % 3 == 0 ? rng() % 200 : 1u << 30;
        const plix::GenerationBudget budget{bytes, 8, false, false};
        // Odd runs leave no spare capacity, so the pass builds a new vector; even runs give it
        // room to rewrite the vector in place.
        plix::test::expect_same_as_reference(reference::rewrite_expression_bodies, plix::rewrite_expression_bodies, source, run % 2 == 1, &budget);
        if (::testing::Test::HasFailure()) return;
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
