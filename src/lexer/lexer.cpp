// Lexer driver, dispatch and scanners. Each scanner only finds where its token ends; the
// driver then moves the position there and builds the token in place in the vector.
#include "lexer/lexer.h"

#include <array>
#include <cstring>
#include <utility>

#include "lexer/token_memory.h"

namespace plix {

std::string_view token_kind_name(TokenKind kind) {
    switch (kind) {
        case TokenKind::End: return "End";
        case TokenKind::Identifier: return "Identifier";
        case TokenKind::Number: return "Number";
        case TokenKind::StringLit: return "StringLit";
        case TokenKind::CharLit: return "CharLit";
        case TokenKind::RawString: return "RawString";
        case TokenKind::InterpString: return "InterpString";
        case TokenKind::DollarIdent: return "DollarIdent";
        case TokenKind::LineComment: return "LineComment";
        case TokenKind::BlockComment: return "BlockComment";
        case TokenKind::Elvis: return "Elvis";
        case TokenKind::ElvisAssign: return "ElvisAssign";
        case TokenKind::NullSafe: return "NullSafe";
        case TokenKind::Arrow2: return "Arrow2";
        case TokenKind::Punct: return "Punct";
    }
    return "?";
}

namespace {

// Byte classes, one table look-up per byte.
enum ByteClass : unsigned char {
    kWhitespace = 1,  // 0x09 to 0x0D and the space
    kLetter = 2,      // ASCII letters only
    kDigit = 4,
    kUnderscore = 8,
};

constexpr std::array<unsigned char, 256> make_byte_classes() {
    std::array<unsigned char, 256> classes{};
    for (int b = 0x09; b <= 0x0D; ++b) classes[b] = kWhitespace;
    classes[' '] = kWhitespace;
    for (int b = 'A'; b <= 'Z'; ++b) classes[b] = kLetter;
    for (int b = 'a'; b <= 'z'; ++b) classes[b] = kLetter;
    for (int b = '0'; b <= '9'; ++b) classes[b] = kDigit;
    classes['_'] = kUnderscore;
    return classes;
}

constexpr std::array<unsigned char, 256> byte_classes = make_byte_classes();

// -1 (past the end) belongs to no class.
bool has_class(int b, unsigned char classes) {
    return b >= 0 && (byte_classes[static_cast<unsigned char>(b)] & classes) != 0;
}
bool is_letter(int b) { return has_class(b, kLetter); }
bool is_digit(int b) { return has_class(b, kDigit); }
bool is_identifier_byte(int b) { return has_class(b, kLetter | kDigit | kUnderscore); }

// The byte at `at`, or -1 past the end: scanners compare bytes, they never index past it.
int byte_at(const Lexer& lx, std::size_t at) {
    return at < lx.source.size() ? static_cast<unsigned char>(lx.source[at]) : -1;
}

// Consumes the bytes from `pos` up to `end`; a line feed starts a new line, every
// other byte (carriage return and tab included) is one column.
void advance_to(Lexer& lx, std::size_t end) {
    const char* data = lx.source.data();
    std::size_t p = lx.pos;
    while (p < end) {
        const void* nl = std::memchr(data + p, '\n', end - p);
        if (nl == nullptr) {
            lx.col += static_cast<std::int32_t>(end - p);
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - data);
        ++lx.line;
        lx.col = 1;
        p = at + 1;
    }
    lx.pos = end;
}

// The same for bytes known to hold no line feed: only the column moves.
void advance_within_line(Lexer& lx, std::size_t end) {
    lx.col += static_cast<std::int32_t>(end - lx.pos);
    lx.pos = end;
}

// Consumes the whitespace run at `pos`, keeping line and column right. The string's
// terminating NUL is no whitespace, so the loop needs no bounds test. The loop only notes
// the last line feed, without a branch, so the varied mix of spaces and line feeds in
// indentation costs no mispredicted jumps; line and column follow from it at the end.
void skip_whitespace(Lexer& lx) {
    const auto* data = reinterpret_cast<const unsigned char*>(lx.source.data());
    const std::size_t start = lx.pos;
    std::size_t p = start;
    std::size_t after_last_line_feed = 0;  // 0: no line feed in the run
    std::int32_t line_feeds = 0;
    while ((byte_classes[data[p]] & kWhitespace) != 0) {
        const bool line_feed = data[p] == '\n';
        line_feeds += line_feed ? 1 : 0;
        after_last_line_feed = line_feed ? p + 1 : after_last_line_feed;
        ++p;
    }
    lx.pos = p;
    if (line_feeds == 0) {
        lx.col += static_cast<std::int32_t>(p - start);
        return;
    }
    lx.line += line_feeds;
    lx.col = static_cast<std::int32_t>(p - after_last_line_feed) + 1;
}

// Where a token ends and what it is; `multi_line` when its bytes may hold a line feed.
// Sixteen bytes, so that it comes back from a scanner in two registers.
struct Scan {
    Scan(TokenKind k, std::size_t e, bool m) : end(e), kind(k), multi_line(m) {}
    std::size_t end;
    TokenKind kind;
    bool multi_line;
};

// Index just past a quoted body that starts at `from` (after the opening quote): a
// backslash takes the byte after it, the first unescaped `quote` is included, and the
// end of the input ends an unterminated literal.
std::size_t quoted_body_end(const Lexer& lx, std::size_t from, char quote) {
    const std::size_t size = lx.source.size();
    const char* data = lx.source.data();
    std::size_t p = from;
    while (p < size) {
        const char b = data[p++];
        if (b == '\\') {
            if (p < size) ++p;
        } else if (b == quote) {
            break;
        }
    }
    return p;
}

Scan lex_quoted(const Lexer& lx, char quote) {
    return {quote == '"' ? TokenKind::StringLit : TokenKind::CharLit,
            quoted_body_end(lx, lx.pos + 1, quote), true};
}

// $"..." interpolated string, $name dollar identifier, or a lone "$".
Scan lex_dollar(const Lexer& lx) {
    const std::size_t start = lx.pos;
    const int next = byte_at(lx, start + 1);
    if (next == '"') return {TokenKind::InterpString, quoted_body_end(lx, start + 2, '"'), true};
    if (is_letter(next) || next == '_') {
        std::size_t end = start + 1;
        while (is_identifier_byte(byte_at(lx, end))) ++end;
        return {TokenKind::DollarIdent, end, false};
    }
    return {TokenKind::Punct, start + 1, false};
}

// R"delim( ... )delim" with any delimiter bytes; unterminated runs to the end.
Scan lex_raw_string(const Lexer& lx) {
    const std::string_view src = lx.source;
    const std::size_t start = lx.pos;
    const std::size_t open = src.find('(', start + 2);
    std::size_t end = src.size();
    if (open != std::string::npos) {
        std::string terminator;
        terminator.reserve(open - start);
        terminator += ')';
        terminator.append(src.substr(start + 2, open - (start + 2)));
        terminator += '"';
        // memmem searches in linear time: a body of near-terminators such as ")))" cannot
        // make the search quadratic, as a naive find would.
        const char* body = src.data() + open + 1;
        const void* found = memmem(body, src.size() - (open + 1), terminator.data(), terminator.size());
        if (found != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(found) - src.data()) + terminator.size();
    }
    return {TokenKind::RawString, end, true};
}

// Runs to the line feed, which stays for the next token's leading whitespace.
Scan lex_line_comment(const Lexer& lx) {
    const std::size_t size = lx.source.size();
    const void* nl = std::memchr(lx.source.data() + lx.pos, '\n', size - lx.pos);
    const std::size_t end =
        nl == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nl) - lx.source.data());
    return {TokenKind::LineComment, end, false};
}

