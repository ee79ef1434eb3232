/*
 * Loops on write(2), dropping from the view whatever each call took, so a short write resumes at
 * the first unwritten byte until none remain.
 */
#include "common/fd_write.hpp"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace brisvane {

Status writeAll(int fd, std::string_view bytes, ErrnoNaming naming) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(naming(errno));
        }
        if (n == 0) return fail(Error::Unexpected);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace brisvane
