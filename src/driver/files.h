// Whole-file input and output with every failure reported, never swallowed.
#pragma once

#include <string>
#include <string_view>

namespace plix {

// Reads the whole file, byte for byte. False when it cannot be opened, is a directory,
// or cannot be read to its end.
bool read_whole_file(const std::string& path, std::string& out);

// Creates or truncates `path` and writes `text`; false when opening, writing or closing fails.
bool write_whole_file(const std::string& path, std::string_view text);

// Writes all of `text` to a file descriptor, resuming after signals and short writes.
bool write_all(int fd, std::string_view text);

}  // namespace plix