Scan lex_block_comment(const Lexer& lx) {
    // The search starts after "/*", so its "*" cannot close it: "/*/" stays open.
    const std::size_t close = lx.source.find("*/", lx.pos + 2);
    return {TokenKind::BlockComment, close == std::string::npos ? lx.source.size() : close + 2, true};
}

// An identifier run; u8R, uR, UR and LR before a double quote stop before the "R",
// which then opens a raw string, so prefixed raw strings stay literals.
Scan lex_identifier(const Lexer& lx) {
    const std::size_t start = lx.pos;
    const auto* data = reinterpret_cast<const unsigned char*>(lx.source.data());
    std::size_t end = start + 1;
    // The terminating NUL ends the run, so no bounds test is needed.
    while ((byte_classes[data[end]] & (kLetter | kDigit | kUnderscore)) != 0) ++end;
    if (data[end] == '"' && end - start <= 3 && end < lx.source.size()) {
        const std::string_view run(lx.source.data() + start, end - start);
        if (run == "u8R" || run == "uR" || run == "UR" || run == "LR") --end;
    }
    return {TokenKind::Identifier, end, false};
}

Scan lex_number(const Lexer& lx) {
    const std::size_t start = lx.pos;
    std::size_t end = start + 1;
    for (;;) {
        const int b = byte_at(lx, end);
        const int last = static_cast<unsigned char>(lx.source[end - 1]);
        if (is_letter(b) || is_digit(b) || b == '\'' || b == '.' || b == '_') {
            ++end;
        } else if ((b == '+' || b == '-') &&
                   (last == 'e' || last == 'E' || last == 'p' || last == 'P')) {
            ++end;
        } else {
            break;
        }
    }
    return {TokenKind::Number, end, false};
}

