#include "common/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <utility>

namespace brisvane::files {

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<RegularFile> openRegularFile(const std::filesystem::path& path, bool writable) {
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a
    // writer; it changes nothing for a regular file's reads. O_NOCTTY keeps a
    // terminal device from becoming the process's controlling terminal.
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        switch (errno) {
        case ENOENT: return fail(Error::FileNotFound);
        // A socket in the file's place cannot be opened at all.
        case ENXIO: return fail(Error::NotAFile);
        default: return fail(fromErrno(errno));
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Error e = fromErrno(errno);
        ::close(fd);
        return fail(e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? Error::IsDir : Error::NotAFile);
    }
    return RegularFile(fd, st);
}

Result<std::string> readAll(const RegularFile& file, std::size_t max_size, Error too_long) {
    const auto status_size = static_cast<std::size_t>(std::max<off_t>(file.status().st_size, 0));
    if (status_size > max_size) return fail(too_long);
    // Room for one byte past the cap, which tells a file that is too long.
    const std::size_t hold_limit = max_size < SIZE_MAX ? max_size + 1 : max_size;
    try {
        std::string out;
        // One byte more than the file's size, so that its end is seen in the
        // same call when it has not changed.
        out.resize(std::min(status_size + 1, hold_limit));
        std::size_t got = 0;
        for (;;) {
            if (got == out.size()) {
                if (got > max_size) return fail(too_long);
                out.resize(out.size() < hold_limit / 2 ? out.size() * 2 : hold_limit);
            }
            ssize_t n = ::read(file.fd(), out.data() + got, out.size() - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno == EAGAIN ? Error::WouldBlock : fromErrno(errno));
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got > max_size) return fail(too_long);
        out.resize(got);
        return out;
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t max_size,
                                    Error too_long) {
    auto file = openRegularFile(path);
    if (!file) return fail(file.error());
    return readAll(*file, max_size, too_long);
}

} // namespace brisvane::files
