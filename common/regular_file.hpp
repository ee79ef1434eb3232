#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace brisvane::files {

// Every file the servers read comes from the working folder, where anything
// may stand in a file's place. A FIFO or a device opened the usual way blocks
// until a writer comes (so a reader waits for good), and reading one has no
// end; so files are opened without blocking and only a regular file is read.
// A symbolic link to a regular file is followed as usual.

// An open regular file; the descriptor is closed with the object.
class RegularFile {
public:
    RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), status_(other.status_) {
        other.fd_ = -1;
    }
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int fd() const noexcept { return fd_; }
    // The status taken right after opening.
    const struct stat& status() const noexcept { return status_; }

private:
    friend Result<RegularFile> openRegularFile(const std::filesystem::path&, bool);
    RegularFile(int fd, const struct stat& status) : fd_(fd), status_(status) {}

    int fd_ = -1;
    struct stat status_ {};
};

// Opens `path` for reading (and writing when `writable`, which also proves the
// process may write it). A missing file is FileNotFound, a folder IsDir,
// anything else that is not a regular file (a FIFO, a socket, a device)
// NotAFile; other failures carry the operating system's error.
Result<RegularFile> openRegularFile(const std::filesystem::path& path, bool writable = false);

// Reads the file from its current offset to its end. More than `max_size`
// bytes fail with `too_long` before more than that is held in memory, also
// when the file grows while it is read.
Result<std::string> readAll(const RegularFile& file, std::size_t max_size,
                            Error too_long = Error::FileTooBig);

// openRegularFile followed by readAll.
Result<std::string> readRegularFile(const std::filesystem::path& path,
                                    std::size_t max_size = static_cast<std::size_t>(-1),
                                    Error too_long = Error::FileTooBig);

} // namespace brisvane::files
