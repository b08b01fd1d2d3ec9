#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/columns.h"
#include "lexer/lexer.h"
#include "support/test_support.h"

namespace {

using plix::Token;
using plix::TokenKind;
using plix::tokenize_text;

// "Kind:text@line:col" for each token but End, space-separated: compact and readable in a table.
std::string describe(const std::vector<Token>& tokens) {
    std::string out;
    plix::ColumnCounter columns;
    for (const Token& t : tokens) {
        const std::int32_t col = columns.next(t);
        if (t.kind == TokenKind::End) break;
        if (!out.empty()) out += ' ';
        out += std::string(plix::token_kind_name(t.kind)) + ':' + t.text() + '@' + std::to_string(t.line) + ':' +
               std::to_string(col);
    }
    return out;
}

TEST(Lexer, KindNamesAndValuesAreFixed) {
    const char* names[] = {"End",         "Identifier",   "Number",      "StringLit",    "CharLit",
                           "RawString",   "InterpString", "DollarIdent", "LineComment",  "BlockComment",
                           "Elvis",       "ElvisAssign",  "NullSafe",    "Arrow2",       "Punct"};
    for (int v = 0; v < 15; ++v) EXPECT_EQ(plix::token_kind_name(static_cast<TokenKind>(v)), names[v]);
    EXPECT_EQ(plix::token_kind_name(static_cast<TokenKind>(15)), "?");
    EXPECT_EQ(plix::token_kind_name(static_cast<TokenKind>(-1)), "?");
    static_assert(sizeof(TokenKind) == 4);
}

TEST(Lexer, SplitsTokensWithPositions) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"ab cd", "Identifier:ab@1:1 Identifier:cd@1:4"},
        {"x\r\ny", "Identifier:x@1:1 Identifier:y@2:1"},
        {"\tz", "Identifier:z@1:2"},
        {"a??b", "Identifier:a@1:1 Elvis:??@1:2 Identifier:b@1:4"},
        {"a ??= b", "Identifier:a@1:1 ElvisAssign:??=@1:3 Identifier:b@1:7"},
        {"a?.b", "Identifier:a@1:1 NullSafe:?.@1:2 Identifier:b@1:4"},
        {"x => y", "Identifier:x@1:1 Arrow2:=>@1:3 Identifier:y@1:6"},
        {"a<=>b", "Identifier:a@1:1 Punct:<=>@1:2 Identifier:b@1:5"},
        {"p->q", "Identifier:p@1:1 Punct:->@1:2 Identifier:q@1:4"},
        {"std::cout", "Identifier:std@1:1 Punct:::@1:4 Identifier:cout@1:6"},
        {"a ?: b", "Identifier:a@1:1 Punct:?@1:3 Punct::@1:4 Identifier:b@1:6"},
        {"???", "Elvis:??@1:1 Punct:?@1:3"},
        {"??.", "Elvis:??@1:1 Punct:.@1:3"},
        {"<==>", "Punct:<@1:1 Punct:=@1:2 Arrow2:=>@1:3"},
        {"<=", "Punct:<@1:1 Punct:=@1:2"},
        {":::", "Punct:::@1:1 Punct::@1:3"},
        {"->*", "Punct:->@1:1 Punct:*@1:3"},
        {"?", "Punct:?@1:1"},
        {"??", "Elvis:??@1:1"},
        {"1e+5 0x1p-3 1'000 0xE+1", "Number:1e+5@1:1 Number:0x1p-3@1:6 Number:1'000@1:13 Number:0xE+1@1:19"},
        {"1+2", "Number:1@1:1 Punct:+@1:2 Number:2@1:3"},
        {".5 1..2", "Punct:.@1:1 Number:5@1:2 Number:1..2@1:4"},
        {"123abc 3.14f", "Number:123abc@1:1 Number:3.14f@1:8"},
        {"caf\xc3\xa9", "Identifier:caf@1:1 Punct:\xc3@1:4 Punct:\xa9@1:5"},
        {"R", "Identifier:R@1:1"},
        {"Rx\"a\"", "Identifier:Rx@1:1 StringLit:\"a\"@1:3"},
        {"#include <x>", "Punct:#@1:1 Identifier:include@1:2 Punct:<@1:10 Identifier:x@1:11 Punct:>@1:12"},
        {"_x1 x_", "Identifier:_x1@1:1 Identifier:x_@1:5"},
        {"/ a/b", "Punct:/@1:1 Identifier:a@1:3 Punct:/@1:4 Identifier:b@1:5"},
        {std::string("a\0b", 3), std::string("Identifier:a@1:1 Punct:\0@1:2 Identifier:b@1:3", 45)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        plix::TextArena texts;
        EXPECT_EQ(describe(tokenize_text(texts, c.input)), c.expected);
    }
}

