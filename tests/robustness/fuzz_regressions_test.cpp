// Every input the fuzzers ever broke plix with, kept under tests/fuzz/regressions/, run
// through every mode of the command twice: it must lex losslessly, not crash, and give the
// same output both times.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "support/test_support.h"

namespace {

// Takes every regular file in the folder except .md ones. Directory iteration has no specified
// order, so the paths are sorted to keep runs and their traces in a stable order.
std::vector<std::filesystem::path> regression_inputs() {
    std::vector<std::filesystem::path> inputs;
    const std::filesystem::path folder = std::filesystem::path(PLIX_TEST_DATA_DIR) / "fuzz" / "regressions";
    // With an error code passed, a folder that cannot be opened gives an empty range instead of an
    // exception, and the test below is then skipped.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.is_regular_file() && entry.path().extension() != ".md") inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

TEST(FuzzRegressions, EveryInputRunsCleanlyInEveryMode) {
    const std::vector<std::filesystem::path> inputs = regression_inputs();
    if (inputs.empty()) GTEST_SKIP() << "no saved fuzz findings";
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        const std::string source = plix::test::read_file(path.string());
        plix::TextArena texts;
        // An empty string means no problem was found; otherwise the text appears in the failure
        // message.
        EXPECT_EQ(plix::fuzz::lexing_problem(plix::tokenize_text(texts, source), source), "");
        const plix::fuzz::ModeOutputs first = plix::fuzz::run_every_mode(source);
        // Compared inside EXPECT_TRUE so that a failure does not print both texts in full.
        EXPECT_TRUE(first.roundtrip == source);
        EXPECT_TRUE(plix::fuzz::line_directives_only_add_lines(first));
        // Runs all modes again on the same source, so output that varies between runs is caught.
        EXPECT_EQ(plix::fuzz::first_difference(first, plix::fuzz::run_every_mode(source)), "");
    }
}

// The checker the fuzzers rely on must see each kind of damage to a token vector.
TEST(FuzzRegressions, DirectiveFilterRemovesOnlyDirectiveLines) {
    // A line is dropped only if it starts with #line, has a plain number and the name "fuzz.plix",
    // and ends in a line feed. Another file name, a missing number, 3x or a leading space keeps it
    // unchanged.
    const struct { const char* text; const char* expected; } cases[] = {
        {"#line 12 \"fuzz.plix\"\nint a;\n", "int a;\n"},
        {"x\n#line 3 \"fuzz.plix\"\n    y", "x\n    y"},
        {"#line 3 \"other.plix\"\n", "#line 3 \"other.plix\"\n"},
        {"#line \"fuzz.plix\"\n", "#line \"fuzz.plix\"\n"},
        {"#line 3x \"fuzz.plix\"\n", "#line 3x \"fuzz.plix\"\n"},
        {"#line 3 \"fuzz.plix\"", "#line 3 \"fuzz.plix\""},  // no line feed: not a whole line
        {" #line 3 \"fuzz.plix\"\n", " #line 3 \"fuzz.plix\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plix::fuzz::without_line_directives(c.text), c.expected);
    }
}

TEST(FuzzRegressions, LexingCheckerSpotsDamage) {
    const std::string source = "ab cd\n  ef";
    plix::TextArena texts;
    const std::vector<plix::Token> good = plix::tokenize_text(texts, source);
    // The undamaged tokens must pass first, or the reports expected below would prove nothing
    // about the damage.
    ASSERT_EQ(plix::fuzz::lexing_problem(good, source), "");
    using Damage = void (*)(std::vector<plix::Token>&, plix::TextArena&);
    const struct { const char* name; Damage damage; } cases[] = {
        {"moved line", [](std::vector<plix::Token>& t, plix::TextArena&) { t[2].line = 1; }},
        {"lost byte", [](std::vector<plix::Token>& t, plix::TextArena& a) { plix::set_token_text(a, t[1], "c"); }},
        {"lost leading", [](std::vector<plix::Token>& t, plix::TextArena&) { t[2].drop_leading(); }},
        {"comment in leading",
         [](std::vector<plix::Token>& t, plix::TextArena& a) { plix::set_token_leading(a, t[1], "/**/"); }},
        {"no End", [](std::vector<plix::Token>& t, plix::TextArena&) { t.pop_back(); }},
        {"two Ends", [](std::vector<plix::Token>& t, plix::TextArena&) { t[1].kind = plix::TokenKind::End; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so faults do not add up and each one must be noticed by
        // itself.
        std::vector<plix::Token> tokens = good;
        plix::TextArena damage_texts;
        c.damage(tokens, damage_texts);
        // Any nonempty report passes; its wording is not checked.
        EXPECT_NE(plix::fuzz::lexing_problem(tokens, source), "");
    }
}

}  // namespace
