/*
 * Builds the dispatch service on cpp-httplib: the constructor fills the gateway context, sets the
 * handler pool, socket options, error, exception and routing hooks, and registers the routes.
 * bind() must succeed before serve(), and stop() may come from another thread. Route wrappers turn
 * a failed Status into a bare 500 that the error handler fills with plain text, and an empty
 * Content-Type set after routing marks answers whose header is removed before sending.
 */
#include "dispatch/src/main.hpp"

#include "common/log.hpp"
#include "dispatch/src/authentication.hpp"
#include "dispatch/src/dispatch.hpp"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>
#include <thread>

namespace brisvane::dispatch {
namespace {

// Worker count of each handler pool the server asks for.
constexpr std::size_t kHandlerThreads = 32;
constexpr const char* kNotFound = "Not Found";
constexpr const char* kInternalError = "Internal Server Error";

// The request line's target names the URL in warnings; it comes from the
// client, so it is escaped.
std::string describe(const httplib::Request& req) {
    // An empty target falls back to the path.
    return log::escape(req.method + " " + (req.target.empty() ? req.path : req.target));
}

// Marks a response whose handler chose no content type; the post-routing
// hook removes the mark (and with it the header) after the server would
// otherwise have filled in a default.
constexpr const char* kContentType = "Content-Type";

// Wraps a Status-returning handler: on failure it logs, sets 500 and clears the body so the error
// handler writes the plain-text message; on success without a chosen type it adds the empty
// Content-Type mark.
template <typename F> httplib::Server::Handler route(F handler) {
    return [handler](const httplib::Request& req, httplib::Response& res) {
        Status status = handler(req, res);
        if (!status) {
            log::warningf("[Dispatch] {} failed: error.{}", describe(req), name(status.error()));
            res.status = 500;
            res.body.clear();
            return;
        }
        if (!res.has_header(kContentType)) res.set_header(kContentType, "");
    };
}

} // namespace

struct Server::Impl {
    Options options;
    GatewayContext gateway;
    httplib::Server http;
    // Set only by a successful bind(); serve() refuses to run without it.
    bool bound = false;
    // These two flags let stop(), from another thread, either keep serve() from listening or wait
    // until the accept loop is running.
    std::atomic<bool> serving{false};
    std::atomic<bool> stop_requested{false};
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->gateway.hotfix_file = impl_->options.workdir / "hotfix.json";
    impl_->gateway.fetch.hosts = loadOfficialHosts(impl_->options.workdir / kHostsFileName);
    impl_->gateway.fetch.timeout = impl_->options.fetch_timeout;

    auto& http = impl_->http;
    // Each task queue the server creates is a pool of kHandlerThreads workers.
    http.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
    // Address reuse only: a second listener on a taken port must fail, not
    // share it.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // 404 and 500 get a plain-text body; any other status keeps what the handler set.
            if (res.status == 404) {
                res.set_content(kNotFound, "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (res.status == 500) {
                res.set_content(kInternalError, "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }));
    http.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            // Only out of memory is named; every other exception is reported as Unexpected.
            Error err = Error::Unexpected;
            try {
                std::rethrow_exception(ep);
            } catch (const std::bad_alloc&) {
                err = Error::OutOfMemory;
            } catch (...) {
            }
            log::warningf("[Dispatch] {} failed: error.{}", describe(req), name(err));
            res.status = 500;
            // Headers are cleared as well, so nothing a handler set before throwing goes out with
            // the 500.
            res.headers.clear();
            res.body.clear();
        });
    // The server would answer HEAD through the GET routes; every method
    // other than a route's own is not found.
    http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Every method other than HEAD goes on to routing.
        if (req.method != "HEAD") return httplib::Server::HandlerResponse::Unhandled;
        res.status = 404;
        return httplib::Server::HandlerResponse::Handled;
    });
    http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        auto it = res.headers.find(kContentType);
        // Only the empty mark is dropped; a type a handler chose stays.
        if (it != res.headers.end() && it->second.empty()) res.headers.erase(it);
    });

    // impl_ owns both the context and the HTTP server, so this pointer stays valid for as long as
    // a route can run.
    const GatewayContext* gateway = &impl_->gateway;
    http.Get("/query_dispatch", route(onQueryDispatch));
    http.Get("/query_gateway",
             route([gateway](const httplib::Request& req, httplib::Response& res) {
                 return onQueryGateway(*gateway, req, res);
             }));
    http.Post("/account/risky/api/check", route(authentication::onRiskyApiCheck));
    // The first segment is a regex of any non-slash characters, standing for the product name.
    http.Post("/[^/]+/mdk/shield/api/login", route(authentication::onShieldLogin));
    http.Post("/[^/]+/mdk/shield/api/verify", route(authentication::onVerifyLogin));
    http.Post("/[^/]+/combo/granter/login/v2/login", route(authentication::onComboTokenReq));
}

Server::~Server() {
    stop();
}

Result<std::uint16_t> Server::bind() {
    auto& http = impl_->http;
    const auto& opts = impl_->options;
    // Cleared so a failure the library reports without setting errno becomes Unexpected instead of
    // a leftover code.
    errno = 0;
    int port = opts.port;
    bool ok;
    // Port 0 asks the system for any free port; bind_to_any_port returns it, or a non-positive
    // value on failure.
    if (opts.port == 0) {
        port = http.bind_to_any_port(opts.bind_address);
        ok = port > 0;
    } else {
        ok = http.bind_to_port(opts.bind_address, opts.port);
    }
    if (!ok) {
        int err = errno;
        return fail(err == 0 ? Error::Unexpected : fromErrno(err));
    }
    impl_->bound = true;
    // Either the configured port or, for 0, the one the system chose.
    return static_cast<std::uint16_t>(port);
}

Status Server::serve() {
    if (!impl_->bound) return fail(Error::SocketNotConnected);
    // serving goes up before stop_requested is read, so a stop() that sees serving waits for the
    // loop, and one whose flag is already set keeps serve() from listening at all.
    impl_->serving = true;
    if (impl_->stop_requested) return {};
    bool ok = impl_->http.listen_after_bind();
    // Lowered once listening ends, so a later stop() no longer waits.
    impl_->serving = false;
    if (!ok) return fail(Error::Unexpected);
    return {};
}

void Server::stop() {
    impl_->stop_requested = true;
    // The server only accepts a stop once its accept loop runs.
    while (impl_->serving && !impl_->http.is_running())
        std::this_thread::yield();
    impl_->http.stop();
}

void runDispatch(const Options& options) {
    Status result;
    try {
        Server server(options);
        log::infof("Dispatch is listening at localhost:{}", options.port);
        // A failed bind becomes the result and serve() never runs.
        auto port = server.bind();
        result = port ? server.serve() : Status(fail(port.error()));
    } catch (const std::bad_alloc&) {
        result = fail(Error::OutOfMemory);
    } catch (...) {
        result = fail(Error::Unexpected);
    }
    if (result)
        log::info("\x1b[36m[Dispatch]\x1b[0m stopped gracefully");
    else
        log::errorf("\x1b[36m[Dispatch]\x1b[0m exited with error: {}", name(result.error()));
}

} // namespace brisvane::dispatch
