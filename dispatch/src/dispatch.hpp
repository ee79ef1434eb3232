#pragma once

#include "common/error.hpp"
#include "dispatch/src/fetch.hpp"
#include "dispatch/src/http.hpp"

#include <filesystem>
#include <functional>

namespace brisvane::dispatch {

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

} // namespace brisvane::dispatch
