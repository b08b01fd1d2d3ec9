// Token record and token kinds shared by every stage of plix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plix {

// Fixed values: the listing prints them by name and passes test tokens against them.
enum class TokenKind : std::int32_t {
    End = 0,           // closes every vector; empty text
    Identifier = 1,    // letters, digits, underscores; letter or underscore first
    Number = 2,        // numeric literal, digit first
    StringLit = 3,     // "..."
    CharLit = 4,       // '...'
    RawString = 5,     // R"delim(...)delim"
    InterpString = 6,  // $"..."
    DollarIdent = 7,   // $name
    LineComment = 8,   // // to the end of the line
    BlockComment = 9,  // /* to the first */
    Elvis = 10,        // ??
    ElvisAssign = 11,  // ??=
    NullSafe = 12,     // ?.
    Arrow2 = 13,       // =>
    Punct = 14,        // every other punctuator
};

// Printed name of a kind ("Identifier", "End", ...); "?" for a value outside the enumeration.
std::string_view token_kind_name(TokenKind kind);

struct Token {
    TokenKind kind;       // what it is; the lexer knows no keywords
    std::string text;     // exact source bytes, or the text a pass gave it
    std::string leading;  // whitespace before it; comments are tokens of their own
    std::int32_t line;    // 1-based line of its first byte; 0 = created by a pass
    std::int32_t col;     // 1-based column of its first byte, in bytes; 0 likewise
};

}  // namespace plix
