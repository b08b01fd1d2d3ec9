#include "driver/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#if __has_include(<sys/sendfile.h>)
#include <sys/sendfile.h>
#define PLIX_HAS_SENDFILE 1
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lexer/token_memory.h"

namespace plix {

bool read_file_part(int from, std::size_t offset, std::size_t size, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(from, out.data() + start + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.resize(start + done);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

SpillFile::SpillFile(SpillFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
    other.path_.clear();
}

SpillFile& SpillFile::operator=(SpillFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

SpillFile::~SpillFile() { discard(); }

void SpillFile::discard() {
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

SpillFile SpillFile::create() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] != '/') folder = "/tmp";
    SpillFile file;
    // Only the process can reach it: it is made without a name, or its name is removed at once,
    // and it goes when the descriptor closes.
    file.fd_ = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file.fd_ >= 0) return file;
    std::string path = std::string(folder) + "/.plix-spill-XXXXXX";
    file.fd_ = mkostemp(path.data(), O_CLOEXEC);
    if (file.fd_ >= 0) unlink(path.c_str());
    return file;
}

std::size_t SpillFile::size() const {
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0) return 0;
    return static_cast<std::size_t>(info.st_size);
}

bool copy_file_part(int from, std::size_t offset, std::size_t size, int to) {
    const std::size_t end = offset + size;
    auto at = static_cast<off_t>(offset);
#ifdef PLIX_HAS_SENDFILE
    while (static_cast<std::size_t>(at) < end) {
        const ssize_t n = sendfile(to, from, &at, end - static_cast<std::size_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && at == static_cast<off_t>(offset) && (errno == EINVAL || errno == ENOSYS)) break;  // copied through memory
        if (n <= 0) return false;
    }
#endif
    std::string chunk;
    while (static_cast<std::size_t>(at) < end) {
        chunk.clear();
        const std::size_t part = std::min<std::size_t>(end - static_cast<std::size_t>(at), std::size_t{1} << 20);
        if (!read_file_part(from, static_cast<std::size_t>(at), part, chunk) || !write_all(to, chunk)) return false;
        at += static_cast<off_t>(part);
    }
    return true;
}

ReadResult read_whole_file(const std::string& path, InputBytes& out, std::size_t max_bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ReadResult::Failed;
    const ReadResult result = read_whole_stream(fd, out, max_bytes);
    close(fd);
    return result;
}

ReadResult read_whole_stream(int fd, InputBytes& out, std::size_t max_bytes) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return ReadResult::Failed;
    out = InputBytes();
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > max_bytes) return ReadResult::TooLarge;
    // A regular file is read in one call where it fits (the byte past its size shows that it
    // ended); pipes and devices grow the buffer. The room is left as allocated: the read
    // writes every byte that is kept.
    std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 65536;
    std::unique_ptr<char[]> room(new char[capacity + 1]);
    advise_huge_pages(room.get(), capacity + 1);
    if (info.st_size > 0) populate_pages(room.get(), capacity + 1);
    std::size_t used = 0;
    for (;;) {
        if (used > max_bytes) return ReadResult::TooLarge;
        if (used == capacity) {
            std::unique_ptr<char[]> larger(new char[capacity * 2 + 1]);
            std::memcpy(larger.get(), room.get(), used);
            room = std::move(larger);
            capacity *= 2;
        }
        const ssize_t n = read(fd, room.get() + used, capacity - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Failed;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    room[used] = '\0';
    out.data = std::move(room);
    out.size = used;
    return ReadResult::Read;
}

namespace {

using FileWriter = std::function<bool(int fd)>;

// Writes straight into `path`, created or truncated.
bool write_in_place(const std::string& path, const FileWriter& write_to) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = write_to(fd);
    const bool closed = close(fd) == 0;
    return written && closed;
}

// The folder that holds `path`, for a temporary file beside it.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The mkostemp pattern of a temporary file beside `path`, to be renamed over it.
std::string temporary_beside(const std::string& path) { return folder_of(path) + "/.plix-out-XXXXXX"; }

// Writes a temporary file beside `path` and renames it into place, so a failure part-way
// (a full disk) leaves any existing file as it was. `mode` is given to the new file.
// Returns 1 on success, 0 on a failure that has been cleaned up, -1 when no temporary
// file could be made at all (a folder we may not write into).
int write_by_rename(const std::string& path, const FileWriter& write_to, mode_t mode) {
    std::string temp = temporary_beside(path);
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    const bool written = write_to(fd) && fchmod(fd, mode) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed && rename(temp.c_str(), path.c_str()) == 0) return 1;
    unlink(temp.c_str());
    return 0;
}

mode_t creation_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// How the file at a path is replaced. Devices, pipes and symbolic links are written in
// place: replacing them would change what the path is. A regular file we may not write
// stays untouched. Otherwise a new file, with the old one's mode or the mode a new file
// gets, is renamed over it.
struct Replacement {
    enum class Way { Rename, InPlace, Refused } way = Way::Rename;
    mode_t mode = 0;  // for Rename
};

Replacement replacement_of(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return {Replacement::Way::Rename, creation_mode()};
    if (!S_ISREG(info.st_mode)) return {Replacement::Way::InPlace, 0};
    if (access(path.c_str(), W_OK) != 0) return {Replacement::Way::Refused, 0};
    return {Replacement::Way::Rename, static_cast<mode_t>(info.st_mode & 07777)};
}

}  // namespace

bool replaced_by_rename(const std::string& path) {
    return replacement_of(path).way != Replacement::Way::InPlace;
}

bool write_file_from(const std::string& path, const FileWriter& write_to) {
    const Replacement how = replacement_of(path);
    if (how.way == Replacement::Way::InPlace) return write_in_place(path, write_to);
    if (how.way == Replacement::Way::Refused) return false;
    const int renamed = write_by_rename(path, write_to, how.mode);
    if (renamed >= 0) return renamed == 1;
    return write_in_place(path, write_to);
}

SpillFile SpillFile::create_beside(const std::string& path) {
    SpillFile file;
    file.path_ = temporary_beside(path);
    file.fd_ = mkostemp(file.path_.data(), O_CLOEXEC);
    if (file.fd_ < 0) file.path_.clear();
    return file;
}

bool SpillFile::replace(const std::string& path) {
    if (fd_ < 0 || path_.empty()) return false;
    const Replacement how = replacement_of(path);
    if (how.way != Replacement::Way::Rename) return false;
    // Closing a copy of the descriptor reports a failed write as closing the file would (a
    // network file system writes on close), while the file stays open to be copied from.
    const int copy = dup(fd_);
    if (copy < 0 || close(copy) != 0 || fchmod(fd_, how.mode) != 0) return false;
    if (rename(path_.c_str(), path.c_str()) != 0) return false;
    path_.clear();
    return true;
}

}  // namespace plix
