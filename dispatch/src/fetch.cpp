#include "dispatch/src/fetch.hpp"

#include "common/base64.hpp"
#include "dispatch/src/answer_reader.hpp"
#include "protocol/dispatch.pb.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace brisvane::dispatch {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

constexpr std::string_view kFixedQuery =
    "&language_type=1&platform_type=2&channel_id=1&sub_channel_id=1&is_need_url=1&account_type=1";
// Only the unreserved characters pass unchanged, so a version or seed can
// never add parameters to or split the outbound request.
void appendPercentEncoded(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
}

struct Url {
    std::string host;
    std::uint16_t port = 443;
    std::string target;
};

bool isHostChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Splits "https://host[:port]/path?query". The host is a setting, so it is
// checked to be a plain name, an IPv4 address or a bracketed IPv6 address.
Result<Url> parseUrl(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (!url.starts_with(kScheme)) return fail(Error::InvalidUrl);
    url.remove_prefix(kScheme.size());
    std::size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    Url out;
    out.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail(Error::InvalidUrl);
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return fail(Error::InvalidUrl);
            port = rest.substr(1);
            has_port = true;
        }
        for (char c : host)
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
                return fail(Error::InvalidUrl);
    } else {
        std::size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            has_port = true;
        }
        for (char c : host)
            if (!isHostChar(c)) return fail(Error::InvalidUrl);
    }
    if (host.empty()) return fail(Error::NoHost);
    if (has_port) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 ||
            value > 65535)
            return fail(Error::InvalidUrl);
        out.port = static_cast<std::uint16_t>(value);
    }
    out.host = std::string(host);
    return out;
}

