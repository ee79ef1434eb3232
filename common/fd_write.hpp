#pragma once

#include "common/error.hpp"

#include <string_view>

namespace brisvane {

// How a failed write's errno is named; a caller whose errors other code
// already names its own way (the console's) passes its own.
using ErrnoNaming = Error (*)(int err);

// Writes every byte of `bytes` to `fd`, however many calls that takes, and
// returns once all are written or the first error. An interrupted call is
// retried. A call that writes nothing fails with Unexpected instead of being
// tried again, since nothing tells it the next one would do better. A failed
// call's errno is named by `naming`. On failure some leading part of `bytes`
// may already have been written. A blocking descriptor is assumed: on a
// non-blocking one a full buffer ends the write with EAGAIN's name.
Status writeAll(int fd, std::string_view bytes, ErrnoNaming naming = fromErrno);

} // namespace brisvane
