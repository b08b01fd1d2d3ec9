#include <gtest/gtest.h>

#include <string>

#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

std::string condition_pass(const std::string& input) {
    return run_single_pass(plix::parenthesize_conditions, input);
}

TEST(Conditions, WrapsBareConditionsBeforeABrace) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"if count > 0 {", "if (count > 0) {"},
        {"w running {", "w (running) {"},
        {"while  more(){}", "while  (more()){}"},
        {"el if ready {", "el if (ready) {"},
        {"if ready\n{", "if (ready)\n{"},
        {"if\n    ready {", "if\n    (ready) {"},  // the condition may begin on the next line
        {"if items{0} {", "if (items){0} {"},       // the first brace ends the condition
        {"if /* why */ ready {", "if (/* why */ ready) {"},
        {"if a { if b { } }", "if (a) { if (b) { } }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(condition_pass(c.input), c.expected);
    }
}

TEST(Conditions, TrailingCommentsFollowTheParenthesis) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"w count > 0 // keep going\n{", "w (count > 0) // keep going\n{"},
        {"if ready /* a */ // b\n{", "if (ready) /* a */ // b\n{"},
        {"if ready /* now */ {", "if (ready) /* now */ {"},
        {"if // nothing but a comment\n{", "if // nothing but a comment\n{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(condition_pass(c.input), c.expected);
    }
}

TEST(Conditions, ConstexprConstevalAndKeBelongToTheKeyword) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"if constexpr (sizeof(T) > 4) {", "if constexpr (sizeof(T) > 4) {"},
        {"if consteval {", "if consteval {"},
        {"if ke (size > 4) {", "if ke (size > 4) {"},
        {"if ke size > 4 {", "if ke (size > 4) {"},
        {"if constexpr Flag::on {", "if constexpr (Flag::on) {"},
        {"w ke {", "w (ke) {"},  // only if takes the modifier
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(condition_pass(c.input), c.expected);
    }
}

TEST(Conditions, LeavesOtherFormsUnchanged) {
    const char* const cases[] = {
        "if (ready) {",
        "if (a) && (b) {",
        "if a &&\n b {",
        "if ready return;",
        "do { step(); } w running;",
        "obj.if a {",
        "state->w a {",
        "node?.while a {",
        "Ns::if a {",
        "if {",
        "if ready",
        "for item : items {",
    };
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(condition_pass(input), input);
    }
}

}  // namespace