bool isIpLiteral(const std::string& host) {
    in6_addr a6{};
    in_addr a4{};
    return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

Result<HotfixInfo> hotfixFromBody(std::string_view body) {
    auto bytes = base64::decode(body);
    if (!bytes) return fail(bytes.error());
    auto gate = proto::decode<proto::GateServer>(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!gate) return fail(Error::ProtobufDecodeError);
    HotfixInfo info{std::move(gate->asset_bundle_url), std::move(gate->ex_resource_url),
                    std::move(gate->lua_url), std::move(gate->ifix_url)};
    if (info.asset_bundle_url.empty() || info.ex_resource_url.empty() || info.lua_url.empty())
        return fail(Error::EmptyUrls);
    return info;
}

// What the request is built from: the parsed URL of the query (the host and
// port to connect to, and the request target with its encoded values) and
// the Host header's text, the host setting as written. Made before any
// network activity, so that a bad setting fails at once.
struct Prepared {
    Url url;
    std::string host_header;
};

Result<Prepared> prepare(const FetchSettings& settings, std::string_view version,
                         std::string_view dispatch_seed) {
    const std::string* host_setting = nullptr;
    for (std::size_t i = 0; i < kVersionPrefixes.size(); ++i)
        if (version.starts_with(kVersionPrefixes[i])) host_setting = &settings.hosts[i];
    if (host_setting == nullptr) return fail(Error::UnknownVersion);
    try {
        std::string url = "https://" + *host_setting + "/query_gateway?version=";
        appendPercentEncoded(url, version);
        url += "&dispatch_seed=";
        appendPercentEncoded(url, dispatch_seed);
        url += kFixedQuery;
        auto parsed = parseUrl(url);
        if (!parsed) return fail(parsed.error());
        return Prepared{std::move(*parsed), *host_setting};
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

Error ioError(const boost::system::error_code& ec) {
    if (ec == net::error::operation_aborted) return Error::ConnectionTimedOut;
    if (ec.category() == boost::system::system_category()) return fromErrno(ec.value());
    if (ec == net::error::eof || ec == ssl::error::stream_truncated)
        return Error::ConnectionResetByPeer;
    return Error::InputOutput;
}

// One attempt: look the host up, connect to its first address, TLS, one
// request, one answer, all under a single deadline. Every step runs on the
// attempt's strand, and a step that throws ends the attempt with a named
// error; `finish` runs once, closes the connection and answers.
class Attempt : public std::enable_shared_from_this<Attempt> {
public:
    using Done = std::function<void(Result<HotfixInfo>)>;

    Attempt(net::io_context& ioc, HostLookups& lookups, Prepared prepared,
            std::chrono::steady_clock::time_point deadline, std::shared_ptr<const TlsClient> tls,
            Done done)
        : strand_(net::make_strand(ioc)), deadline_(strand_), socket_(strand_), lookups_(lookups),
          prepared_(std::move(prepared)), deadline_at_(deadline), tls_(std::move(tls)),
          done_(std::move(done)) {}

    // Runs the attempt's first step on its strand.
    void start();

private:
    // Wraps a step so that whatever it throws ends the attempt instead of
    // leaving the thread that runs it.
    template <typename F> auto step(F f) {
        return [self = shared_from_this(), f = std::move(f)](auto&&... args) mutable {
            if (self->finished_) return;
            try {
                f(*self, std::forward<decltype(args)>(args)...);
            } catch (const std::bad_alloc&) {
                self->finish(fail(Error::OutOfMemory));
            } catch (...) {
                self->finish(fail(Error::Unexpected));
            }
        };
    }

    void begin() {
        deadline_.expires_at(deadline_at_);
        deadline_.async_wait(step([](Attempt& a, boost::system::error_code ec) {
            if (!ec) a.onDeadline();
        }));
        if (!tls_) return finish(fail(Error::TlsHandshakeFailed));
        const std::string& host = prepared_.url.host;
        if (isIpLiteral(host)) return connect(host);
        lookUp(host);
    }

    // The lookup's outcome comes back on the attempt's strand, unless the
    // attempt has ended by then: only a weak pointer waits for it.
    void lookUp(const std::string& host) {
        lookups_.find(host, [weak = weak_from_this()](const HostLookups::Found& found) {
            auto self = weak.lock();
            if (!self) return;
            net::post(self->strand_,
                      self->step([found](Attempt& a) mutable { a.onLookup(std::move(found)); }));
        });
    }

    void onLookup(Result<std::vector<std::string>> found) {
        if (!found) return finish(fail(found.error()));
        if (found->empty()) return finish(fail(Error::NoAddressFound));
        connect(found->front());
    }

    void connect(const std::string& address) {
        boost::system::error_code ec;
        auto ip = net::ip::make_address(address, ec);
        if (ec) return finish(fail(Error::NoAddressFound));
        socket_.async_connect(tcp::endpoint(ip, prepared_.url.port),
                              step([](Attempt& a, boost::system::error_code ec) {
                                  if (ec) return a.finish(fail(ioError(ec)));
                                  if (auto st = a.setUpTls(); !st)
                                      return a.finish(fail(st.error()));
                                  a.handshake();
                              }));
    }

    // Made once connected: an attempt that never connects costs no TLS
    // state.
    Status setUpTls() {
        stream_.emplace(socket_, tls_->context());
        SSL* ssl = stream_->native_handle();
        const std::string& host = prepared_.url.host;
        bool ok;
        if (isIpLiteral(host)) {
            // Server names are for DNS names only; an address is checked
            // against the certificate's IP entries.
            ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
        } else {
            SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            ok = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                 SSL_set1_host(ssl, host.c_str()) == 1;
        }
        if (!ok) {
            ERR_clear_error();
            return fail(Error::TlsHandshakeFailed);
        }
        return {};
    }

    void handshake() {
        stream_->async_handshake(ssl::stream_base::client,
                                 step([](Attempt& a, boost::system::error_code ec) {
                                     if (ec) return a.finish(fail(Error::TlsHandshakeFailed));
                                     a.write();
                                 }));
    }

    void write() {
        // These header lines in this order and no others, in one write.
        request_ = "GET " + prepared_.url.target + " HTTP/1.1\r\nHost: " + prepared_.host_header +
                   "\r\nUser-Agent: UnityPlayer/2021.3.21f1\r\nAccept: */*\r\n"
                   "Connection: close\r\n\r\n";
        net::async_write(*stream_, net::buffer(request_),
                         step([](Attempt& a, boost::system::error_code ec, std::size_t) {
                             if (ec) return a.finish(fail(ioError(ec)));
                             a.read();
                         }));
    }

    void read() {
        stream_->async_read_some(
            net::buffer(chunk_),
            step([](Attempt& a, boost::system::error_code ec, std::size_t n) { a.onRead(ec, n); }));
    }

    void onRead(boost::system::error_code ec, std::size_t n) {
        if (n > 0) {
            auto progress = reader_.add(std::string_view(chunk_.data(), n));
            if (!progress) return finish(fail(progress.error()));
            if (*progress == AnswerReader::Progress::Complete) return answer();
        }
        if (!ec) return read();
        // A read that fails once something has arrived ends the reading, and
        // what arrived is the answer.
        if (!reader_.empty()) return answer();
        bool closed = ec == net::error::eof || ec == ssl::error::stream_truncated;
        finish(fail(closed ? Error::NoDataReceived : ioError(ec)));
    }

    void onDeadline() {
        // Past the deadline in the middle of the answer: what arrived counts,
        // as after any other failed read.
        if (!reader_.empty()) return answer();
        finish(fail(Error::ConnectionTimedOut));
    }

    void answer() {
        auto body = reader_.body();
        if (!body) return finish(fail(body.error()));
        if (body->empty()) return finish(fail(Error::EmptyResponse));
        finish(hotfixFromBody(*body));
    }

    void finish(Result<HotfixInfo> result) {
        if (finished_) return;
        finished_ = true;
        boost::system::error_code ignored;
        deadline_.cancel();
        // The answer was asked for with "Connection: close": the connection
        // is dropped without waiting for the peer's part of a TLS close.
        socket_.close(ignored);
        auto done = std::move(done_);
        done(std::move(result));
    }

    net::strand<net::io_context::executor_type> strand_;
    net::steady_timer deadline_;
    tcp::socket socket_;
    std::optional<ssl::stream<tcp::socket&>> stream_;
    // Only the first step asks it.
    HostLookups& lookups_;
    Prepared prepared_;
    std::chrono::steady_clock::time_point deadline_at_;
    std::shared_ptr<const TlsClient> tls_;
    std::string request_;
    std::array<char, kReadBufferSize> chunk_;
    AnswerReader reader_;
    Done done_;
    bool finished_ = false;
};

void Attempt::start() {
    net::dispatch(strand_, step([](Attempt& a) { a.begin(); }));
}

} // namespace

struct TlsClient::Impl {
    ssl::context context{ssl::context::tls_client};
};

TlsClient::TlsClient() : impl_(std::make_unique<Impl>()) {}
TlsClient::~TlsClient() = default;

ssl::context& TlsClient::context() const {
    return impl_->context;
}

Result<std::shared_ptr<const TlsClient>> TlsClient::load() {
    try {
        std::shared_ptr<TlsClient> client(new TlsClient());
        SSL_CTX* ctx = client->impl_->context.native_handle();
        if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_default_verify_paths(ctx) != 1) {
            ERR_clear_error();
            return fail(Error::TlsHandshakeFailed);
        }
        SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
        // An attempt that waits on a silent host holds no record buffers.
        SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        return std::shared_ptr<const TlsClient>(std::move(client));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    } catch (const boost::system::system_error&) {
        return fail(Error::TlsHandshakeFailed);
    }
}

void startHotfixFetch(net::io_context& ioc, HostLookups& lookups, const FetchSettings& settings,
                      std::shared_ptr<const TlsClient> tls, std::string version,
                      std::string dispatch_seed, std::chrono::steady_clock::time_point deadline,
                      std::function<void(Result<HotfixInfo>)> done) {
    auto prepared = prepare(settings, version, dispatch_seed);
    if (!prepared) {
        net::post(ioc, [done = std::move(done), err = prepared.error()] { done(fail(err)); });
        return;
    }
    // Not make_shared: a lookup that hangs keeps a weak pointer to each
    // attempt waiting on it, and with one allocation for both that would
    // keep the whole attempt's memory, its read buffer included, until the
    // lookup returns.
    std::shared_ptr<Attempt>(
        new Attempt(ioc, lookups, std::move(*prepared), deadline, std::move(tls), std::move(done)))
        ->start();
}

Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed) {
    try {
        // An unknown version fails before the trust store is read.
        if (auto prepared = prepare(settings, version, dispatch_seed); !prepared)
            return fail(prepared.error());
        auto tls = TlsClient::load();
        net::io_context ioc(1);
        // Closed before the context goes, so that no late lookup posts to it.
        HostLookups lookups(settings.lookup, settings.timeout);
        std::optional<Result<HotfixInfo>> outcome;
        startHotfixFetch(ioc, lookups, settings, tls ? *tls : nullptr, std::string(version),
                         std::string(dispatch_seed),
                         std::chrono::steady_clock::now() + settings.timeout,
                         [&outcome](Result<HotfixInfo> r) { outcome = std::move(r); });
        // The attempt's deadline keeps the context running until it ends.
        ioc.run();
        if (!outcome) return fail(Error::Unexpected);
        return std::move(*outcome);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace brisvane::dispatch
