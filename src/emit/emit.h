// Turning the final token vector back into text.
#pragma once

#include <string>
#include <string_view>

#include "passes/rewriter.h"

namespace plix {

// Every token's leading whitespace and text, in order.
std::string emit_plain(const Rewriter& rw);

// Bytes of leading whitespace and text of tokens [first, end of the vector).
std::size_t text_size_from(const Rewriter& rw, std::size_t first);

// The plain text with "#line" directives wherever the output would lose track of the
// line of the PLIX file named `path`.
std::string emit_with_line_directives(const Rewriter& rw, std::string_view path);

}  // namespace plix