TEST(Lexer, ScansLiteralsDollarFormsAndComments) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {R"("a\"b")", R"(StringLit:"a\"b"@1:1)"},
        {R"("a\\" x)", R"(StringLit:"a\\"@1:1 Identifier:x@1:7)"},
        {"\"abc", "StringLit:\"abc@1:1"},
        {"\"a\\", "StringLit:\"a\\@1:1"},
        {"\"one\ntwo\" z", "StringLit:\"one\ntwo\"@1:1 Identifier:z@2:6"},
        {"'a' 'b'", "CharLit:'a'@1:1 CharLit:'b'@1:5"},
        {"'it''s'", "CharLit:'it'@1:1 CharLit:'s'@1:5"},
        {"'\"'", "CharLit:'\"'@1:1"},
        {"u8\"x\" L'a'", "Identifier:u8@1:1 StringLit:\"x\"@1:3 Identifier:L@1:7 CharLit:'a'@1:8"},
        {"\"hi\"s", "StringLit:\"hi\"@1:1 Identifier:s@1:5"},
        {"$\"sum = {a + b}\"", "InterpString:$\"sum = {a + b}\"@1:1"},
        // Inside a placeholder a literal is taken whole: its quotes end nothing.
        {"$\"a {f(\"x\")} b\"", "InterpString:$\"a {f(\"x\")} b\"@1:1"},
        {"$\"{t['}']} {s[\"}\"]} {u8R\"(\")\")}\" z", "InterpString:$\"{t['}']} {s[\"}\"]} {u8R\"(\")\")}\"@1:1 Identifier:z@1:34"},
        {"$\"{{\" x", "InterpString:$\"{{\"@1:1 Identifier:x@1:7"},
        {"$\"{1'000}\" x", "InterpString:$\"{1'000}\"@1:1 Identifier:x@1:12"},
        {"$\"{a \\\"b\\\" }\" x", "InterpString:$\"{a \\\"b\\\" }\"@1:1 Identifier:x@1:15"},
        // Never closed: the string ends where a plain quoted scan ends it.
        {"$\"{a\" + b", "InterpString:$\"{a\"@1:1 Punct:+@1:7 Identifier:b@1:9"},
        {"$\"", "InterpString:$\"@1:1"},
        // After a string that is never closed, later ones are read to their first quote.
        {"$\"{R\"x(\n$\"{f(\"y\")}\"", "InterpString:$\"{R\"@1:1 Identifier:x@1:6 Punct:(@1:7 InterpString:$\"{f(\"@2:1 "
                                       "Identifier:y@2:7 StringLit:\")}\"@2:8"},
        {"$name.size", "DollarIdent:$name@1:1 Punct:.@1:6 Identifier:size@1:7"},
        {"$_x1", "DollarIdent:$_x1@1:1"},
        {"$1", "Punct:$@1:1 Number:1@1:2"},
        {"$ x", "Punct:$@1:1 Identifier:x@1:3"},
        {"$", "Punct:$@1:1"},
        {"R\"(a)\"", "RawString:R\"(a)\"@1:1"},
        {"R\"x(a)\"b)x\"", "RawString:R\"x(a)\"b)x\"@1:1"},
        {"R\"abc", "RawString:R\"abc@1:1"},
        {"R\"(a\nb)\" y", "RawString:R\"(a\nb)\"@1:1 Identifier:y@2:5"},
        {"R\"x(a)x", "RawString:R\"x(a)x@1:1"},
        // Prefixed raw strings keep their body a literal.
        {"LR\"(a ?? b)\"", "Identifier:L@1:1 RawString:R\"(a ?? b)\"@1:2"},
        {"u8R\"(x)\" uR\"(y)\" UR\"(z)\"",
         "Identifier:u8@1:1 RawString:R\"(x)\"@1:3 Identifier:u@1:10 RawString:R\"(y)\"@1:11 "
         "Identifier:U@1:18 RawString:R\"(z)\"@1:19"},
        {"LRx\"a\"", "Identifier:LRx@1:1 StringLit:\"a\"@1:4"},
        {"uR", "Identifier:uR@1:1"},
        {"// c\r\nx", "LineComment:// c\r@1:1 Identifier:x@2:1"},
        {"a//b", "Identifier:a@1:1 LineComment://b@1:2"},
        {"// c", "LineComment:// c@1:1"},
        {"/* a /* b */ c */", "BlockComment:/* a /* b */@1:1 Identifier:c@1:14 Punct:*@1:16 Punct:/@1:17"},
        {"/*/ x */", "BlockComment:/*/ x */@1:1"},
        {"/**/", "BlockComment:/**/@1:1"},
        {"/*/", "BlockComment:/*/@1:1"},
        {"/* a\nb */ c", "BlockComment:/* a\nb */@1:1 Identifier:c@2:6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        plix::TextArena texts;
        EXPECT_EQ(describe(tokenize_text(texts, c.input)), c.expected);
    }
}

