// Turning the final token vector back into text.
#pragma once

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
