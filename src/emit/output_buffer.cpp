#include "emit/output_buffer.h"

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

void pass_on(OutputBuffer& out) {
    if (out.fd < 0) return;
    if (!out.failed && !write_all(out.fd, out.pending)) out.failed = true;
    out.pending.clear();
}

void put_past_limit(OutputBuffer& out, std::string_view bytes) {
    pass_on(out);
    if (bytes.size() < out.limit) {
        out.pending.append(bytes);
        return;
    }
    if (!out.failed && !write_all(out.fd, bytes)) out.failed = true;
}

bool finish_output(OutputBuffer& out) {
    pass_on(out);
    return !out.failed;
}

}  // namespace plix
