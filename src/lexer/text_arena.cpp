#include "lexer/text_arena.h"

#include <cstring>
#include <stdexcept>

namespace plix {

namespace {

// Created texts are short; a block holds thousands of them. A text too large to share a
// block gets one of its own, so no block wastes more than a small text's worth.
constexpr std::size_t block_bytes = std::size_t{64} << 10;
constexpr std::size_t own_block_from = block_bytes / 8;

// A token's text holds less than 4 GiB; a created text that large ends the run (the driver
// reports it) rather than being cut short.
void require_token_size(std::size_t bytes) {
    if (bytes > TokenText::max_size) throw std::length_error("created text of 4 GiB or more");
}

}  // namespace

char* TextArena::room_for(std::size_t bytes) {
    require_token_size(bytes);
    if (bytes >= own_block_from) {
        blocks_.push_back(std::unique_ptr<char[]>(new char[bytes]));
        return blocks_.back().get();
    }
    if (bytes > left_) {
        blocks_.push_back(std::unique_ptr<char[]>(new char[block_bytes]));
        next_ = blocks_.back().get();
        left_ = block_bytes;
    }
    char* at = next_;
    next_ += bytes;
    left_ -= bytes;
    return at;
}

TokenText TextArena::keep(std::string_view bytes) {
    if (bytes.empty()) return TokenText();
    char* at = room_for(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    return TokenText::of_stable(std::string_view(at, bytes.size()));
}

TokenText TextArena::keep(std::string&& text) {
    if (text.size() < own_block_from) return keep(std::string_view(text));
    require_token_size(text.size());
    adopted_.push_back(std::make_unique<std::string>(std::move(text)));
    return TokenText::of_stable(*adopted_.back());
}

TokenText TextArena::keep_joined(std::initializer_list<std::string_view> parts) { return keep_joined({}, parts); }

TokenText TextArena::keep_joined(std::string_view head, std::initializer_list<std::string_view> parts) {
    std::size_t size = head.size();
    for (std::string_view part : parts) size += part.size();
    if (size == 0) return TokenText();
    char* const at = room_for(size);
    char* out = at;
    if (!head.empty()) std::memcpy(out, head.data(), head.size());
    out += head.size();
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        std::memcpy(out, part.data(), part.size());
        out += part.size();
    }
    return TokenText::of_stable(std::string_view(at, size));
}

const std::string& TextArena::adopt(std::string text) {
    adopted_.push_back(std::make_unique<std::string>(std::move(text)));
    return *adopted_.back();
}

Token joined_token(TextArena& texts, TokenKind kind, TokenText leading, TokenText text, std::int32_t line) {
    if (!Token::are_adjacent(leading, text)) {
        const std::size_t leading_size = leading.size();
        const TokenText both = texts.keep_joined({leading, text});
        leading = TokenText::of_stable(both.substr(0, leading_size));
        text = TokenText::of_stable(both.substr(leading_size));
    }
    return Token::adjacent(kind, leading, text, line);
}

void set_token_text(TextArena& texts, Token& t, TokenText text) {
    t = joined_token(texts, t.kind, t.leading(), text, t.line);
}

void set_token_leading(TextArena& texts, Token& t, TokenText leading) {
    t = joined_token(texts, t.kind, leading, t.text(), t.line);
}

}  // namespace plix
