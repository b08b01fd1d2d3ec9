// Token record and token kinds shared by every stage of plix.
#pragma once

#include <cassert>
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

// The bytes a token shows: a view into the source, into a string literal or into the run's
// TextArena, never into a temporary. It is made from a literal, or by the lexer or an arena,
// so a std::string cannot be assigned to it by mistake. At most `max_size` bytes.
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

    // The length compared is the right-hand side's, which is a literal's at most call sites:
    // the compiler then compares the bytes inline instead of calling memcmp.
    friend constexpr bool operator==(TokenText a, std::string_view b) {
        return a.size_ == b.size() && std::char_traits<char>::compare(a.data_, b.data(), b.size()) == 0;
    }

    // Joining texts gives a std::string, which only an arena turns back into a TokenText.
    friend std::string operator+(std::string a, TokenText b) { return a.append(b.view()); }
    friend std::string operator+(TokenText a, std::string_view b) { return std::string(a.view()).append(b); }

private:
    constexpr explicit TokenText(std::string_view bytes)
        : data_(bytes.data()), size_(static_cast<std::uint32_t>(bytes.size())) {}
    const char* data_ = nullptr;
    std::uint32_t size_ = 0;
};

// A token's leading whitespace ends where its text begins, in the source as the lexer made
// it and in the arena for texts a pass joins, so one address and two sizes describe both and
// a token is 24 bytes: every pass, which reads and writes whole token vectors, moves a third
// fewer bytes than with two separate views. The column is not kept; it follows from the
// texts before the token (see src/lexer/columns.h). Trivially copyable: moving a stretch of
// tokens is one memmove.
class Token {
public:
    TokenKind kind = TokenKind::End;  // what it is; the lexer knows no keywords
    std::int32_t line = 0;            // 1-based line of its first byte; 0 = created by a pass

    Token() = default;

    // A token whose `leading` ends where `text` begins (or either is empty), as the lexer and
    // an arena's joined texts give them; nothing is copied.
    static Token adjacent(TokenKind kind, TokenText leading, TokenText text, std::int32_t line) {
        Token t;
        t.kind = kind;
        t.line = line;
        t.set_adjacent(leading, text);
        return t;
    }

    // Whether `leading` and `text` can share one token without a copy.
    static bool are_adjacent(TokenText leading, TokenText text) {
        return leading.empty() || text.empty() || leading.data() + leading.size() == text.data();
    }

    TokenText text() const { return TokenText::of_stable(std::string_view(data_, text_size_)); }
    TokenText leading() const { return TokenText::of_stable(std::string_view(data_ - leading_size_, leading_size_)); }

    // The token keeps its text and loses its leading whitespace.
    void drop_leading() { leading_size_ = 0; }

    // Shows `leading` and `text`, which must be adjacent (are_adjacent); a TextArena joins
    // texts that are not (set_token_text and its neighbours in text_arena.h).
    void set_adjacent(TokenText leading, TokenText text) {
        assert(are_adjacent(leading, text));
        data_ = text.empty() ? leading.data() + leading.size() : text.data();
        text_size_ = static_cast<std::uint32_t>(text.size());
        leading_size_ = static_cast<std::uint32_t>(leading.size());
    }

private:
    const char* data_ = nullptr;      // first byte of the text; the leading ends here
    std::uint32_t text_size_ = 0;
    std::uint32_t leading_size_ = 0;
};

static_assert(sizeof(Token) == 16 + sizeof(const char*));  // 24 bytes with 64-bit pointers

}  // namespace plix