// Longest of ??=, ??, ?., <=>, =>, ::, -> ; any other byte is a one-byte Punct.
Scan lex_punctuator(const Lexer& lx) {
    const std::size_t start = lx.pos;
    const int c = byte_at(lx, start);
    const int n1 = byte_at(lx, start + 1);
    const int n2 = byte_at(lx, start + 2);
    TokenKind kind = TokenKind::Punct;
    std::size_t length = 1;
    if (c == '?' && n1 == '?' && n2 == '=') {
        kind = TokenKind::ElvisAssign;
        length = 3;
    } else if (c == '?' && n1 == '?') {
        kind = TokenKind::Elvis;
        length = 2;
    } else if (c == '?' && n1 == '.') {
        kind = TokenKind::NullSafe;
        length = 2;
    } else if (c == '<' && n1 == '=' && n2 == '>') {
        length = 3;
    } else if (c == '=' && n1 == '>') {
        kind = TokenKind::Arrow2;
        length = 2;
    } else if ((c == ':' && n1 == ':') || (c == '-' && n1 == '>')) {
        length = 2;
    }
    return {kind, start + length, false};
}

// Dispatch on the first byte of a token; called only while `pos` is inside the source.
Scan next_token(const Lexer& lx) {
    const int c = static_cast<unsigned char>(lx.source[lx.pos]);
    if ((byte_classes[c] & (kLetter | kUnderscore)) != 0) {
        // R" opens a raw string; every other letter or underscore an identifier.
        if (c == 'R' && byte_at(lx, lx.pos + 1) == '"') return lex_raw_string(lx);
        return lex_identifier(lx);
    }
    if ((byte_classes[c] & kDigit) != 0) return lex_number(lx);
    switch (c) {
        case '/': {
            const int next = byte_at(lx, lx.pos + 1);
            if (next == '/') return lex_line_comment(lx);
            if (next == '*') return lex_block_comment(lx);
            return lex_punctuator(lx);
        }
        case '"':
        case '\'':
            return lex_quoted(lx, static_cast<char>(c));
        case '$':
            return lex_dollar(lx);
        default:
            return lex_punctuator(lx);
    }
}

// Classes without branches or table look-ups (1 or 0), for the vectorised estimate below.
unsigned whitespace_bit(unsigned char b) { return (b == ' ') | (static_cast<unsigned char>(b - 0x09) <= 4); }
unsigned word_bit(unsigned char b) {
    return (static_cast<unsigned char>((b | 0x20) - 'a') < 26) | (static_cast<unsigned char>(b - '0') < 10) |
           (b == '_');
}

// About as many tokens as the source will give, seldom fewer: a token starts at a byte that
// is not whitespace and does not continue a run of identifier bytes. Words inside comments
// and literals count too, which only reserves address space that is never touched. Each
// step looks at two neighbouring bytes and nothing else, so the compiler vectorises it.
std::size_t estimated_token_count(std::string_view source) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
    const std::size_t size = source.size();
    if (size == 0) return 1;
    std::size_t count = 1 + (whitespace_bit(bytes[0]) ^ 1u);  // End too
    for (std::size_t p = 1; p < size; ++p) {
        const unsigned space = whitespace_bit(bytes[p]);
        const unsigned after_space = whitespace_bit(bytes[p - 1]);
        const unsigned continues_word = word_bit(bytes[p]) & word_bit(bytes[p - 1]);
        count += (space ^ 1u) & (after_space | (continues_word ^ 1u));
    }
    return count;
}

// The one lexing step both entry points share. `pos` starts at a token's leading whitespace.
// It fills the caller's record field by field: building a whole record and copying it out
// made the copy wait on the narrow stores that had just built it.
inline void lex_one(Lexer& lx, Token& token) {
    const char* data = lx.source.data();
    const std::size_t leading_start = lx.pos;
    skip_whitespace(lx);
    const TokenText leading = TokenText::of_stable(std::string_view(data + leading_start, lx.pos - leading_start));
    token.line = lx.line;
    lx.token_col = lx.col;
    if (lx.pos >= lx.source.size()) {
        token.kind = TokenKind::End;
        token.set_adjacent(leading, TokenText());
        return;
    }
    const Scan scan = next_token(lx);
    token.kind = scan.kind;
    token.set_adjacent(leading, TokenText::of_stable(std::string_view(data + lx.pos, scan.end - lx.pos)));
    if (scan.multi_line) {
        advance_to(lx, scan.end);
    } else {
        advance_within_line(lx, scan.end);
    }
}

}  // namespace

bool next_lexed(Lexer& lx, Token& out) {
    if (lx.ended) return false;
    lex_one(lx, out);
    lx.ended = out.kind == TokenKind::End;
    return true;
}

std::vector<Token> tokenize(Lexer& lx) {
    std::vector<Token> tokens;
    // One reservation for the whole run: growing would copy every token and, for a moment,
    // hold the vector twice.
    reserve_tokens(tokens, estimated_token_count(lx.source));
    for (;;) {
        Token& token = tokens.emplace_back();
        lex_one(lx, token);
        if (token.kind == TokenKind::End) return tokens;
    }
}

std::vector<Token> tokenize_text(TextArena& texts, std::string text) {
    Lexer lx(texts.adopt(std::move(text)));
    return tokenize(lx);
}

}  // namespace plix
