// Turning the final token vector back into text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "emit/output_buffer.h"
#include "passes/rewriter.h"

namespace plix {

// Every token's leading whitespace and text, in order.
void emit_plain_to(const Rewriter& rw, OutputBuffer& out);
std::string emit_plain(const Rewriter& rw);  // the same text as a string

// The plain text with "#line" directives wherever the output would lose track of the
// line of the PLIX file named `path`.
void emit_with_line_directives_to(const Rewriter& rw, std::string_view path, OutputBuffer& out);

// Where the line-directive emitter stands after the text it has written. Both line counters
// are 64-bit so that line + 1 cannot overflow.
struct LineDirectiveState {
    std::int64_t expected_line = 0;  // PLIX line the next line-starting token carries without a directive
    std::int64_t compiler_line = 1;  // line the compiler gives the output line being written
    bool ends_line = true;           // the output so far is empty or ends with a line feed

    friend bool operator==(const LineDirectiveState&, const LineDirectiveState&) = default;
};

// The same, going on from `state` after text written before, and leaving `state` at the end:
// a file emitted in pieces gets the directives the whole file would.
void emit_with_line_directives_to(const Rewriter& rw, std::string_view path, OutputBuffer& out,
                                  LineDirectiveState& state);
std::string emit_with_line_directives(const Rewriter& rw, std::string_view path);  // as a string

// Bytes of one token, leading and text: they are contiguous in memory.
inline std::string_view token_bytes(const Token& t) {
    return {t.leading().data(), t.leading().size() + t.text().size()};
}

// Bytes that stand one after the other in memory and are not yet written, so that tokens
// the passes left in place, which follow each other in the source, go out in one copy.
struct PendingRun {
    const char* begin = nullptr;
    const char* end = nullptr;
};

inline std::string_view run_bytes(PendingRun run) {
    return {run.begin, static_cast<std::size_t>(run.end - run.begin)};
}

}  // namespace plix
