// The lexer: source bytes in, tokens out. It never fails and keeps every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lexer/token.h"

namespace plix {

// State of one lexing run over one text.
struct Lexer {
    std::string source;     // the complete input, owned by the lexer
    std::size_t pos = 0;    // index of the next unread byte
    std::int32_t line = 1;  // line of the byte at `pos`, from 1
    std::int32_t col = 1;   // column of the byte at `pos`, in bytes, from 1

    explicit Lexer(std::string text) : source(std::move(text)) {}
};

// Lexes the whole source. The result always ends with exactly one End token, and
// concatenating `leading` and `text` over all tokens gives the source back.
std::vector<Token> tokenize(Lexer& lx);

// Convenience for callers that hold only a text.
std::vector<Token> tokenize_text(std::string text);

}  // namespace plix