TEST(Lexer, EndTokenCarriesTrailingWhitespaceAndPosition) {
    const struct {
        std::string input, leading;
        int line, col;
    } cases[] = {
        {"", "", 1, 1},
        {"  \n\t", "  \n\t", 2, 2},
        {"ab cd", "", 1, 6},
        {"\"abc", "", 1, 5},
        {"x\n\n", "\n\n", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        plix::TextArena texts;
        const std::vector<Token> tokens = tokenize_text(texts, c.input);
        const Token& end = tokens.back();
        EXPECT_EQ(end.kind, TokenKind::End);
        EXPECT_EQ(end.text(), "");
        EXPECT_EQ(end.leading(), c.leading);
        EXPECT_EQ(end.line, c.line);
        plix::ColumnCounter columns;
        std::int32_t end_col = 0;
        for (const Token& t : tokens) end_col = columns.next(t);
        EXPECT_EQ(end_col, c.col);
    }
}

TEST(Lexer, LeadingHoldsWhitespaceOnly) {
    plix::TextArena texts;
    const std::vector<Token> tokens = tokenize_text(texts, "a \v\f\t b /* c */ d");
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[1].leading(), " \v\f\t ");
    EXPECT_EQ(tokens[2].kind, TokenKind::BlockComment);
    EXPECT_EQ(tokens[2].leading(), " ");
    EXPECT_EQ(tokens[3].leading(), " ");
}

// Bytes that stress the scanners: quotes, escapes, raw-string and dollar openers, NUL, CR, high bytes.
std::string random_tricky_bytes(std::mt19937& rng, int length) {
    static const std::vector<std::string> pieces = {
        "\"", "'", "\\", "R\"", "R\"x(", ")x\"", ")\"", "(", "$", "$\"", "$a", "{", "}", "?", "??", "?.", "??=",
        "=>", "<=>", "::", "->", "/", "//", "/*", "*/", "*", "\n", "\r", "\r\n", "\t", " ", "u8R\"", "LR\"",
        "1e+", "0x", "'", "ab", "_", "9", ".", std::string(1, '\0'), "\x80", "\xff", "\xc3\xa9", "i ", "p "};
    std::string out;
    std::uniform_int_distribution<int> choice(0, static_cast<int>(pieces.size()) + 20);
    std::uniform_int_distribution<int> any_byte(0, 255);
    while (static_cast<int>(out.size()) < length) {
        const int pick = choice(rng);
        if (pick < static_cast<int>(pieces.size())) {
            out += pieces[static_cast<std::size_t>(pick)];
        } else {
            out += static_cast<char>(any_byte(rng));
        }
    }
    return out;
}

