#pragma once

#include "common/error.hpp"
#include "dispatch/src/hotfix_info.hpp"
#include "dispatch/src/http.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

struct ssl_st;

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
    // Bounds each of name resolution, connecting, the TLS set-up and every
    // single write or read; running out of it fails the attempt.
    std::chrono::milliseconds timeout{5000};
};

// What the gateway route needs of its server instance.
struct GatewayContext {
    std::filesystem::path hotfix_file;
    FetchSettings fetch;
};

Status onQueryDispatch(const http::Request& req, http::Response& res);
Status onQueryGateway(const GatewayContext& ctx, const http::Request& req, http::Response& res);

// One HTTPS query of the official dispatch server of the version's region.
Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed);

// Reads a whole HTTP response from an established TLS stream: until the
// Content-Length is satisfied, the peer has closed the stream (ten empty reads
// in a row) or 1000 reads have been made.
Result<std::string> readAllTlsData(ssl_st* ssl);

// Joins the data of a body in chunked transfer coding; a malformed or cut
// body gives what was decoded up to that point.
Result<std::string> dechunkHttpBody(std::string_view body);

} // namespace brisvane::dispatch
