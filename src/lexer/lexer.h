// The lexer: source bytes in, tokens out. It never fails and keeps every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"

namespace plix {

// State of one lexing run over one text.
struct Lexer {
    std::string source;     // the complete input, owned by the lexer
    std::size_t pos = 0;    // index of the next unread byte
    std::int32_t line = 1;  // line of the byte at `pos`, from 1
    std::int32_t col = 1;   // column of the byte at `pos`, in bytes, from 1
    bool ended = false;     // next_lexed has given End

    explicit Lexer(std::string text) : source(std::move(text)) {}
};

// One token as the lexer finds it: views into the lexer's source, valid while it lives.
struct LexedToken {
    TokenKind kind = TokenKind::End;
    std::string_view text;
    std::string_view leading;
    std::int32_t line = 0;
    std::int32_t col = 0;
};

// Finds the next token, End included, and moves past it; false once End has been given.
// For callers that only look at each token once (the round trip, the listing) and need no
// vector.
bool next_lexed(Lexer& lx, LexedToken& out);

// Lexes the whole source. The result always ends with exactly one End token, and
// concatenating `leading` and `text` over all tokens gives the source back.
std::vector<Token> tokenize(Lexer& lx);

// Convenience for callers that hold only a text.
std::vector<Token> tokenize_text(std::string text);

}  // namespace plix
