#include <gtest/gtest.h>

#include <string>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

TEST(IncludeLines, RewritesKeywordLines) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"i iostream\n", "#include <iostream>\n"},
        {"li \"util.h\"\n", "#include \"util.h\"\n"},
        {"i vector // containers\nint x;", "#include <vector> // containers\nint x;"},
        {"li util.h\n", "#include \"util.h\"\n"},  // glued from three tokens
        {"i sys/types.h", "#include <sys/types.h>"},
        {"i my lib", "#include <mylib>"},            // whitespace between tokens is dropped
        {"i \"vector\"", "#include <vector>"},       // quotes go whatever the keyword
        {"i <vector>", "#include <<vector>>"},       // angle brackets stay
        {"li \"a b.h\"", "#include \"a b.h\""},     // one literal keeps its blank
        {"int x;\n    i map\n", "int x;\n    #include <map>\n"},  // indentation kept
        {"i vector\ni string\nli \"x.h\"\n", "#include <vector>\n#include <string>\n#include \"x.h\"\n"},
        {"i += 2;\n", "#include <+=2;>\n"},          // any `i` first on a line with more after it
        {"li \"", "#include \"\""},                  // a lone quote: at most one byte is removed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run_single_pass(plix::rewrite_includes, c.input), c.expected);
    }
}

TEST(IncludeLines, LeavesOtherTokensAlone) {
    const std::string cases[] = {
        "int total = i;",      // not first on its line
        "x = 1; i vector",     // mid-line
        "i\nint x;",           // nothing after the keyword on its line
        "li // only a comment\n",
        "li",
        "/* note */ i vector",  // a comment before it on the first line
        "I vector\n",           // exact, case-sensitive text
        "",
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run_single_pass(plix::rewrite_includes, input), input);
    }
}

TEST(IncludeLines, DirectiveIsOneTokenDerivedFromTheKeyword) {
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "int x;\n  i vector // c\n");
    plix::rewrite_includes(rw);
    ASSERT_EQ(rw.tokens.size(), 6u);  // int x ; directive comment End
    const plix::Token& directive = rw.tokens[3];
    EXPECT_EQ(directive.kind, plix::TokenKind::Identifier);
    EXPECT_EQ(directive.text(), "#include <vector>");
    EXPECT_EQ(directive.leading(), "\n  ");
    EXPECT_EQ(directive.line, 2);
    EXPECT_EQ(rw.tokens[4].kind, plix::TokenKind::LineComment);
    EXPECT_EQ(rw.tokens[4].leading(), " ");
}

}  // namespace
