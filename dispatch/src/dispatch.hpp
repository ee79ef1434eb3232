#pragma once

#include "common/error.hpp"
#include "dispatch/src/hotfix_info.hpp"
#include "dispatch/src/http.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brisvane::dispatch {

// The official dispatch hosts, one per client-version prefix, in the order
// "CNPROD", "CNBETA", "OSPROD", "OSBETA". A host may carry ":port".
using OfficialHosts = std::array<std::string, 4>;

// Placeholders under a reserved domain: a user who wants hotfix addresses
// fetched names the real hosts in the hosts file of the working folder.
OfficialHosts defaultOfficialHosts();

// Name of the optional hosts file in the working folder: a JSON object whose
// members "CNPROD", "CNBETA", "OSPROD" and "OSBETA" (each optional) are host
// names, optionally with ":port".
inline constexpr std::string_view kHostsFileName = "dispatch_hosts.json";

// Reads the hosts file; a missing file gives the defaults, a malformed one
// the defaults and a warning.
OfficialHosts loadOfficialHosts(const std::filesystem::path& file);

struct FetchSettings {
    OfficialHosts hosts = defaultOfficialHosts();
    // Bounds one whole attempt: name resolution, connecting, the TLS set-up,
    // the request and the whole answer together; running out of it fails the
    // attempt.
    std::chrono::milliseconds timeout{5000};
};

class HotfixFetcher;

// What the gateway route needs of its server instance.
struct GatewayContext {
    std::filesystem::path hotfix_file;
    FetchSettings fetch;
    // Runs the route's cache work and fetches off the I/O threads; owned by
    // the server instance.
    HotfixFetcher* fetcher = nullptr;
};

// How a route that answers later hands its outcome back: an error becomes
// the 500 answer.
using RouteReply = std::function<void(Status, http::Response)>;

Status onQueryDispatch(const http::Request& req, http::Response& res);
// Returns at once; the answer goes through `reply`, from a fetcher thread.
void onQueryGateway(const GatewayContext& ctx, const http::Request& req, RouteReply reply);

// One HTTPS query of the official dispatch server of the version's region,
// waited for on the calling thread.
Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed);

} // namespace brisvane::dispatch
