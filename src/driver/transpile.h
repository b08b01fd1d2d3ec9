// One source text in, the command's output or its messages out: rule #1, every pass and the
// limits of a run, with no files involved. The command and the WebAssembly build share it, so
// both refuse the same inputs with the same words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lexer/lexer.h"
#include "passes/rewriter.h"

namespace plix {

// "error: NAME is too large: ..." with a line feed, for a source of 4 GiB or more.
std::string too_large_message(std::string_view name);

// Lexes what `lexer` reads, checks rule #1 (unless `no_rule1`) and runs every pass into `rw`
// under the budget for `source_size` bytes. Empty when `rw` is ready to be emitted; otherwise
// the whole message for standard error, after which the run ends with status 1. `name` is
// the file named in the messages.
std::string rewrite_or_explain(Rewriter& rw, Lexer& lexer, std::size_t source_size, bool no_rule1,
                               std::string_view name);

struct TranspileSettings {
    bool no_rule1 = false;
    bool line_directives = false;
    std::string name = "<stdin>";  // named in messages and #line directives
};

struct TranspileResult {
    int status = 0;      // 0, or 1 when `errors` explains why there is no output
    std::string output;  // the C++ text, as the command writes it
    std::string errors;  // what the command writes to standard error
};

// What `plix -` writes for `source` with these settings.
TranspileResult transpile_source(std::string source, const TranspileSettings& settings);

}  // namespace plix
