#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
        // Only include lines name a header: a comment or a string that holds one does not.
        {true, false, "// needs #include <iostream>\nint x;", "#include <iostream>\n// needs #include <iostream>\nint x;"},
        {true, false, "auto s = \"#include <iostream>\";", "#include <iostream>\nauto s = \"#include <iostream>\";"},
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
    EXPECT_EQ(empty.tokens[0].text(), "#include <iostream>\n");
    EXPECT_EQ(empty.tokens[0].leading(), "");

    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "i vector\nint x;");
    plix::rewrite_includes(rw);
    plix::ensure_header(rw, "#include <iostream>");
    const plix::Token& header = rw.tokens[1];
    EXPECT_EQ(header.kind, plix::TokenKind::Identifier);
    EXPECT_EQ(header.text(), "#include <iostream>");
    EXPECT_EQ(header.leading(), "\n");
    EXPECT_EQ(header.line, 0);
    const std::size_t count = rw.tokens.size();
    plix::ensure_header(rw, "#include <iostream>");
    EXPECT_EQ(rw.tokens.size(), count);
}

TEST(HeaderInsertion, PlacesHeadersWhereEveryConfigurationSeesThem) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"#ifdef NET\ni vector\n#endif\nint x;", "#ifdef NET\n#include <vector>\n#endif\n#include <iostream>\nint x;"},
        {"i string\n#if A\n#ifdef B\ni vector\n#endif\n#endif // A\nint x;",
         "#include <string>\n#if A\n#ifdef B\n#include <vector>\n#endif\n#endif // A\n#include <iostream>\nint x;"},
        // An include line of one configuration does not make the header present.
        {"#ifndef QUIET\ni iostream\n#endif\nint x;", "#ifndef QUIET\n#include <iostream>\n#endif\n#include <iostream>\nint x;"},
        // Blocks after the last include line change nothing.
        {"i vector\n#ifdef NET\nint x;\n#endif", "#include <vector>\n#include <iostream>\n#ifdef NET\nint x;\n#endif"},
        // An include guard around the whole file is no conditional block.
        {"#ifndef UTIL_H\n#define UTIL_H\ni vector\nint x;\n#endif // UTIL_H\n",
         "#ifndef UTIL_H\n#define UTIL_H\n#include <vector>\n#include <iostream>\nint x;\n#endif // UTIL_H\n"},
        {"#ifndef UTIL_H\n#define UTIL_H\n#ifdef NET\ni vector\n#endif\nint x;\n#endif\n",
         "#ifndef UTIL_H\n#define UTIL_H\n#ifdef NET\n#include <vector>\n#endif\n#include <iostream>\nint x;\n#endif\n"},
        // A block left open keeps the place after the last include line.
        {"#ifdef NET\ni vector\nint x;", "#ifdef NET\n#include <vector>\n#include <iostream>\nint x;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(with_flags(true, false, c.input), c.expected);
    }
}

// Header insertion as it was before it scanned once and inserted once: one full scan and one
// insertion per header. Kept here only as the reference for the differential test below.
namespace reference {

void ensure_header(plix::Rewriter& rw, const std::string& header) {
    const plix::Token at_start = plix::make_created(rw, plix::TokenKind::Identifier, plix::keep(rw, header + "\n"), "");
    if (rw.tokens.empty()) {
        rw.tokens.push_back(at_start);
        return;
    }
    auto include_line = [](const plix::Token& t) {
        return t.kind == plix::TokenKind::Identifier && t.text().rfind("#include", 0) == 0;
    };
    for (const plix::Token& t : rw.tokens) {
        if (include_line(t) && (t.text() == header || t.text() == header + "\n")) return;
    }
    int include = -1;
    for (int k = plix::token_count(rw) - 1; k >= 0 && include < 0; --k) {
        if (include_line(rw.tokens[k])) include = k;
    }
    if (include < 0) {
        rw.tokens.insert(rw.tokens.begin(), at_start);
        return;
    }
    const bool include_ends_line = rw.tokens[include].text().back() == '\n';
    rw.tokens.insert(rw.tokens.begin() + include + 1,
                     plix::make_created(rw, plix::TokenKind::Identifier,
                                        plix::keep(rw, include_ends_line ? header + "\n" : header), "\n"));
}

void insert_required_headers(plix::Rewriter& rw) {
    if (rw.uses_cout) reference::ensure_header(rw, "#include <iostream>");
    if (rw.uses_format) reference::ensure_header(rw, "#include <format>");
}

}  // namespace reference

const char* const header_pieces[] = {
    "int x;", " ", "\n", "\n\n", "i vector\n", "i iostream\n", "i format\n", "li \"a.h\"\n",
    "#include <string>\n", "// #include <format>\n", "\"#include <iostream>\"", "f(x);",
};

// Same tokens as the reference on generated files, every flag combination, with and without
// an End token, and after a header was already placed at the start.
TEST(HeaderInsertion, MatchesTheReferencePassOnGeneratedSources) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(header_pieces) - 1);
    for (int run = 0; run < 2000; ++run) {
        std::string source;
        for (int n = count(rng); n > 0; --n) source += header_pieces[pick(rng)];
        SCOPED_TRACE(testing::PrintToString(source) + " run " + std::to_string(run));
        plix::Rewriter fast;
        fast.tokens = plix::tokenize_text(fast.texts, source);
        plix::rewrite_includes(fast);
        if (run % 7 == 0) fast.tokens.clear();
        if (run % 5 == 1 && !fast.tokens.empty()) fast.tokens.pop_back();  // without its End token
        plix::Rewriter old;
        old.tokens = fast.tokens;
        if (run % 4 == 2) {
            plix::ensure_header(fast, "#include <iostream>");
            reference::ensure_header(old, "#include <iostream>");
        }
        fast.uses_cout = old.uses_cout = run % 2 == 0;
        fast.uses_format = old.uses_format = run % 3 != 0;
        plix::insert_required_headers(fast);
        reference::insert_required_headers(old);
        ASSERT_EQ(plix::test::describe_tokens(fast.tokens), plix::test::describe_tokens(old.tokens));
    }
}

}  // namespace
