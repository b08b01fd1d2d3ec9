// Line directives: where they go, how the path is written, and how generated line feeds are
// followed so the compiler's line count stays on the PLIX lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "emit/emit.h"
#include "lexer/lexer.h"

namespace {

using plix::Token;
using plix::TokenKind;

// Tokenizes `source` into the rewriter's own arena and emits it with no rewriting in between, so a
// difference between input and output can only be directives. The default path is the one written
// into `dir1`.
std::string emit_lexed(const std::string& source, const std::string& path = "main.plix") {
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, source);
    return plix::emit_with_line_directives(rw, path);
}

// Takes the tokens by value: callers pass a copy from a const table, or a vector they still need
// afterwards, and only that copy is moved into the rewriter. The joined texts of hand-made tokens
// live in `test_texts()`, not in `rw.texts`, so they outlast this local rewriter.
std::string emit_tokens(std::vector<Token> tokens, const std::string& path = "f.plix") {
    plix::Rewriter rw;
    rw.tokens = std::move(tokens);
    return plix::emit_with_line_directives(rw, path);
}

// Keeps the joined texts of the hand-made tokens for the whole test run.
plix::TextArena& test_texts() {
    static plix::TextArena texts;
    return texts;
}

// A token that stands for source text: `line` is the PLIX line the emitter has to keep the
// compiler's count on.
Token at(int line, plix::TokenText leading, plix::TokenText text) {
    return plix::joined_token(test_texts(), TokenKind::Identifier, leading, text, line);
}

Token created(plix::TokenText leading, plix::TokenText text) {
    return plix::joined_token(test_texts(), TokenKind::Identifier, leading, text, 0);
}

Token end_token(plix::TokenText leading) { return Token::adjacent(TokenKind::End, leading, "", 1); }

const std::string dir1 = "#line 1 \"main.plix\"\n";

