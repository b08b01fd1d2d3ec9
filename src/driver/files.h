// Whole-file input and output with every failure reported, never swallowed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plix {

enum class ReadResult { Read, Failed, TooLarge };

// Reads the whole file, byte for byte. Failed when it cannot be opened, is a directory, or
// cannot be read to its end; TooLarge, without reading it all, when it holds more than
// `max_bytes`.
ReadResult read_whole_file(const std::string& path, std::string& out, std::size_t max_bytes);

// Replaces the contents of `path` with `text`, creating it when missing. A regular file is
// written beside and renamed into place, so a failed write leaves the old file whole.
// False when opening, writing, closing or renaming fails.
bool write_whole_file(const std::string& path, std::string_view text);

// Writes all of `text` to a file descriptor, resuming after signals and short writes.
bool write_all(int fd, std::string_view text);

}  // namespace plix
