// Whole-file input and output with every failure reported, never swallowed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plix {

enum class ReadResult { Read, Failed, TooLarge };

// A file's bytes as read, followed by a NUL that is not one of them. The memory is not
// zero-filled before the read writes it.
struct InputBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

// Reads the whole file, byte for byte. Failed when it cannot be opened, is a directory, or
// cannot be read to its end; TooLarge, without reading it all, when it holds more than
// `max_bytes`.
ReadResult read_whole_file(const std::string& path, InputBytes& out, std::size_t max_bytes);

// The same for an open file descriptor (standard input: 0), read to its end and left open.
ReadResult read_whole_stream(int fd, InputBytes& out, std::size_t max_bytes);

// Replaces the contents of `path` with what `write_to` writes to the file descriptor it is
// given, creating the file when missing; `write_to` returns false when a write failed. A
// regular file is written beside and renamed into place, keeping the old file's mode, so a
// failed write leaves the old file whole; devices, pipes and symbolic links are written in
// place, and an existing file we may not write is left untouched. False when opening,
// writing, closing or renaming fails.
bool write_file_from(const std::string& path, const std::function<bool(int fd)>& write_to);

// Whether write_file_from replaces `path` by renaming a new file over it: it is a regular
// file or missing (a device, a pipe or a symbolic link is written in place).
bool replaced_by_rename(const std::string& path);

// Writes all of `text` to a file descriptor, resuming after signals and short writes.
bool write_all(int fd, std::string_view text);

// A temporary file for text too large to keep in memory until it is written out. One made in
// the system's temporary folder has no name and goes when it is closed. One made beside an
// output file is named there until it replaces that file, and removed if it never does.
class SpillFile {
public:
    SpillFile() = default;
    SpillFile(SpillFile&& other) noexcept;
    SpillFile& operator=(SpillFile&& other) noexcept;
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();

    // A new one in the system's temporary folder; none (fd -1) when it cannot be made.
    static SpillFile create();
    // A new one in the folder of `path`, to replace it; none when that folder takes no file.
    static SpillFile create_beside(const std::string& path);

    int fd() const { return fd_; }
    std::size_t size() const;  // the bytes written to it so far
    bool beside() const { return !path_.empty(); }  // made beside an output file and not yet renamed

    // Renames one made beside `path` over it, as write_file_from replaces a file: with the
    // old file's mode, or the mode a new file gets. False, changing nothing, when `path` is
    // not a regular file we may write, or a write to this file has failed; the text can then
    // still be copied from fd().
    bool replace(const std::string& path);

private:
    void discard();

    int fd_ = -1;
    std::string path_;  // the name of one made beside an output file
};

// Writes `size` bytes of the file `from`, read from `offset` on, to `to`, in the kernel
// where it can.
bool copy_file_part(int from, std::size_t offset, std::size_t size, int to);

// Appends `size` bytes of the file `from`, read from `offset` on, to `out`.
bool read_file_part(int from, std::size_t offset, std::size_t size, std::string& out);

}  // namespace plix
