#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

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
        // After a parameter list the block is the body: only the arrow goes.
        {"auto pick = [](int a) => { return a; };", "auto pick = [](int a)\n{ return a; };"},
        {"int one() => { return 1; }", "int one()\n{ return 1; }"},
        // The capture takes over the arrow's trivia; the braces follow the arrow's line.
        {"run( => 1);", "run( [&]()\n{\n    return 1;\n});"},
        {"  if (ok)\n    run(=> 1);", "  if (ok)\n    run([&]()\n    {\n        return 1;\n    });"},
        // A line break ends the body; the new line follows the closing brace.
        {"auto val = => 1 +\n  2;", "auto val = [&]()\n{\n    return 1 +;\n}\n  2;"},
        // Parentheses and brackets the body opens itself keep it together.
        {"run(=> compute(data, 2), 3);", "run([&]()\n{\n    return compute(data, 2);\n}, 3);"},
        {"run(=> p table[row]);", "run([&]()\n{\n    std::cout << (table[row]) << std::endl;\n});"},
        // Comments between the arrow and the print keyword go with the keyword.
        {"run(=> /*a*/ /*b*/ /*c*/ /*d*/ p xx);", "run([&]()\n{\n    std::cout << xx << std::endl;\n});"},
        // Arrows inside a block are rewritten too, at the block's indentation.
        {"auto outer = => {\n    run(=> 1);\n};",
         "auto outer = [&]()\n{\n    run([&]()\n    {\n        return 1;\n    });\n};"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(arrow_pass(c.input), c.expected);
    }
}

TEST(ArrowLambdas, StayOnAPreprocessorLine) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"#define LATER(x) run(=> x)\nint after;", "#define LATER(x) run([&]() { return x; })\nint after;"},
        {"#define SHOW(x) \\\n  run(=> p x)", "#define SHOW(x) \\\n  run([&]() { std::cout << x << std::endl; })"},
        {"#define JOB(x) auto job = => {x;};", "#define JOB(x) auto job = [&]() {x;};"},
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
    rw.tokens = plix::tokenize_text(rw.texts, text);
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
        EXPECT_EQ(t.text(), expected[k].text);
        EXPECT_EQ(t.leading(), expected[k].leading);
        EXPECT_EQ(t.line == 0, expected[k].created);
    }
}

