#pragma once

#include "common/error.hpp"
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

// Resolves a host name to numeric addresses (IPv4 or IPv6 texts) in the
// order the system gives them. Each lookup runs on a thread of its own, so
// one that hangs delays no other fetch; a lookup can outlive the attempt
// that asked for it (its late answer is dropped), so it must own everything
// it uses.
using NameLookup = std::function<Result<std::vector<std::string>>(const std::string& host)>;

// The system's lookup: the hosts file, then the configured name servers.
Result<std::vector<std::string>> systemLookup(const std::string& host);

struct FetchSettings {
    OfficialHosts hosts = defaultOfficialHosts();
    // Bounds one whole attempt: name resolution, connecting, the TLS set-up,
    // the request and the whole answer together; running out of it fails the
    // attempt.
    std::chrono::milliseconds timeout{5000};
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
// the threads that run `ioc`, within the settings' timeout of the start
// (plus the time its last step takes to run): every failure of a step,
// running out of memory included, ends the attempt with a named error. A
// null `tls` fails the attempt with TlsHandshakeFailed before it connects.
// A name lookup still running keeps `ioc` alive until it returns. When the
// call itself throws (out of memory), `done` never runs.
void startHotfixFetch(std::shared_ptr<boost::asio::io_context> ioc, const FetchSettings& settings,
                      std::shared_ptr<const TlsClient> tls, std::string version,
                      std::string dispatch_seed, std::function<void(Result<HotfixInfo>)> done);

// One HTTPS query of the official dispatch server of the version's region,
// waited for on the calling thread, with a trust store read for this call.
Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed);

} // namespace brisvane::dispatch
