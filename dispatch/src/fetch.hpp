#pragma once

#include "common/error.hpp"
#include "dispatch/src/hosts.hpp"
#include "dispatch/src/hotfix_info.hpp"

#include <chrono>
#include <string_view>

namespace brisvane::dispatch {

struct FetchSettings {
    OfficialHosts hosts = defaultOfficialHosts();
    // Bounds one whole attempt: name resolution, connecting, the TLS set-up,
    // the request and the whole answer together; running out of it fails the
    // attempt.
    std::chrono::milliseconds timeout{5000};
};

// One HTTPS query of the official dispatch server of the version's region,
// waited for on the calling thread.
Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed);

} // namespace brisvane::dispatch
