#include "common/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace brisvane::files {
namespace {

Error lastError() {
    return errno == ENOENT ? Error::FileNotFound : fromErrno(errno);
}

Status writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(lastError());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::filesystem::path temporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = target;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return temp;
}

} // namespace

Status replaceFile(const std::filesystem::path& target, std::string_view bytes,
                   std::optional<mode_t> mode) {
    std::filesystem::path temp = temporaryName(target);
    // O_EXCL: a name left behind by a crashed run is never written through.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(lastError());
    Status written = {};
    if (mode && ::fchmod(fd, *mode & 07777) != 0) written = fail(lastError());
    if (written) written = writeAll(fd, bytes);
    if (written && ::fsync(fd) != 0) written = fail(lastError());
    if (::close(fd) != 0 && written) written = fail(lastError());
    if (written && std::rename(temp.c_str(), target.c_str()) != 0) written = fail(lastError());
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // Make the rename itself durable; a folder that cannot be synced still
    // holds a complete file.
    int dir = ::open(target.has_parent_path() ? target.parent_path().c_str() : ".",
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Status makeFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    if (errno == EEXIST) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return fail(Error::NotDir);
    }
    return fail(lastError());
}

} // namespace brisvane::files
