#pragma once

#include "common/error.hpp"
#include "dispatch/src/hosts.hpp"
#include "dispatch/src/hotfix_info.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace brisvane::dispatch {

struct FetchSettings {
    OfficialHosts hosts = defaultOfficialHosts();
    // Bounds one whole attempt: name resolution, connecting, the TLS set-up,
    // the request and the whole answer together; running out of it fails the
    // attempt.
    std::chrono::milliseconds timeout{5000};
};

// Starts one HTTPS query of the official dispatch server of the version's
// region on `ioc` and returns at once; `done` runs once, on one of the
// threads that run `ioc`, within the settings' timeout of the start (plus
// the time a name lookup that the system cannot abandon keeps running).
void startHotfixFetch(boost::asio::io_context& ioc, const FetchSettings& settings,
                      std::string version, std::string dispatch_seed,
                      std::function<void(Result<HotfixInfo>)> done);

// One HTTPS query of the official dispatch server of the version's region,
// waited for on the calling thread.
Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed);

} // namespace brisvane::dispatch
