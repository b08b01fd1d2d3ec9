// Token record and token kinds shared by every stage of plix.
#pragma once

#include <cstddef>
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

// Tokens are packed to four-byte alignment: a token is then 36 bytes instead of 48, and every
// pass, which reads and writes whole token vectors, moves a quarter fewer bytes.
#pragma pack(push, 4)

// The bytes a token shows: a view into the source, into a string literal or into the run's
// TextArena, never into a temporary. It is made from a literal, or by the lexer or an arena,
// so a std::string cannot be assigned to it by mistake. Tokens are thereby trivially
// copyable, and moving a stretch of them is one memmove. At most `max_size` bytes.
class TokenText {
public:
    static constexpr std::size_t max_size = 0xFFFFFFFFu;

    constexpr TokenText() = default;
    template <std::size_t N>
    constexpr TokenText(const char (&literal)[N]) : data_(literal), size_(N - 1) {}  // NOLINT: implicit on purpose

    // Bytes that outlive every token made from them: the source, an arena's block. The caller
    // keeps them within `max_size`.
    static constexpr TokenText of_stable(std::string_view bytes) { return TokenText(bytes); }

    constexpr operator std::string_view() const { return view(); }  // NOLINT: reads like a string_view
    constexpr std::string_view view() const { return std::string_view(data_, size_); }

    constexpr const char* data() const { return data_; }
    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr char operator[](std::size_t k) const { return data_[k]; }
    constexpr char back() const { return data_[size_ - 1]; }
    constexpr auto begin() const { return view().begin(); }
    constexpr auto end() const { return view().end(); }
    constexpr std::size_t find(char c, std::size_t pos = 0) const { return view().find(c, pos); }
    constexpr std::size_t find(std::string_view s, std::size_t pos = 0) const { return view().find(s, pos); }
    constexpr std::size_t rfind(char c, std::size_t pos = std::string_view::npos) const {
        return view().rfind(c, pos);
    }
    constexpr std::size_t rfind(std::string_view s, std::size_t pos = std::string_view::npos) const {
        return view().rfind(s, pos);
    }
    constexpr std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const {
        return view().find_first_of(s, pos);
    }
    constexpr std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
        return view().substr(pos, n);
    }

    constexpr void clear() { *this = TokenText(); }

    friend constexpr bool operator==(TokenText a, std::string_view b) { return a.view() == b; }

    // Joining texts gives a std::string, which only an arena turns back into a TokenText.
    friend std::string operator+(std::string a, TokenText b) { return a.append(b.view()); }
    friend std::string operator+(TokenText a, std::string_view b) { return std::string(a.view()).append(b); }

private:
    constexpr explicit TokenText(std::string_view bytes)
        : data_(bytes.data()), size_(static_cast<std::uint32_t>(bytes.size())) {}
    const char* data_ = nullptr;
    std::uint32_t size_ = 0;
};

struct Token {
    TokenKind kind;       // what it is; the lexer knows no keywords
    TokenText text;       // exact source bytes, or the text a pass gave it
    TokenText leading;    // whitespace before it; comments are tokens of their own
    std::int32_t line;    // 1-based line of its first byte; 0 = created by a pass
    std::int32_t col;     // 1-based column of its first byte, in bytes; 0 likewise
};

#pragma pack(pop)

}  // namespace plix
