// Storage for the bytes tokens point at: the source a run lexes and the texts its passes
// create. Nothing is freed or moved before the arena goes, so every view it gave stays valid.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"

namespace plix {

class TextArena {
public:
    TextArena() = default;
    TextArena(TextArena&&) = default;
    TextArena& operator=(TextArena&&) = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A copy of `bytes` that lives as long as the arena. Throws std::length_error for more
    // than TokenText::max_size bytes.
    TokenText keep(std::string_view bytes);

    // The same for a finished string: a large one is taken over whole instead of copied.
    TokenText keep(std::string&& text);

    // The parts written one after another, as one text, without a temporary string.
    TokenText keep_joined(std::initializer_list<std::string_view> parts);

    // The same with `head` written before the parts.
    TokenText keep_joined(std::string_view head, std::initializer_list<std::string_view> parts);

    // Takes `text` over without copying its bytes; the string stays where it is, so its
    // bytes (and the NUL after them, which the lexer relies on) stay valid.
    const std::string& adopt(std::string text);

private:
    char* room_for(std::size_t bytes);

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::unique_ptr<std::string>> adopted_;
    char* next_ = nullptr;  // free room in the newest block
    std::size_t left_ = 0;
};

// A token showing `leading` and then `text`. When they do not already stand one after the
// other, both are copied into `texts` as one joined text.
Token joined_token(TextArena& texts, TokenKind kind, TokenText leading, TokenText text, std::int32_t line);

// `t` with a new text after its leading whitespace, or a new leading before its text; a
// copy is made only when the two would not stand one after the other.
void set_token_text(TextArena& texts, Token& t, TokenText text);
void set_token_leading(TextArena& texts, Token& t, TokenText leading);

}  // namespace plix
