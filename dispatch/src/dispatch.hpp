#pragma once

#include "common/error.hpp"
#include "dispatch/src/http.hpp"

#include <functional>

namespace brisvane::dispatch {

class HotfixFetcher;

// How a route that answers later hands its outcome back: an error becomes
// the 500 answer.
using RouteReply = std::function<void(Status, http::Response)>;

Status onQueryDispatch(const http::Request& req, http::Response& res);
// Returns at once; the addresses come from `fetcher` (the server instance's),
// and the answer goes through `reply`, from a fetcher thread.
void onQueryGateway(HotfixFetcher& fetcher, const http::Request& req, RouteReply reply);

} // namespace brisvane::dispatch
