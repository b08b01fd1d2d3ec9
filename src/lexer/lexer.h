// The lexer: source bytes in, tokens out. It never fails and keeps every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/text_arena.h"
#include "lexer/token.h"

namespace plix {

// State of one lexing run over one text.
struct Lexer {
    std::string_view source;  // the input: a std::string's bytes, so a NUL follows the last
    std::size_t pos = 0;         // index of the next unread byte
    std::int32_t line = 1;       // line of the byte at `pos`, from 1
    std::int32_t col = 1;        // column of the byte at `pos`, in bytes, from 1
    std::int32_t token_col = 1;  // column of the token lexed last (tokens keep no column)
    bool ended = false;          // next_lexed has given End
    // An interpolated string that starts before this byte is read to its first quote, as if
    // it held no literals: a placeholder that was never closed made the scan read this far,
    // and reading the same bytes again for every later string would be quadratic.
    std::size_t plain_interpolation_until = 0;

    // The text must outlive the lexer and every token it gives.
    explicit Lexer(const std::string& text) : source(text) {}
    explicit Lexer(std::string&&) = delete;

    // The same over bytes that some other owner keeps, with a NUL right after the last.
    static Lexer over_terminated(std::string_view text) { return Lexer(text); }

private:
    explicit Lexer(std::string_view text) : source(text) {}
};

// Finds the next token, End included, and moves past it; false once End has been given.
// The token's texts are views into the lexer's source. For callers that only look at each
// token once (the round trip, the listing) and need no vector.
bool next_lexed(Lexer& lx, Token& out);

// Lexes the whole source. The result always ends with exactly one End token, and
// concatenating `leading` and `text` over all tokens gives the source back. The tokens
// point into the source.
std::vector<Token> tokenize(Lexer& lx);

// Appends the next `count` tokens, or fewer when End comes first (End included), for a
// caller that takes the file a run of tokens at a time; false, appending nothing, once End
// has been given.
bool tokenize_more(Lexer& lx, std::vector<Token>& out, std::size_t count);

// About as many tokens as `source` gives, seldom fewer; tokenize reserves this many. Counts
// the bytes that are not whitespace and do not continue a run of identifier bytes.
std::size_t estimated_token_count(std::string_view source);

// Convenience for callers that hold only a text: `texts` keeps it for the tokens.
std::vector<Token> tokenize_text(TextArena& texts, std::string text);

}  // namespace plix
