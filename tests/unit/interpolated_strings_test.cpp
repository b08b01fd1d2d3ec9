#include <gtest/gtest.h>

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

using Case = plix::test::PassCase;

void expect_cases(const std::vector<Case>& cases) { plix::test::expect_pass_cases(plix::rewrite_interpolated_strings, cases); }

TEST(InterpolatedStrings, BuildsFormatCalls) {
    expect_cases({
        {R"($"sum {a + b}")", R"(std::format("sum {}", a + b))"},
        {R"($"{first} and {second}")", R"(std::format("{} and {}", first, second))"},
        {"$\"{ \t total\r\n }\"", R"(std::format("{}", total))"},
        {R"($"a\t{x}\n")", R"(std::format("a\t{}\n", x))"},
        {R"(s =  $"{x}";)", R"(s =  std::format("{}", x);)"},
        {R"($"x{}")", R"(std::format("x{}", ))"},
    });
}

// Nothing parses the result as a format string here, so a lone brace is copied singly: a{b stays
// a{b.
TEST(InterpolatedStrings, WritesPlainLiteralWithoutPlaceholders) {
    expect_cases({
        {R"($"hello")", R"("hello")"},
        {R"($"a{b")", R"("a{b")"},
        {R"($"a}b")", R"("a}b")"},
        {R"($"say \"hi\"")", R"("say \"hi\"")"},
        {"$\"", "\"\""},
        {"x = $\"abc", "x = \"ab\""},
    });
    Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, R"($"hello")");
    plix::rewrite_interpolated_strings(rw);
    // insert_required_headers adds <format> whenever this flag is set, so a plain literal must
    // leave it false.
    EXPECT_FALSE(rw.uses_format);
    // The kind does not change with the text: an ordinary literal still carries InterpString after
    // the pass.
    EXPECT_EQ(rw.tokens[0].kind, TokenKind::InterpString);
}

// A doubled brace stands for one brace of text, and the output decides how it is written. {{x}}
// makes no call and becomes {x}; {{{x}}} has a placeholder, so its text braces stay doubled and
// give {{{}}}.
TEST(InterpolatedStrings, TreatsDoubledAndUnmatchedBracesAsText) {
    expect_cases({
        {R"($"{{x}}")", R"("{x}")"},
        {R"($"{{{x}}}")", R"(std::format("{{{}}}", x))"},
        {R"($"{count}}")", R"(std::format("{}}}", count))"},
        {R"($"{x} {y")", R"(std::format("{} {{y", x))"},
        {R"($"{make({1, 2})}")", R"(std::format("{}", make({1, 2})))"},
    });
}

TEST(InterpolatedStrings, MovesFormatSpecificationIntoPlaceholder) {
    expect_cases({
        {R"($"{x:>5}")", R"(std::format("{:>5}", x))"},
        {R"($"{price * 2:08.2f}|")", R"(std::format("{:08.2f}|", price * 2))"},
        {R"($"{std::max(a, b)}")", R"(std::format("{}", std::max(a, b)))"},
        {R"($"{ok ? 1 : 2}")", R"(std::format("{}", ok ? 1 : 2))"},
        {R"($"{sep == ':'}")", R"(std::format("{}", sep == ':'))"},
        {R"($"{key == \"a:b\"}")", R"(std::format("{}", key == "a:b"))"},
    });
}

TEST(InterpolatedStrings, UnescapesQuotesInsidePlaceholders) {
    expect_cases({
        {R"($"{f(\"x\")} \"q\"")", R"(std::format("{} \"q\"", f("x")))"},
        {R"($"{f(\"a\\\"b\")}")", R"(std::format("{}", f("a\\"b")))"},
        {R"($"{f('\n')}")", R"(std::format("{}", f('\n')))"},
    });
}

TEST(InterpolatedStrings, TranspilesExpressionsWithPlixOperators) {
    expect_cases({
        {R"($"{name ?? \"anon\"}")", R"(std::format("{}", ((name) ? (name) : ("anon"))))"},
        {R"($"{user?.name}")",
         "std::format(\"{}\", ([&]() -> decltype(((user))->name)\n{\n    auto&& _plix_chain_0 = (user);\n"
         "    if (!_plix_chain_0) return decltype(((user))->name){};\n    return _plix_chain_0->name;\n}()))"},
        {R"($"{$\"in {x}\"}")", R"(std::format("{}", std::format("in {}", x)))"},
    });
}

// A brace inside a character, string or raw string literal does not close the placeholder. A field
// nested in the specification becomes an argument right after its value: {value:.{digits}f} {x}
// passes value, digits, x, the order in which std::format numbers automatic fields.
TEST(InterpolatedStrings, PlaceholdersHoldLiteralsAndNestedFields) {
    expect_cases({
        {R"($"{text.find('{')}")", R"(std::format("{}", text.find('{')))"},
        {R"($"{text.find('}')}")", R"(std::format("{}", text.find('}')))"},
        {R"($"{table["key"]}")", R"(std::format("{}", table["key"]))"},
        {R"($"{f("a\"}b")}")", R"(std::format("{}", f("a\"}b")))"},
        {R"x($"{f(R"(})")}")x", R"x(std::format("{}", f(R"(})")))x"},
        {R"($"{1'000}")", R"(std::format("{}", 1'000))"},
        {R"($"{name:<{width}}")", R"(std::format("{:<{}}", name, width))"},
        {R"($"{value:.{digits}f} {x}")", R"(std::format("{:.{}f} {}", value, digits, x))"},
        {R"($"{node != nil}")", R"(std::format("{}", node != nullptr))"},
        {R"($"{count(vals, [](int val) => val > 4)}")",
         R"(std::format("{}", count(vals, [](int val) { return val > 4; })))"},
    });
}

TEST(InterpolatedStrings, SetsUsesFormatOnlyForCalls) {
    Rewriter rw;
    // A start value other than 0 would reveal a reset or an increment caused by the ?. below.
    rw.chain_counter = 5;
    rw.tokens = plix::tokenize_text(rw.texts, R"(a1 = $"plain"; b1 = $"{user?.name}";)");
    plix::rewrite_interpolated_strings(rw);
    EXPECT_TRUE(rw.uses_format);
    EXPECT_EQ(rw.chain_counter, 5);  // the fragment's chain numbers stay in the fragment
    EXPECT_FALSE(rw.uses_cout);
}

TEST(TranspileFragment, ReturnsPlainTextUnchanged) {
    EXPECT_EQ(plix::transpile_fragment("a + b"), "a + b");
    EXPECT_EQ(plix::transpile_fragment("  nil "), "  nil ");
    EXPECT_EQ(plix::transpile_fragment("x ?? y"), "((x) ? (x) : (y))");
    EXPECT_EQ(plix::transpile_fragment(""), "");
}

}  // namespace