// A direct form of the pass, kept as the reference: one walk that copies every token into a
// new vector. The pass, which decides first and then moves tokens, must give the same
// tokens, set the same flag and charge the budget the same way.
namespace reference {

using plix::Token;

bool is_one_byte_punct(const Token& t, char c) {
    return t.kind == TokenKind::Punct && t.text().size() == 1 && t.text()[0] == c;
}

int body_end(const Rewriter& rw, int start) {
    int depth = 0;
    for (int k = start; k < plix::token_count(rw); ++k) {
        const Token& t = rw.tokens[k];
        if (t.kind == TokenKind::End || is_one_byte_punct(t, ';') || is_one_byte_punct(t, '{') ||
            is_one_byte_punct(t, '}')) {
            return k;
        }
        if (k > start && plix::starts_line(rw, k)) return k;
        if (is_one_byte_punct(t, '(') || is_one_byte_punct(t, '[')) {
            ++depth;
        } else if (is_one_byte_punct(t, ')') || is_one_byte_punct(t, ']')) {
            if (depth == 0) return k;
            --depth;
        } else if (is_one_byte_punct(t, ',') && depth == 0) {
            return k;
        }
    }
    return plix::token_count(rw);
}

void rewrite_arrow_lambdas(Rewriter& rw) {
    plix::IndentCursor cursor;
    std::vector<Token> out;
    for (int i = 0; i < plix::token_count(rw);) {
        if (rw.tokens[i].kind != TokenKind::Arrow2 || plix::budget_exceeded(rw)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        const int p = plix::prev_significant(rw, i);
        const bool after_bracket = p >= 0 && plix::is_punct(rw.tokens[p], "]");
        const std::string indent(plix::indent_at(rw, cursor, i));
        const plix::TokenText arrow_leading = rw.tokens[i].leading();
        const int j = plix::next_significant(rw, i);
        const bool block = j < plix::token_count(rw) && plix::is_punct(rw.tokens[j], "{");
        const bool print = !block && j < plix::token_count(rw) && plix::is_identifier(rw.tokens[j], "p");
        const int start = print ? j + 1 : i + 1;
        const int end = block ? start + 1 : body_end(rw, start);
        if (end == start || !plix::charge_generated(rw, block ? indent.size() + 16 : 3 * indent.size() + 48)) {
            out.push_back(rw.tokens[i++]);
            continue;
        }
        const bool after_parameters = block && p >= 0 && plix::is_punct(rw.tokens[p], ")");
        if (!after_bracket && !after_parameters) {
            out.push_back(plix::make_created(rw, TokenKind::Identifier, "[&]", arrow_leading));
        }
        if (!after_parameters) out.push_back(plix::make_created(rw, TokenKind::Punct, "()", ""));
        if (block) {
            plix::set_leading(rw, rw.tokens[j], plix::keep(rw, "\n" + indent));
            ++i;
            continue;
        }
        out.push_back(plix::make_created(rw, TokenKind::Punct, "{", plix::keep(rw, "\n" + indent)));
        const bool single = end - start == 1;
        if (print) {
            const plix::TokenText leading = plix::keep(rw, "\n" + indent + "    ");
            out.push_back(plix::make_created(rw, TokenKind::Identifier, "std::cout <<", leading));
            if (!single) out.push_back(plix::make_created(rw, TokenKind::Punct, "(", " "));
            rw.uses_cout = true;
        } else {
            out.push_back(plix::make_created(rw, TokenKind::Identifier, "return", plix::keep(rw, "\n" + indent + "    ")));
        }
        out.push_back(rw.tokens[start]);
        plix::set_leading(rw, out.back(), print && !single ? plix::TokenText() : plix::TokenText(" "));
        for (int k = start + 1; k < end; ++k) out.push_back(rw.tokens[k]);
        if (print) {
            if (!single) out.push_back(plix::make_created(rw, TokenKind::Punct, ")", ""));
            out.push_back(plix::make_created(rw, TokenKind::Identifier, " << std::endl;", ""));
        } else {
            out.push_back(plix::make_created(rw, TokenKind::Punct, ";", ""));
        }
        out.push_back(plix::make_created(rw, TokenKind::Punct, "}", plix::keep(rw, "\n" + indent)));
        i = end;
    }
    rw.tokens = std::move(out);
}

}  // namespace reference

std::string random_arrow_source(std::mt19937& rng, int pieces) {
    static const std::vector<std::string_view> words = {
        "(", ")", "[", "]", "[&]", ",", ";", "{", "}", "=>", "=>", "=>", "p", "p", "aa", "bb", "1", "/*c*/",
        "// c\n", "\n", "\n    ", "\n\t  ", "", "[aa] =>", "=> p", "=> {", "run(=>", "=> /*c*/ {", "ff(aa, bb)",
        "=> /*c*/ /*c*/ /*c*/ /*c*/ p"};
    std::string out;
    for (int k = 0; k < pieces; ++k) {
        out += words[rng() % words.size()];
        out += rng() % 3 == 0 ? "" : " ";
    }
    return out;
}

TEST(ArrowLambdas, MatchesTheCopyingWalkOnGeneratedInput) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    for (int run = 0; run < 4000; ++run) {
        const std::string source = random_arrow_source(rng, 1 + run % 48);
        // Every third run under a budget that some of the arrows exhaust.
        const std::size_t bytes = run % 3 == 0 ? rng() % 200 : 1u << 30;
        const plix::GenerationBudget budget{bytes, 8, false, false};
        // Odd runs leave no spare capacity, so the pass builds a new vector; even runs give it
        // room to rewrite the vector in place.
        plix::test::expect_same_as_reference(reference::rewrite_arrow_lambdas, plix::rewrite_arrow_lambdas, source, run % 2 == 1, &budget);
        if (::testing::Test::HasFailure()) return;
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
