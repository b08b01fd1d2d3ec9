// Where emitted text goes: a bounded buffer that is passed on to a file descriptor whenever it
// fills, or a string that keeps all of it. Both emitters write through it, so the text a test
// reads from a string is the text the command streams to a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plix {

// Room of the buffer in front of a file descriptor: large enough that each write system call
// carries a lot, small enough to stay in the caches and to be faulted in once.
inline constexpr std::size_t output_buffer_bytes = std::size_t{1} << 20;

struct OutputBuffer {
    std::string pending;    // bytes not yet passed on; for a string destination, the whole text
    std::size_t limit = 0;  // `pending` never grows past this; the largest size_t for a string
    int fd = -1;            // where `pending` is passed on to; -1 for a string destination
    bool failed = false;    // a write to `fd` failed: later bytes are dropped, and the run fails
    // After each write to `fd`, a file's way to disk starts at once, in the background: for a
    // file that is to be renamed over another, which the file system may otherwise write out
    // whole during the rename.
    bool start_writeback = false;
};

// A buffer of `limit` bytes in front of `fd`, which may be set later, once it is open: the
// room is taken now, so nothing is allocated after the destination has been created.
OutputBuffer output_to_fd(int fd, std::size_t limit = output_buffer_bytes);

// A buffer that keeps all of the text, with room for `expected_bytes` to begin with.
OutputBuffer output_to_string(std::size_t expected_bytes);

// Writes `pending` to the file descriptor and empties it. No-op for a string destination.
void pass_on(OutputBuffer& out);

// The bytes that do not fit: `pending` is passed on first, and bytes that would fill the
// buffer by themselves go straight to the file descriptor.
void put_past_limit(OutputBuffer& out, std::string_view bytes);

inline void put(OutputBuffer& out, std::string_view bytes) {
    if (bytes.size() <= out.limit - out.pending.size()) {
        out.pending.append(bytes);
        return;
    }
    put_past_limit(out, bytes);
}

// Passes on what is left; true when every byte reached the destination.
bool finish_output(OutputBuffer& out);

}  // namespace plix
