/*
 * Checks the pass that turns the "$" before a name into "std::", first by comparing whole output
 * text, then by inspecting the fields of one rewritten token.
 */
#include <gtest/gtest.h>

#include <string>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

TEST(DollarNames, QualifiesWithStd) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"$vector<int> items;", "std::vector<int> items;"},
        {"$cout << total;", "std::cout << total;"},
        {"$chrono::seconds", "std::chrono::seconds"},  // only the first name
        {"obj.$size", "obj.std::size"},                // neighbours are not looked at
        {"a x = $move(y);", "a x = std::move(y);"},
        {"$ 5; $1", "$ 5; $1"},                        // a bare "$" is punctuation
        {"\"$vector\" // $vector", "\"$vector\" // $vector"},
    };
    for (const auto& c : cases) {
        // Names the input in a failure message, since all cases share one assertion.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run_single_pass(plix::rewrite_dollar_names, c.input), c.expected);
    }
}

TEST(DollarNames, KeepsKindAndPositionAndLeavesFlagsAlone) {
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "x =\n  $string{}");
    plix::rewrite_dollar_names(rw);
    // Tokens 0 and 1 are "x" and "=", so the rewritten name is at index 2.
    const plix::Token& name = rw.tokens[2];
    EXPECT_EQ(name.kind, plix::TokenKind::DollarIdent);
    EXPECT_EQ(name.text(), "std::string");
    EXPECT_EQ(name.leading(), "\n  ");
    EXPECT_EQ(name.line, 2);
    EXPECT_FALSE(rw.uses_cout);
    EXPECT_FALSE(rw.uses_format);
}

}  // namespace