TEST(LineDirectives, WritesDirectivesOnlyWhereTheLineJumps) {
    const struct {
        std::string source;
        std::string expected;
    } cases[] = {
        {"a\n\nb", dir1 + "a\n\n#line 3 \"main.plix\"\nb"},
        {"x;\ny;\nz;\n", dir1 + "x;\ny;\nz;\n"},                              // consecutive lines: one
        {"a\n\n    b", dir1 + "a\n\n#line 3 \"main.plix\"\n    b"},           // indentation stays with b
        {"  a", "#line 1 \"main.plix\"\n  a"},                                // first token: at the very start
        {"\n\nfirst", "\n\n#line 3 \"main.plix\"\nfirst"},
        {"a\n\n\n", dir1 + "a\n\n\n"},                                        // never for End
        {"/* one\ntwo */\nx", dir1 + "/* one\ntwo */\n#line 3 \"main.plix\"\nx"},  // a token over lines
        {"s = R\"(a\nb)\";\nt;", dir1 + "s = R\"(a\nb)\";\n#line 3 \"main.plix\"\nt;"},
        {"a // note\n// more\n\nb", dir1 + "a // note\n// more\n\n#line 4 \"main.plix\"\nb"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(emit_lexed(c.source), c.expected);
    }
}

TEST(LineDirectives, WritesThePathAsASafeStringLiteral) {
    // A backslash becomes a forward slash, a quote is escaped, and control bytes turn into
    // three-digit octal, so a line feed in the path cannot end the directive early. The path with
    // a NUL needs its explicit length of 15, since construction from a plain literal would stop at
    // the NUL.
    const struct {
        std::string path;
        std::string written;
    } cases[] = {
        {"main.plix", "main.plix"},
        {"C:\\src\\main.plix", "C:/src/main.plix"},
        {"dir with space/\xc3\xa9t\xc3\xa9.plix", "dir with space/\xc3\xa9t\xc3\xa9.plix"},  // bytes >= 0x80 kept
        {"my\"dir/x.plix", "my\\\"dir/x.plix"},
        {"evil\n#include <x>\n.plix", "evil\\012#include <x>\\012.plix"},
        {std::string("nul\0tab\t\x1f\x7f.plix", 15), "nul\\000tab\\011\\037\\177.plix"},
        {"back\\\"quote", "back/\\\"quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(emit_lexed("a\n\nb", c.path), "#line 1 \"" + c.written + "\"\na\n\n#line 3 \"" + c.written + "\"\nb");
    }
}

// Line feeds written by generated text (an expression body, a lambda, a chain, the prelude, a
// header) are counted as the compiler counts them, so the next PLIX line gets a directive.
TEST(LineDirectives, FollowsLineFeedsThatGeneratedTextWrites) {
    const struct {
        const char* name;
        std::vector<Token> tokens;
        std::string expected;
    } cases[] = {
        {"no positions at all: plain text",
         {created("", "#include <iostream>\n"), created("\n", "x"), end_token("\n")},
         "#include <iostream>\n\nx\n"},
        {"header first, then line 1 without leading",
         {created("", "#include <iostream>\n"), at(1, "", "int"), at(1, " ", "main"), at(2, "\n", "go"), end_token("")},
         "#include <iostream>\n#line 1 \"f.plix\"\nint main\ngo"},
        {"header first, then line 1 indented",
         {created("", "#include <format>\n"), at(1, "  ", "x"), end_token("")},
         "#include <format>\n#line 1 \"f.plix\"\n  x"},
        {"generated lines inside a token's text",
         {at(1, "", "int twice(int num)"), created(" ", "{\n    return num * 2;\n}"), at(2, "\n", "bad"), at(3, "\n", "ok"), end_token("\n")},
         "#line 1 \"f.plix\"\nint twice(int num) {\n    return num * 2;\n}\n#line 2 \"f.plix\"\nbad\nok\n"},
        {"generated line feed in a created token's leading",
         {at(1, "", "a"), created("\n    ", "extra"), at(2, "\n", "b"), end_token("")},
         "#line 1 \"f.plix\"\na\n    extra\n#line 2 \"f.plix\"\nb"},
        {"generated lines with no line jump in the source",
         {at(1, "", "a"), created("", "\n\n"), at(2, "", "b"), end_token("")},
         "#line 1 \"f.plix\"\na\n\n#line 2 \"f.plix\"\nb"},
        {"generated text without line feeds needs nothing",
         {at(1, "", "a"), created(" ", "[&]() { return 1; }()"), at(2, "\n", "b"), end_token("")},
         "#line 1 \"f.plix\"\na [&]() { return 1; }()\nb"},
        {"a line feed in a derived token's text",
         {at(1, "", "p x;"), at(1, " ", "{\n}"), at(2, "\n", "b"), at(3, "\n", "c"), end_token("")},
         "#line 1 \"f.plix\"\np x; {\n}\n#line 2 \"f.plix\"\nb\nc"},
        {"the largest line number",
         {at(2147483647, "", "a"), at(2147483647, "\n", "b"), end_token("")},
         "#line 2147483647 \"f.plix\"\na\n#line 2147483647 \"f.plix\"\nb"},
        {"a created token opening a line that carries a source token off its line",
         {at(1, "", "a"), created("\n", "made"), at(3, " ", "b"), at(4, "\n", "c"), end_token("")},
         "#line 1 \"f.plix\"\na\n#line 3 \"f.plix\"\nmade b\nc"},
        {"a created token opening a line whose count is already right",
         {at(1, "", "a"), created("\n    ", "case"), at(2, " ", "Red"), at(3, "\n", "c"), end_token("")},
         "#line 1 \"f.plix\"\na\n    case Red\n#line 3 \"f.plix\"\nc"},
        {"a created line without source tokens",
         {at(1, "", "a"), created("\n", "made"), created(" ", "more"), at(2, "\n", "b"), end_token("")},
         "#line 1 \"f.plix\"\na\nmade more\n#line 2 \"f.plix\"\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emit_tokens(c.tokens), c.expected);
    }
}

// The directive rule exactly as first designed: a token starts a line only through its
// leading (or at the very start), and only `expected_line` decides. Without generated line
// feeds the emitter must give this same text.
std::string emit_by_expected_line_only(const std::vector<Token>& tokens, const std::string& path) {
    std::string out;
    std::int64_t expected_line = 0;
    for (const Token& t : tokens) {
        const std::size_t last_lf = t.leading().rfind('\n');
        // Empty output stands for the very start of the text, where a token opens a line without
        // any line feed in its leading.
        const bool starts = out.empty() || last_lf != std::string::npos;
        if (starts && t.line > 0 && t.kind != TokenKind::End) {
            if (t.line != expected_line) {
                // The directive goes after the last line feed of the leading, which keeps blank
                // lines above it and the indentation with the token: "\n\n    " splits into "\n\n"
                // and "    ". With no line feed, possible here only at the very start, the whole
                // leading follows the directive.
                const std::size_t split = last_lf == std::string::npos ? 0 : last_lf + 1;
                out += t.leading().substr(0, split);
                // The path is written as it is, without the emitter's escaping, so this function
                // can only be compared on paths that need none, such as "dir/x.plix".
                out += "#line " + std::to_string(t.line) + " \"" + path + "\"\n";
                out += t.leading().substr(split);
                out += t.text();
            } else {
                out += t.leading() + t.text();
            }
            // Only tokens that start a line reach this update. Tokens further along the same line,
            // End and tokens without a position leave the expectation alone.
            expected_line = t.line + 1;
            continue;
        }
        out += t.leading() + t.text();
    }
    return out;
}

TEST(LineDirectives, MatchesTheExpectedLineRuleOnLexedSource) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    // The repeated line feeds make blank lines, and so line jumps, frequent. The other characters
    // can form comments, quoted literals and raw strings, which may span lines or stay open to the
    // end.
    const std::string alphabet = "ab xy\n\n\n  \t/*\"R()'`;{}<>=?.$\\";
    for (int run = 0; run < 3000; ++run) {
        std::string source;
        const int length = static_cast<int>(rng() % 120);
        for (int k = 0; k < length; ++k) source += alphabet[rng() % alphabet.size()];
        SCOPED_TRACE(testing::PrintToString(source));
        // The arena and `source` are both declared inside the loop body and outlive the tokens
        // made from them, which are read twice below.
        plix::TextArena texts;
        const std::vector<Token> tokens = plix::tokenize_text(texts, source);
        ASSERT_EQ(emit_tokens(tokens, "dir/x.plix"), emit_by_expected_line_only(tokens, "dir/x.plix"));
    }
}

}  // namespace