// Positions recomputed from the bytes before each token: a line feed starts a line.
bool positions_agree(const std::vector<Token>& tokens) {
    int line = 1;
    int col = 1;
    auto walk = [&](std::string_view bytes) {
        for (char b : bytes) {
            if (b == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
    };
    plix::ColumnCounter columns;
    for (const Token& t : tokens) {
        walk(t.leading());
        if (t.line != line || columns.next(t) != col) return false;
        walk(t.text());
    }
    return true;
}

// The lexer as it was before its scanners were reworked for speed: one byte at a time through
// an accessor that answers -1 past the end, the line and the column counted as it goes. The
// lexer must give exactly its tokens and positions.
namespace reference {

struct Lexed {
    TokenKind kind;
    std::string_view leading, text;
    int line, col;
};

struct State {
    std::string_view src;
    std::size_t pos = 0;
    int line = 1, col = 1;
    bool unclosed_placeholder_seen = false;  // later interpolated strings are read plainly
};

int byte_at(const State& s, std::size_t at) { return at < s.src.size() ? static_cast<unsigned char>(s.src[at]) : -1; }
bool is_letter(int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool is_digit(int b) { return b >= '0' && b <= '9'; }
bool is_word(int b) { return is_letter(b) || is_digit(b) || b == '_'; }
bool is_space(int b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

void advance_to(State& s, std::size_t end) {
    for (; s.pos < end; ++s.pos) {
        if (s.src[s.pos] == '\n') {
            ++s.line;
            s.col = 1;
        } else {
            ++s.col;
        }
    }
}

std::size_t quoted_end(const State& s, std::size_t p, char quote) {
    while (p < s.src.size()) {
        const char b = s.src[p++];
        if (b == '\\') {
            if (p < s.src.size()) ++p;
        } else if (b == quote) {
            break;
        }
    }
    return p;
}

std::size_t raw_end(const State& s) {
    const std::size_t open = s.src.find('(', s.pos + 2);
    if (open == std::string_view::npos) return s.src.size();
    const std::string terminator = ")" + std::string(s.src.substr(s.pos + 2, open - (s.pos + 2))) + "\"";
    const std::size_t found = s.src.find(terminator, open + 1);
    return found == std::string_view::npos ? s.src.size() : found + terminator.size();
}

// Past an interpolated string whose body starts at `from`: outside placeholders a backslash
// takes the next byte, "{{" is text and a quote ends it; a placeholder runs to its matching
// "}", taking literals whole and a number's digit separators with it; a `$"` in it ends the
// string at its quote. Never closed: where a plain quoted scan ends.
std::size_t interpolated_end(const State& s, std::size_t from, bool& unclosed) {
    const std::string_view src = s.src;
    std::size_t p = from;
    int depth = 0;
    while (p < src.size()) {
        const char b = src[p];
        if (b == '\\') {
            p = std::min(p + 2, src.size());
        } else if (depth == 0) {
            if (b == '"') return p + 1;
            if (b == '{' && p + 1 < src.size() && src[p + 1] == '{') {
                p += 2;
            } else {
                if (b == '{') depth = 1;
                ++p;
            }
        } else if (is_word(b)) {
            // A run of name bytes; an "R" that opens a raw string (alone or after an encoding
            // prefix) ends it, and a number keeps its "'" separators.
            const std::size_t run = p;
            const bool number = is_digit(b);
            while (p < src.size() && (is_word(src[p]) || (number && src[p] == '\''))) {
                const std::string_view before = src.substr(run, p - run);
                const bool raw = src[p] == 'R' && p + 1 < src.size() && src[p + 1] == '"' &&
                                 (before.empty() || before == "u8" || before == "u" || before == "U" || before == "L");
                if (raw) break;
                ++p;
            }
            if (p < src.size() && src[p] == 'R' && p + 1 < src.size() && src[p + 1] == '"') {
                const std::size_t open = src.find('(', p + 2);
                if (open == std::string_view::npos) {
                    p = src.size();
                } else {
                    const std::string terminator = ")" + std::string(src.substr(p + 2, open - (p + 2))) + "\"";
                    const std::size_t found = src.find(terminator, open + 1);
                    p = found == std::string_view::npos ? src.size() : found + terminator.size();
                }
            }
        } else if (b == '"' && p > 0 && src[p - 1] == '$') {
            return p + 1;
        } else if (b == '"' || b == '\'') {
            p = quoted_end(s, p + 1, b);
        } else {
            if (b == '{') ++depth;
            if (b == '}') --depth;
            ++p;
        }
    }
    unclosed = true;
    return quoted_end(s, from, '"');
}

std::pair<TokenKind, std::size_t> scan(State& s) {
    const std::size_t p = s.pos;
    const int c = byte_at(s, p), n1 = byte_at(s, p + 1), n2 = byte_at(s, p + 2);
    if (c == 'R' && n1 == '"') return {TokenKind::RawString, raw_end(s)};
    if (is_letter(c) || c == '_') {
        std::size_t end = p + 1;
        while (is_word(byte_at(s, end))) ++end;
        const std::string_view run = s.src.substr(p, end - p);
        if (byte_at(s, end) == '"' && (run == "u8R" || run == "uR" || run == "UR" || run == "LR")) --end;
        return {TokenKind::Identifier, end};
    }
    if (is_digit(c)) {
        std::size_t end = p + 1;
        for (;;) {
            const int b = byte_at(s, end), last = s.src[end - 1];
            const bool exponent = last == 'e' || last == 'E' || last == 'p' || last == 'P';
            if (!(is_word(b) || b == '\'' || b == '.' || ((b == '+' || b == '-') && exponent))) break;
            ++end;
        }
        return {TokenKind::Number, end};
    }
    if (c == '/' && n1 == '/') return {TokenKind::LineComment, std::min(s.src.find('\n', p), s.src.size())};
    if (c == '/' && n1 == '*') {
        const std::size_t close = s.src.find("*/", p + 2);
        return {TokenKind::BlockComment, close == std::string_view::npos ? s.src.size() : close + 2};
    }
    if (c == '"') return {TokenKind::StringLit, quoted_end(s, p + 1, '"')};
    if (c == '\'') return {TokenKind::CharLit, quoted_end(s, p + 1, '\'')};
    if (c == '$' && n1 == '"') {
        if (s.unclosed_placeholder_seen) return {TokenKind::InterpString, quoted_end(s, p + 2, '"')};
        bool unclosed = false;
        const std::size_t end = interpolated_end(s, p + 2, unclosed);
        s.unclosed_placeholder_seen = unclosed;
        return {TokenKind::InterpString, end};
    }
    if (c == '$' && (is_letter(n1) || n1 == '_')) {
        std::size_t end = p + 1;
        while (is_word(byte_at(s, end))) ++end;
        return {TokenKind::DollarIdent, end};
    }
    if (c == '?' && n1 == '?' && n2 == '=') return {TokenKind::ElvisAssign, p + 3};
    if (c == '?' && n1 == '?') return {TokenKind::Elvis, p + 2};
    if (c == '?' && n1 == '.') return {TokenKind::NullSafe, p + 2};
    if (c == '<' && n1 == '=' && n2 == '>') return {TokenKind::Punct, p + 3};
    if (c == '=' && n1 == '>') return {TokenKind::Arrow2, p + 2};
    if ((c == ':' && n1 == ':') || (c == '-' && n1 == '>')) return {TokenKind::Punct, p + 2};
    return {TokenKind::Punct, p + 1};
}

std::vector<Lexed> lex(std::string_view src) {
    std::vector<Lexed> out;
    State s{src};
    for (;;) {
        const std::size_t leading_start = s.pos;
        std::size_t end = s.pos;
        while (is_space(byte_at(s, end))) ++end;
        advance_to(s, end);
        const std::string_view leading = src.substr(leading_start, s.pos - leading_start);
        if (s.pos >= src.size()) {
            out.push_back({TokenKind::End, leading, src.substr(s.pos, 0), s.line, s.col});
            return out;
        }
        const auto [kind, token_end] = scan(s);
        out.push_back({kind, leading, src.substr(s.pos, token_end - s.pos), s.line, s.col});
        advance_to(s, token_end);
    }
}

// Tokens that start where the counting of the estimate says: a byte that is not whitespace
// and does not continue a run of identifier bytes, plus End.
std::size_t estimated_token_count(std::string_view src) {
    std::size_t count = 1;
    for (std::size_t p = 0; p < src.size(); ++p) {
        const int before = p == 0 ? ' ' : static_cast<unsigned char>(src[p - 1]);
        const int b = static_cast<unsigned char>(src[p]);
        if (!is_space(b) && (is_space(before) || !(is_word(b) && is_word(before)))) ++count;
    }
    return count;
}

}  // namespace reference

// Inputs for the comparison: the tricky pieces, and long stretches of ordinary code with every
// token kind, CRLF and backslash-newline, long lines and runs, raw strings with delimiters,
// and a literal or comment left open at the end.
std::string random_program_text(std::mt19937& rng, int pieces_wanted) {
    static const std::vector<std::string> pieces = {
        "name", "x", "_t9", "u8", "L", "uR", "u8R\"(p)\"", "LR\"d(q)d\"", "R\"delim(a)\"b)delim\"", "R\"(\n)\"",
        "42", "0x1p-3", "1e+5", "1'000", "3.14f", "\"text\"", "\"a\\\"b\"", "\"line\\\nnext\"", "'c'", "'\\''",
        "$\"sum {a + b}\"", "$name", "$", "?", "??", "??=", "?.", "=>", "<=>", "<=", "::", ":", "->", "-", "<",
        "=", "/", "// note", "/* block\n comment */", "(", ")", "{", "}", ";", ",", ".", "\\\n", "\\", "#",
        " ", "  ", "\t", "\n", "\r\n", "\n    ", "\n\n\t", "\v\f", std::string(40, ' '), std::string(40, 'w'),
        std::string(1, '\0'), "\x80", "\xff", "\"" + std::string(21, 's') + "\\\\" + std::string(13, 't') + "\\\"\"",
        "'" + std::string(30, 'c') + "\\"};
    static const std::vector<std::string> open_tails = {"\"open", "'", "$\"open {", "R\"x(open)", "R\"open",
                                                         "/* open", "// open", "/", "?", "\\"};
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string out;
    for (int k = 0; k < pieces_wanted; ++k) out += pieces[pick(rng)];
    if (rng() % 2 == 0) out += open_tails[rng() % open_tails.size()];
    return out;
}

// Every token's kind, texts, line and column, from both entry points, against the reference,
// and the state the lexer is left in.
void expect_same_as_reference(const std::string& source) {
    const std::vector<reference::Lexed> expected = reference::lex(source);
    plix::Lexer whole(source);
    const std::vector<Token> tokens = plix::tokenize(whole);
    plix::Lexer streamed(source);
    ASSERT_EQ(tokens.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("token " + std::to_string(k));
        const reference::Lexed& want = expected[k];
        Token got;
        ASSERT_TRUE(plix::next_lexed(streamed, got));
        for (const Token& t : {tokens[k], got}) {
            ASSERT_EQ(t.kind, want.kind);
            ASSERT_EQ(t.line, want.line);
            ASSERT_EQ(t.leading().data(), want.leading.data());
            ASSERT_EQ(t.leading().view(), want.leading);
            ASSERT_EQ(t.text().data(), want.text.data());
            ASSERT_EQ(t.text().view(), want.text);
        }
        ASSERT_EQ(streamed.token_col, want.col);
    }
    Token after;
    EXPECT_FALSE(plix::next_lexed(streamed, after));
    const reference::Lexed& end = expected.back();
    for (const plix::Lexer* lx : {&whole, &streamed}) {
        EXPECT_EQ(lx->pos, source.size());
        EXPECT_EQ(lx->line, end.line);
        EXPECT_EQ(lx->col, end.col);
        EXPECT_EQ(lx->token_col, end.col);
    }
}

TEST(LexerReference, GivesTheReferenceTokensAndPositions) {
    std::mt19937 rng(20261221);  // fixed seed: a failure replays exactly
    for (int run = 0; run < 3000; ++run) {
        const std::string source =
            run % 3 == 0 ? random_tricky_bytes(rng, run % 200) : random_program_text(rng, run % 3 == 1 ? 8 : 300);
        SCOPED_TRACE(testing::PrintToString(source));
        expect_same_as_reference(source);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(LexerReference, GivesTheReferenceTokensOnRandomBytes) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any_byte(0, 255);
    for (int run = 0; run < 500; ++run) {
        std::string source(static_cast<std::size_t>(run * 7 % 2000), '\0');
        for (char& b : source) b = static_cast<char>(any_byte(rng));
        SCOPED_TRACE(testing::PrintToString(source));
        expect_same_as_reference(source);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// The estimate takes sixty-four bytes at a time and carries the last byte's classes to the
// next step; lengths around that stride must count as the byte-by-byte formula does.
TEST(LexerReference, EstimatesTheTokenCountOfTheFormula) {
    std::mt19937 rng(11);
    const std::size_t lengths[] = {0, 1, 2, 17, 63, 64, 65, 127, 128, 129, 200, 4096, 20000};
    for (const std::size_t length : lengths) {
        std::string tricky = random_tricky_bytes(rng, static_cast<int>(length));
        tricky.resize(length);
        std::string program = random_program_text(rng, static_cast<int>(length));
        program.resize(length);
        for (const std::string& source :
             {tricky, program, std::string(length, 'w'), std::string(length, ' '), std::string(length, '(')}) {
            SCOPED_TRACE(testing::PrintToString(source.substr(0, 64)) + " length " + std::to_string(length));
            EXPECT_EQ(plix::estimated_token_count(source), reference::estimated_token_count(source));
        }
    }
}

TEST(LexerRoundTrip, RebuildsAnyByteString) {
    std::mt19937 rng(20261220);  // fixed seed: a failure replays exactly
    for (int run = 0; run < 5000; ++run) {
        const std::string source = random_tricky_bytes(rng, run % 120);
        SCOPED_TRACE(testing::PrintToString(source));
        plix::TextArena texts;
        const std::vector<Token> tokens = tokenize_text(texts, source);
        ASSERT_EQ(plix::test::concat_leading_and_text(tokens), source);
        ASSERT_EQ(tokens.back().kind, TokenKind::End);
        for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
            ASSERT_NE(tokens[k].kind, TokenKind::End);
            ASSERT_FALSE(tokens[k].text().empty());
        }
        ASSERT_TRUE(positions_agree(tokens));
    }
}

TEST(LexerRoundTrip, HandlesLargeOrdinaryInput) {
    const std::string line = "    int total = compute(values[index], 42) /* note */ + \"text\"; // end\n";
    std::string source;
    while (source.size() < (8u << 20)) source += line;
    plix::TextArena texts;
    const std::vector<Token> tokens = tokenize_text(texts, source);
    EXPECT_EQ(plix::test::concat_leading_and_text(tokens), source);
    EXPECT_EQ(tokens.back().line, static_cast<int>(source.size() / line.size()) + 1);
}

}  // namespace
