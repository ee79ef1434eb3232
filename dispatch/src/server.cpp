#include "dispatch/src/server.hpp"

#include "common/log.hpp"
#include "dispatch/src/authentication.hpp"
#include "dispatch/src/dispatch.hpp"
#include "dispatch/src/hosts.hpp"
#include "dispatch/src/hotfix_fetcher.hpp"
#include "dispatch/src/http_server.hpp"

#include <functional>
#include <new>
#include <string_view>
#include <vector>

namespace brisvane::dispatch {
namespace {

// Every route but the gateway answers at once, and the gateway hands its
// waiting to the fetcher, so a few threads keep every connection moving.
constexpr std::size_t kIoThreads = 4;
constexpr const char* kNotFound = "Not Found";
constexpr const char* kInternalError = "Internal Server Error";
constexpr const char* kPlainText = "text/plain";

using RouteHandler = std::function<Status(const http::Request&, http::Response&)>;

struct Route {
    std::string_view method;
    // Segments written ":name" match any one non-empty segment.
    std::string_view path;
    // Exactly one of the two is set: a route that answers at once, or one
    // that answers later through its reply.
    RouteHandler handler;
    std::function<void(const http::Request&, RouteReply)> deferred;
};

// Paths are compared as sent, without percent-decoding: "/query%5Fdispatch"
// is not "/query_dispatch", and "a%2Fb" is one segment.
bool pathMatches(std::string_view pattern, std::string_view path) {
    if (!pattern.starts_with('/') || !path.starts_with('/')) return false;
    for (;;) {
        pattern.remove_prefix(1);
        path.remove_prefix(1);
        std::size_t p_end = pattern.find('/');
        std::size_t s_end = path.find('/');
        std::string_view want = pattern.substr(0, p_end);
        std::string_view got = path.substr(0, s_end);
        bool same = want.starts_with(':') ? !got.empty() : want == got;
        if (!same) return false;
        if (p_end == std::string_view::npos || s_end == std::string_view::npos)
            return p_end == s_end;
        pattern.remove_prefix(p_end);
        path.remove_prefix(s_end);
    }
}

// The answer of a route that failed with `err`, logged with its request. The
// request line names the URL in the warning; it comes from the client, so it
// is escaped. Out of memory it throws, and the HTTP server answers a bare 500.
http::Response failedAnswer(const http::Request& req, Error err) {
    log::warningf("[Dispatch] {} {} failed: error.{}", log::escaped(req.method),
                  log::escaped(req.target), name(err));
    http::Response res;
    res.status = 500;
    res.content_type = kPlainText;
    res.body = kInternalError;
    return res;
}

// Every method and path that no route takes is not found, HEAD included.
void respond(const std::vector<Route>& routes, http::Request req, http::Server::Reply reply) {
    const Route* route = nullptr;
    for (const auto& r : routes) {
        if (r.method == req.method && pathMatches(r.path, req.path())) {
            route = &r;
            break;
        }
    }
    http::Response res;
    if (route == nullptr) {
        res.status = 404;
        res.setContent(kNotFound, kPlainText);
        return reply(std::move(res));
    }
    Error err = Error::Unexpected;
    try {
        if (route->deferred) {
            auto shared = std::make_shared<const http::Request>(std::move(req));
            route->deferred(*shared, [shared, reply](Status status, http::Response answer) {
                reply(status ? std::move(answer) : failedAnswer(*shared, status.error()));
            });
            return;
        }
        Status status = route->handler(req, res);
        if (status) return reply(std::move(res));
        err = status.error();
    } catch (const std::bad_alloc&) {
        err = Error::OutOfMemory;
    } catch (...) {
        err = Error::Unexpected;
    }
    reply(failedAnswer(req, err));
}

} // namespace

struct Server::Impl {
    Options options;
    // Destroyed in reverse order: the fetcher first, while the connections
    // its pending answers hold can still be closed on the server's context.
    std::unique_ptr<http::Server> http;
    std::vector<Route> routes;
    std::unique_ptr<HotfixFetcher> fetcher;
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    FetchSettings fetch = impl_->options.fetch;
    fetch.hosts = loadOfficialHosts(impl_->options.workdir / kHostsFileName);
    impl_->fetcher =
        std::make_unique<HotfixFetcher>(std::move(fetch), impl_->options.workdir / "hotfix.json");

    HotfixFetcher* fetcher = impl_->fetcher.get();
    impl_->routes = {
        {"GET", "/query_dispatch", onQueryDispatch, {}},
        {"GET",
         "/query_gateway",
         {},
         [fetcher](const http::Request& req, RouteReply reply) {
             onQueryGateway(*fetcher, req, std::move(reply));
         }},
        {"POST", "/account/risky/api/check", authentication::onRiskyApiCheck, {}},
        {"POST", "/:product_name/mdk/shield/api/login", authentication::onShieldLogin, {}},
        {"POST", "/:product_name/mdk/shield/api/verify", authentication::onVerifyLogin, {}},
        {"POST",
         "/:product_name/combo/granter/login/v2/login",
         authentication::onComboTokenReq,
         {}},
    };
    const std::vector<Route>* routes = &impl_->routes;
    impl_->http = std::make_unique<http::Server>(
        [routes](http::Request req, http::Server::Reply reply) {
            respond(*routes, std::move(req), std::move(reply));
        },
        kIoThreads);
}

Server::~Server() {
    stop();
}

Result<std::uint16_t> Server::bind() {
    return impl_->http->bind(impl_->options.bind_address, impl_->options.port);
}

Status Server::serve() {
    return impl_->http->serve();
}

void Server::stop() {
    impl_->http->stop();
}

} // namespace brisvane::dispatch
