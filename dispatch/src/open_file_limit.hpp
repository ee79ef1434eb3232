#pragma once

#include "common/error.hpp"

namespace brisvane::dispatch {

// Raises the soft limit on open files to the hard one.
Status raiseOpenFileLimit();

} // namespace brisvane::dispatch
