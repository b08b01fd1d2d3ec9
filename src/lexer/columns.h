// Columns of tokens, counted along a token stream that holds every byte of its text in order,
// as the lexer gives it. A token keeps its line but not its column: only the listing and the
// diagnostics print columns, and they read the tokens in order.
#pragma once

#include <cstdint>
#include <string_view>

#include "lexer/token.h"

namespace plix {

// Give it every token of the stream in order, from the first; each answer is the column the
// lexer counts: one plus the bytes since the last line feed before the token's text.
class ColumnCounter {
public:
    std::int32_t next(const Token& t) {
        pass_over(t.leading());
        const std::int64_t col = col_;
        pass_over(t.text());
        return static_cast<std::int32_t>(col);
    }

private:
    void pass_over(std::string_view bytes) {
        const std::size_t line_feed = bytes.rfind('\n');
        if (line_feed == std::string_view::npos) {
            col_ += static_cast<std::int64_t>(bytes.size());
        } else {
            col_ = static_cast<std::int64_t>(bytes.size() - line_feed);
        }
    }

    std::int64_t col_ = 1;  // column of the next byte
};

}  // namespace plix
