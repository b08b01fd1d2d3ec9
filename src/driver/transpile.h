// One source text in, the command's output or its messages out: rule #1, every pass and the
// limits of a run, with no files involved. The command and the WebAssembly build share it, so
// both refuse the same inputs with the same words and write the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/files.h"
#include "emit/output_buffer.h"
#include "lexer/lexer.h"
#include "passes/rewriter.h"

namespace plix {

// "error: NAME is too large: ..." with a line feed, for a source of 4 GiB or more.
std::string too_large_message(std::string_view name);

// Pieces hold at least this many tokens (about 40 KiB of ordinary code): large enough that
// the per-piece steps cost nothing next to the passes, small enough that a piece's tokens
// and every vector the passes build from them stay in the caches.
inline constexpr std::size_t default_piece_tokens = 8192;

struct FileSettings {
    bool no_rule1 = false;
    bool line_directives = false;
    std::string name = "<stdin>";  // named in messages and #line directives
    // Least tokens of a piece before a cut (src/driver/cuts.h); 0: the whole file in one.
    std::size_t piece_tokens = default_piece_tokens;
    // Whether the stages of a pieced run may each take a thread of their own; the bytes are
    // the same either way.
    bool threads = false;
    // Whether the later pieces' text may wait in a temporary file instead of in memory.
    bool spill = false;
    // With `spill`: the output file, beside which that temporary file is made. The first
    // piece's text, as it would be if the later pieces changed nothing in it, is written there
    // before them; when the file's end bears that out, the temporary file holds the whole text
    // and replaces the output file, so the text is written once. Empty: the system's
    // temporary folder.
    std::string spill_beside;
};

// The command line lets sources from this size keep their later pieces' text in a
// temporary file.
inline constexpr std::size_t spill_from_bytes = std::size_t{4} << 20;

// The stretches in which the text of a temporary file beside the output file is written: a
// quarter of the usual buffer, so that the text is written out while the pipeline runs, and
// only the last of it once the pipeline is done (measured: 1 MiB with -g about a tenth sooner
// than with 1 MiB stretches).
inline constexpr std::size_t beside_buffer_bytes = std::size_t{256} << 10;

// A file that transpiled: its first piece (the whole file when it was not cut), rewritten
// and with the lines added after its includes, and the emitted text of the pieces after it.
struct TranspiledFile {
    Rewriter head;
    bool pieced = false;  // `front`, then `rest` or `spill`, hold the whole text; else `head` is emitted on writing
    std::string front;    // the first piece's text
    OutputBuffer rest;    // the text of the later pieces, unless it is in `spill`
    SpillFile spill;      // when open: holds the text of the later pieces, `spilled` bytes in all
    std::size_t spilled = 0;
    std::size_t guessed_front = 0;  // the bytes of `spill` before the later pieces' text
    bool spill_is_whole = false;    // those bytes are `front`: `spill` holds the whole text
    bool line_directives = false;
    std::string name;
};

// Transpiles `source`, which must outlive `out` and be followed by a NUL (as a std::string's
// bytes are), into `out`. Empty when `out` is ready to be
// written; otherwise the whole message for standard error (rule #1's findings, a refusal),
// after which the run ends with status 1.
std::string transpile_file(std::string_view source, const FileSettings& settings, TranspiledFile& out);

// Writes the text of a transpiled file.
void write_transpiled(const TranspiledFile& file, OutputBuffer& out);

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
