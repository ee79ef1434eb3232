#include "dispatch/src/http_server.hpp"

#include "common/log.hpp"
#include "dispatch/src/run_loop.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace brisvane::dispatch::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// How long a kept-alive connection may stay silent before the next request
// has arrived whole, and how long the rest of a request or the writing of an
// answer may take.
constexpr auto kIdleTimeout = std::chrono::seconds(5);
constexpr auto kIoTimeout = std::chrono::seconds(5);
// A failing accept (out of descriptors, for one) usually fails again at once.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);

Error toError(const beast::error_code& ec) {
    if (ec.category() == boost::system::system_category()) return fromErrno(ec.value());
    return Error::Unexpected;
}

// One client connection; every step runs on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const Server::Handler& handler)
        : stream_(std::move(socket)), handler_(handler) {}

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

private:
    void readHeader() {
        parser_.emplace();
        stream_.expires_after(kIdleTimeout);
        bhttp::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec) return onReadError(ec);
        const auto& head = parser_->get();
        if (!parser_->is_done() && beast::iequals(head[bhttp::field::expect], "100-continue")) {
            auto go_on = std::make_shared<bhttp::response<bhttp::empty_body>>(
                bhttp::status::continue_, head.version());
            stream_.expires_after(kIoTimeout);
            bhttp::async_write(
                stream_, *go_on,
                [self = shared_from_this(), go_on](beast::error_code ec, std::size_t) {
                    if (ec) return self->close();
                    self->readBody();
                });
            return;
        }
        readBody();
    }

    void readBody() {
        stream_.expires_after(kIoTimeout);
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->onReadError(ec);
                              self->answer();
                          });
    }

    void onReadError(beast::error_code ec) {
        // A client that leaves between requests or in the middle of one, or
        // a time-out: nothing to answer.
        if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
            ec.category() != bhttp::make_error_code(bhttp::error::bad_target).category())
            return close();
        // A request that breaks the syntax: the connection cannot be trusted
        // to be in step any more.
        Response bad;
        bad.status = 400;
        send(std::move(bad), 11, /*keep_alive=*/false, /*head_only=*/false);
    }

    void answer() {
        auto req = parser_->release();
        version_ = req.version();
        keep_alive_ = req.keep_alive();
        head_only_ = req.method() == bhttp::verb::head;
        Request request{std::string(req.method_string()), std::string(req.target()),
                        std::move(req.body())};
        // The answer may come from another thread, long after; it is sent
        // from the connection's strand. Nothing is read meanwhile, so no
        // time-out runs while the handler works.
        Server::Reply reply = [self = shared_from_this()](Response response) {
            net::post(self->stream_.get_executor(),
                      [self, response = std::move(response)]() mutable {
                          self->send(std::move(response), self->version_, self->keep_alive_,
                                     self->head_only_);
                      });
        };
        try {
            handler_(std::move(request), std::move(reply));
        } catch (...) {
            Response failed;
            failed.status = 500;
            send(std::move(failed), version_, keep_alive_, head_only_);
        }
    }

    void send(Response response, unsigned version, bool keep_alive, bool head_only) {
        res_.emplace(static_cast<bhttp::status>(response.status), version);
        if (response.content_type) res_->set(bhttp::field::content_type, *response.content_type);
        res_->body() = std::move(response.body);
        res_->keep_alive(keep_alive);
        res_->prepare_payload();
        serializer_.emplace(*res_);
        stream_.expires_after(kIoTimeout);
        auto done = [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
            if (ec || !keep_alive) return self->close();
            self->readHeader();
        };
        // An answer to HEAD carries the headers of the answer without its body.
        if (head_only)
            bhttp::async_write_header(stream_, *serializer_, std::move(done));
        else
            bhttp::async_write(stream_, *serializer_, std::move(done));
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    const Server::Handler& handler_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::optional<bhttp::response<bhttp::string_body>> res_;
    std::optional<bhttp::response_serializer<bhttp::string_body>> serializer_;
    // Of the request being answered.
    unsigned version_ = 11;
    bool keep_alive_ = false;
    bool head_only_ = false;
};

} // namespace

struct Server::Impl {
    Handler handler;
    std::size_t threads;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    net::steady_timer retry{ioc};

    Impl(Handler h, std::size_t n)
        : handler(std::move(h)), threads(n == 0 ? 1 : n), ioc(static_cast<int>(threads)) {}

    void accept() {
        acceptor.async_accept(
            net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
                if (ec == net::error::operation_aborted) return;
                if (ec) {
                    retry.expires_after(kAcceptRetryPause);
                    retry.async_wait([this](beast::error_code wait_ec) {
                        if (!wait_ec) accept();
                    });
                    return;
                }
                // Every answer leaves at once: with Nagle's algorithm on, a
                // write that follows another on a kept-alive connection waits
                // for the client's delayed acknowledgement of the one before.
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                try {
                    std::make_shared<Connection>(std::move(socket), handler)->start();
                } catch (const std::bad_alloc&) {
                    // The connection closes with its socket; serving goes on.
                    log::warning("[Dispatch] a connection was dropped: error.OutOfMemory");
                }
                accept();
            });
    }

    // A step that throws (only out of memory can) loses its connection, not
    // the thread.
    void run() { runReportingThrows(ioc, "HTTP"); }
};

Server::Server(Handler handler, std::size_t threads)
    : impl_(std::make_unique<Impl>(std::move(handler), threads)) {}

Server::~Server() {
    stop();
}

Result<std::uint16_t> Server::bind(const std::string& address, std::uint16_t port) {
    auto& acceptor = impl_->acceptor;
    beast::error_code ec;
    auto ip = net::ip::make_address(address, ec);
    if (ec) return fail(Error::AddressNotAvailable);
    tcp::endpoint endpoint{ip, port};
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return fail(toError(ec));
    // Address reuse only: a restart never waits for old connections, and a
    // second listener on a taken port fails rather than sharing it.
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    tcp::endpoint bound;
    if (!ec) bound = acceptor.local_endpoint(ec);
    if (ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return fail(toError(ec));
    }
    return bound.port();
}

Status Server::serve() {
    auto& impl = *impl_;
    if (!impl.acceptor.is_open()) return fail(Error::SocketNotConnected);
    impl.accept();
    std::vector<std::thread> pool;
    Status result;
    try {
        pool.reserve(impl.threads - 1);
        for (std::size_t i = 1; i < impl.threads; ++i)
            pool.emplace_back([&impl] { impl.run(); });
    } catch (const std::bad_alloc&) {
        result = fail(Error::OutOfMemory);
    } catch (const std::system_error&) {
        result = fail(Error::ThreadQuotaExceeded);
    }
    if (result)
        impl.run();
    else
        impl.ioc.stop();
    for (auto& t : pool)
        t.join();
    beast::error_code ignored;
    impl.acceptor.close(ignored);
    return result;
}

void Server::stop() {
    impl_->ioc.stop();
}

} // namespace brisvane::dispatch::http
