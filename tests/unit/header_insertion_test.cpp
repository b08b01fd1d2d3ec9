#include <gtest/gtest.h>

#include <string>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

// Include lines are rewritten first, as in the pipeline, so the directives are single tokens.
std::string with_flags(bool cout, bool format, const std::string& text) {
    return run_single_pass(
        [&](plix::Rewriter& rw) {
            plix::rewrite_includes(rw);
            rw.uses_cout = cout;
            rw.uses_format = format;
            plix::insert_required_headers(rw);
        },
        text);
}

TEST(HeaderInsertion, PlacesHeadersOnce) {
    const struct {
        bool cout, format;
        std::string input, expected;
    } cases[] = {
        {false, false, "int x;\n", "int x;\n"},
        {true, false, "int x;\n", "#include <iostream>\nint x;\n"},
        {false, true, "\n\nint x;", "#include <format>\n\n\nint x;"},  // the first token keeps its trivia
        {true, true, "int x;", "#include <iostream>\n\n#include <format>\nint x;"},
        {true, false, "li \"a.h\"\ni vector\nint x;", "#include \"a.h\"\n#include <vector>\n#include <iostream>\nint x;"},
        {true, true, "li \"a.h\"\nint x;", "#include \"a.h\"\n#include <iostream>\n#include <format>\nint x;"},
        {true, false, "i iostream\nint x;", "#include <iostream>\nint x;"},  // already there
        {true, true, "i format\nint x;", "#include <format>\n#include <iostream>\nint x;"},
        {true, false, "// needs #include <iostream>\nint x;", "// needs #include <iostream>\nint x;"},
        {true, false, "auto s = \"#include <iostream>\";", "auto s = \"#include <iostream>\";"},
        {true, false, "", "#include <iostream>\n"},
        {true, false, "#include <string>\nint x;", "#include <iostream>\n#include <string>\nint x;"},  // source text is many tokens
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(with_flags(c.cout, c.format, c.input), c.expected);
    }
}

TEST(HeaderInsertion, EnsureHeaderOnAnEmptyVectorAndTheInsertedToken) {
    plix::Rewriter empty;
    plix::ensure_header(empty, "#include <iostream>");
    ASSERT_EQ(empty.tokens.size(), 1u);
    EXPECT_EQ(empty.tokens[0].text, "#include <iostream>\n");
    EXPECT_EQ(empty.tokens[0].leading, "");

    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text("i vector\nint x;");
    plix::rewrite_includes(rw);
    plix::ensure_header(rw, "#include <iostream>");
    const plix::Token& header = rw.tokens[1];
    EXPECT_EQ(header.kind, plix::TokenKind::Identifier);
    EXPECT_EQ(header.text, "#include <iostream>");
    EXPECT_EQ(header.leading, "\n");
    EXPECT_EQ(header.line, 0);
    EXPECT_EQ(header.col, 0);
    const std::size_t count = rw.tokens.size();
    plix::ensure_header(rw, "#include <iostream>");
    EXPECT_EQ(rw.tokens.size(), count);
}

}  // namespace
