// Lexer driver, dispatch and scanners. Every scanner consumes through `advance_to`,
// so positions stay right for tokens that span lines.
#include "lexer/lexer.h"

#include <cstring>
#include <utility>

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

bool is_whitespace_byte(int b) { return (b >= 0x09 && b <= 0x0D) || b == 0x20; }
bool is_letter(int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
bool is_digit(int b) { return b >= '0' && b <= '9'; }
bool is_identifier_byte(int b) { return is_letter(b) || is_digit(b) || b == '_'; }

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
        const std::size_t at = static_cast<const char*>(nl) - data;
        ++lx.line;
        lx.col = 1;
        p = at + 1;
    }
    lx.pos = end;
}

// Builds the token for the bytes from `start` to the current position.
Token finish(Lexer& lx, TokenKind kind, std::size_t start, std::string leading, std::int32_t line,
             std::int32_t col) {
    return Token{kind, lx.source.substr(start, lx.pos - start), std::move(leading), line, col};
}

std::string skip_whitespace(Lexer& lx) {
    std::size_t end = lx.pos;
    while (is_whitespace_byte(byte_at(lx, end))) ++end;
    std::string run = lx.source.substr(lx.pos, end - lx.pos);
    advance_to(lx, end);
    return run;
}

// Index just past a quoted body that starts at `from` (after the opening quote): a
// backslash takes the byte after it, the first unescaped `quote` is included, and the
// end of the input ends an unterminated literal.
std::size_t quoted_body_end(const Lexer& lx, std::size_t from, char quote) {
    const std::size_t size = lx.source.size();
    std::size_t p = from;
    while (p < size) {
        const char b = lx.source[p++];
        if (b == '\\') {
            if (p < size) ++p;
        } else if (b == quote) {
            break;
        }
    }
    return p;
}

Token lex_quoted(Lexer& lx, std::string leading, std::int32_t line, std::int32_t col, char quote) {
    const std::size_t start = lx.pos;
    advance_to(lx, quoted_body_end(lx, start + 1, quote));
    return finish(lx, quote == '"' ? TokenKind::StringLit : TokenKind::CharLit, start,
                  std::move(leading), line, col);
}

// $"..." interpolated string, $name dollar identifier, or a lone "$".
Token lex_dollar(Lexer& lx, std::string leading, std::int32_t line, std::int32_t col) {
    const std::size_t start = lx.pos;
    const int next = byte_at(lx, start + 1);
    if (next == '"') {
        advance_to(lx, quoted_body_end(lx, start + 2, '"'));
        return finish(lx, TokenKind::InterpString, start, std::move(leading), line, col);
    }
    if (is_letter(next) || next == '_') {
        std::size_t end = start + 1;
        while (is_identifier_byte(byte_at(lx, end))) ++end;
        advance_to(lx, end);
        return finish(lx, TokenKind::DollarIdent, start, std::move(leading), line, col);
    }
    advance_to(lx, start + 1);
    return finish(lx, TokenKind::Punct, start, std::move(leading), line, col);
}

// R"delim( ... )delim" with any delimiter bytes; unterminated runs to the end.
Token lex_raw_string(Lexer& lx, std::string leading, std::int32_t line, std::int32_t col) {
    const std::string& src = lx.source;
    const std::size_t start = lx.pos;
    const std::size_t open = src.find('(', start + 2);
    std::size_t end = src.size();
    if (open != std::string::npos) {
        std::string terminator;
        terminator.reserve(open - start);
        terminator += ')';
        terminator.append(src, start + 2, open - (start + 2));
        terminator += '"';
        const std::size_t found = src.find(terminator, open + 1);
        if (found != std::string::npos) end = found + terminator.size();
    }
    advance_to(lx, end);
    return finish(lx, TokenKind::RawString, start, std::move(leading), line, col);
}

Token lex_line_comment(Lexer& lx, std::string leading, std::int32_t line, std::int32_t col) {
    const std::size_t start = lx.pos;
    const std::size_t nl = lx.source.find('\n', start);
    advance_to(lx, nl == std::string::npos ? lx.source.size() : nl);
    return finish(lx, TokenKind::LineComment, start, std::move(leading), line, col);
}

Token lex_block_comment(Lexer& lx, std::string leading, std::int32_t line, std::int32_t col) {
    const std::size_t start = lx.pos;
    // The search starts after "/*", so its "*" cannot close it: "/*/" stays open.
    const std::size_t close = lx.source.find("*/", start + 2);
    advance_to(lx, close == std::string::npos ? lx.source.size() : close + 2);
    return finish(lx, TokenKind::BlockComment, start, std::move(leading), line, col);
}

// An identifier run; u8R, uR, UR and LR before a double quote stop before the "R",
// which then opens a raw string, so prefixed raw strings stay literals.
Token lex_identifier(Lexer& lx, std::string leading, std::int32_t line, std::int32_t col) {
    const std::size_t start = lx.pos;
    std::size_t end = start;
    while (is_identifier_byte(byte_at(lx, end))) ++end;
    if (byte_at(lx, end) == '"') {
        const std::string_view run(lx.source.data() + start, end - start);
        if (run == "u8R" || run == "uR" || run == "UR" || run == "LR") --end;
    }
    advance_to(lx, end);
    return finish(lx, TokenKind::Identifier, start, std::move(leading), line, col);
}

Token lex_number(Lexer& lx, std::string leading, std::int32_t line, std::int32_t col) {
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
    advance_to(lx, end);
    return finish(lx, TokenKind::Number, start, std::move(leading), line, col);
}

// Longest of ??=, ??, ?., <=>, =>, ::, -> ; any other byte is a one-byte Punct.
Token lex_punctuator(Lexer& lx, std::string leading, std::int32_t line, std::int32_t col) {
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
    advance_to(lx, start + length);
    return finish(lx, kind, start, std::move(leading), line, col);
}

Token next_token(Lexer& lx, std::string leading) {
    const std::int32_t line = lx.line;
    const std::int32_t col = lx.col;
    const int c = byte_at(lx, lx.pos);
    const int next = byte_at(lx, lx.pos + 1);
    if (c == '/' && next == '/') return lex_line_comment(lx, std::move(leading), line, col);
    if (c == '/' && next == '*') return lex_block_comment(lx, std::move(leading), line, col);
    if (c == 'R' && next == '"') return lex_raw_string(lx, std::move(leading), line, col);
    if (c == '"' || c == '\'') return lex_quoted(lx, std::move(leading), line, col, static_cast<char>(c));
    if (c == '$') return lex_dollar(lx, std::move(leading), line, col);
    if (is_digit(c)) return lex_number(lx, std::move(leading), line, col);
    if (is_letter(c) || c == '_') return lex_identifier(lx, std::move(leading), line, col);
    return lex_punctuator(lx, std::move(leading), line, col);
}

}  // namespace

std::vector<Token> tokenize(Lexer& lx) {
    std::vector<Token> tokens;
    // Ordinary code has about one token per five bytes; one reservation avoids most regrowth.
    tokens.reserve(lx.source.size() / 5 + 1);
    for (;;) {
        std::string leading = skip_whitespace(lx);
        if (lx.pos >= lx.source.size()) {
            tokens.push_back(Token{TokenKind::End, std::string(), std::move(leading), lx.line, lx.col});
            return tokens;
        }
        tokens.push_back(next_token(lx, std::move(leading)));
    }
}

std::vector<Token> tokenize_text(std::string text) {
    Lexer lx(std::move(text));
    return tokenize(lx);
}

}  // namespace plix
