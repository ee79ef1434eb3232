#include "dispatch/src/main.hpp"

#include "common/log.hpp"

namespace brisvane::dispatch {

void runDispatch(const Options& options) {
    log::infof("[Dispatch] not available yet (port {})", options.port);
}

} // namespace brisvane::dispatch
