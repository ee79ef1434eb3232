#pragma once

#include "common/error.hpp"
#include "dispatch/src/host_lookups.hpp"
#include "dispatch/src/hosts.hpp"
#include "dispatch/src/hotfix_info.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
} // namespace boost::asio

namespace brisvane::dispatch {

struct FetchSettings {
    OfficialHosts hosts = defaultOfficialHosts();
    // Bounds one whole attempt: name resolution, connecting, the TLS set-up,
    // the request and the whole answer together; running out of it fails the
    // attempt. A lookup of a name under way for longer is taken for stuck:
    // an attempt that needs the name then starts a fresh one (HostLookups).
    std::chrono::milliseconds timeout{5000};
    // Each attempt's lookup goes through HostLookups, which runs it on a
    // thread of its own and shares it with the other attempts for the name.
    NameLookup lookup = systemLookup;
};

// What every attempt's TLS set-up shares: TLS 1.2 or later and the system's
// trust store (or the file SSL_CERT_FILE names), read once, when it is
// loaded. Once loaded it is only read, so attempts on any thread share it.
class TlsClient {
public:
    // Reads the trust store; TlsHandshakeFailed when it cannot be used.
    static Result<std::shared_ptr<const TlsClient>> load();

    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Valid as long as this object.
    boost::asio::ssl::context& context() const;

private:
    TlsClient();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Starts one HTTPS query of the official dispatch server of the version's
// region on `ioc` and returns at once. `done` runs exactly once, on one of
// the threads that run `ioc`, by `deadline` (plus the time its last step
// takes to run): every failure of a step, running out of memory included,
// ends the attempt with a named error. A null `tls` fails the attempt with
// TlsHandshakeFailed before it connects. The host's name is looked up
// through `lookups`, which must live while `ioc` runs and go before `ioc`
// does (until then a late lookup may post to `ioc`). Nothing of the
// attempt keeps `ioc` alive: when `ioc` is stopped and destroyed first, the
// attempt goes with it, its connection closed and `done` never run; so it
// does when the call itself throws (out of memory).
void startHotfixFetch(boost::asio::io_context& ioc, HostLookups& lookups,
                      const FetchSettings& settings, std::shared_ptr<const TlsClient> tls,
                      std::string version, std::string dispatch_seed,
                      std::chrono::steady_clock::time_point deadline,
                      std::function<void(Result<HotfixInfo>)> done);

// One HTTPS query of the official dispatch server of the version's region,
// waited for on the calling thread, with a trust store read for this call.
// The service fetches through HotfixFetcher; this is for tests of one
// attempt on the wire.
Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed);

} // namespace brisvane::dispatch
