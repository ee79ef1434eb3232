#pragma once

#include "dispatch/src/server.hpp"

namespace brisvane::dispatch {

// The dispatch thread's entry: logs the listening line, runs the service
// until it stops and logs how it ended. Never throws.
void runDispatch(const Options& options);

} // namespace brisvane::dispatch
