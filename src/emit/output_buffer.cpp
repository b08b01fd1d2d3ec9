#include "emit/output_buffer.h"

#include <fcntl.h>

#include <limits>

#include "driver/files.h"
#include "lexer/token_memory.h"

namespace plix {

OutputBuffer output_to_fd(int fd, std::size_t limit) {
    OutputBuffer out;
    out.limit = limit;
    out.fd = fd;
    out.pending.reserve(limit);
    return out;
}

OutputBuffer output_to_string(std::size_t expected_bytes) {
    OutputBuffer out;
    out.limit = std::numeric_limits<std::size_t>::max();
    // Room that is never written is never faulted in, so a generous guess costs little.
    reserve_text(out.pending, expected_bytes);
    return out;
}

namespace {

// Writes `bytes` to the file descriptor. ext4, by default, writes out the new blocks of a
// file renamed over another during the rename, which then takes as long as writing the file;
// started here, that writing goes on while the pipeline works. What is already on its way is
// skipped, so the range is the whole file.
bool write_to_fd(const OutputBuffer& out, std::string_view bytes) {
    if (!write_all(out.fd, bytes)) return false;
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)  // the WebAssembly build writes no files
    if (out.start_writeback) (void)sync_file_range(out.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return true;
}

}  // namespace

void pass_on(OutputBuffer& out) {
    if (out.fd < 0 || out.pending.empty()) return;
    if (!out.failed && !write_to_fd(out, out.pending)) out.failed = true;
    out.pending.clear();
}

void put_past_limit(OutputBuffer& out, std::string_view bytes) {
    pass_on(out);
    if (bytes.size() < out.limit) {
        out.pending.append(bytes);
        return;
    }
    if (!out.failed && !write_to_fd(out, bytes)) out.failed = true;
}

bool finish_output(OutputBuffer& out) {
    pass_on(out);
    return !out.failed;
}

}  // namespace plix
