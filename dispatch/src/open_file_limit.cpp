/*
 * Reads RLIMIT_NOFILE and, unless the soft limit already equals the hard one, sets the soft limit
 * to the hard one; errno from either call becomes the Error.
 */
#include "dispatch/src/open_file_limit.hpp"

#include <sys/resource.h>

#include <cerrno>

namespace brisvane::dispatch {

Status raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(fromErrno(errno));
    if (limit.rlim_cur == limit.rlim_max) return {};
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return fail(fromErrno(errno));
    return {};
}

} // namespace brisvane::dispatch
