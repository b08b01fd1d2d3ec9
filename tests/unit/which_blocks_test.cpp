#include <gtest/gtest.h>

#include <string>

#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

std::string which_pass(const std::string& input) { return run_single_pass(plix::rewrite_which_blocks, input); }

std::size_t occurrences(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(WhichBlocks, ConvertsTheBlockAndItsBareLabels) {
    EXPECT_EQ(which_pass("which color {\n"
                         "    Red: handle_red(); break;\n"
                         "    Color::Blue: handle_blue(); break;\n"
                         "    -1: handle_error(); break;\n"
                         "    default: handle_other();\n"
                         "}"),
              "switch (color) {\n"
              "    case Red: handle_red(); break;\n"
              "    case Color::Blue: handle_blue(); break;\n"
              "    case -1: handle_error(); break;\n"
              "    default: handle_other();\n"
              "}");
}

TEST(WhichBlocks, SubjectGetsParenthesesUnlessItHasThem) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"which (mode) {\n}", "switch (mode) {\n}"},
        {"which (a) + (b) {\n}", "switch (a) + (b) {\n}"},
        {"which {\n}", "switch () {\n}"},
        {"which code\n{\n}", "switch (code)\n{\n}"},
        {"which  a +\n  b {\n}", "switch  (a +\n  b) {\n}"},
        {"which /* pick */ code {\n}", "switch (/* pick */ code) {\n}"},
        // Comments that end the subject follow the ")", so the parenthesis is not commented out.
        {"which code // pick\n{\n}", "switch (code) // pick\n{\n}"},
        {"which (mode) /* a */ // b\n{\n}", "switch (mode) /* a */ // b\n{\n}"},
        {"which // nothing\n{\n}", "switch () // nothing\n{\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(which_pass(c.input), c.expected);
    }
}

TEST(WhichBlocks, LabelPatterns) {
    const struct {
        std::string line, expected;
    } cases[] = {
        {"'x': f();", "case 'x': f();"},
        {"42 : f();", "case 42 : f();"},
        {"+'x': f();", "case +'x': f();"},
        {"-Limit: f();", "case -Limit: f();"},
        {"ns::Color::Blue: f();", "case ns::Color::Blue: f();"},
        {"default : f();", "default : f();"},
        {"\"a\": f();", "\"a\": f();"},      // string literals are not labels
        {"A + 1: f();", "A + 1: f();"},      // nor are label expressions
        {"Color::: f();", "Color::: f();"},  // a "::" with no name after it
        {"default(): f();", "default(): f();"},
        {"-default: f();", "-default: f();"},
        {"f(); Red: g();", "f(); Red: g();"},  // not at the start of the line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(which_pass("which k {\n  " + c.line + "\n}"), "switch (k) {\n  " + c.expected + "\n}");
    }
}

TEST(WhichBlocks, LabelsOnlyDirectlyInsideTheBody) {
    EXPECT_EQ(which_pass("which k { Red: f(); }"), "switch (k) { Red: f(); }");
    EXPECT_EQ(which_pass("which k {\n  Red: {\n    Blue: f();\n  }\n  Green: g();\n}"),
              "switch (k) {\n  case Red: {\n    Blue: f();\n  }\n  case Green: g();\n}");
}

TEST(WhichBlocks, LeavesNonBlocksUnchanged) {
    const char* const cases[] = {
        "obj.which {\n  Red: f();\n}",
        "ptr->which {\n  Red: f();\n}",
        "node?.which {\n  Red: f();\n}",
        "int which = 1;\nwhich + 2;",
        "Red:\nwhich",
    };
    for (const char* input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(which_pass(input), input);
    }
}

TEST(WhichBlocks, UnclosedBodyEndsAtTheEnd) {
    EXPECT_EQ(which_pass("which k {\n  Red: f();\n  Blue:"), "switch (k) {\n  case Red: f();\n  case Blue:");
}

TEST(WhichBlocks, NestedBlocksConvertInLaterSweeps) {
    EXPECT_EQ(which_pass("which outer {\n"
                         "    First:\n"
                         "        which inner {\n"
                         "            One: f(); break;\n"
                         "            default: g();\n"
                         "        }\n"
                         "        break;\n"
                         "    Second: h();\n"
                         "}\n"
                         "which last {\n  Only: x();\n}"),
              "switch (outer) {\n"
              "    case First:\n"
              "        switch (inner) {\n"
              "            case One: f(); break;\n"
              "            default: g();\n"
              "        }\n"
              "        break;\n"
              "    case Second: h();\n"
              "}\n"
              "switch (last) {\n  case Only: x();\n}");
}

TEST(WhichBlocks, StopsAfterSixtyFourLevels) {
    std::string input;
    for (int level = 0; level < 65; ++level) input += "which v" + std::to_string(level) + " {\n";
    for (int level = 0; level < 65; ++level) input += "}\n";
    const std::string out = which_pass(input);
    EXPECT_EQ(occurrences(out, "switch (v"), 64u);
    EXPECT_EQ(occurrences(out, "which v64 {"), 1u);
}

}  // namespace
