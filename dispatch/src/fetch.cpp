#include "dispatch/src/fetch.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"
#include "protocol/dispatch.pb.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace brisvane::dispatch {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

constexpr std::string_view kPrefixes[] = {"CNPROD", "CNBETA", "OSPROD", "OSBETA"};
constexpr std::string_view kFixedQuery =
    "&language_type=1&platform_type=2&channel_id=1&sub_channel_id=1&is_need_url=1&account_type=1";
// As much as a thousand reads of 4096 bytes would take in.
constexpr std::uint64_t kMaxBody = 1000 * 4096;
// The status line and headers, with what follows them in the same reads.
constexpr std::size_t kMaxHead = 64 * 1024;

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
    std::string port;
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
    if (!has_port) {
        out.port = "443";
    } else {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 ||
            value > 65535)
            return fail(Error::InvalidUrl);
        out.port = std::string(port);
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

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of the first header line of `head` (the status line and the
// headers, without the blank line) named `name`; header names are compared
// without regard to letter case, as servers write them either way.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    std::size_t line_start = head.find("\r\n");
    while (line_start != std::string_view::npos) {
        line_start += 2;
        std::size_t line_end = head.find("\r\n", line_start);
        std::string_view line =
            head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                       : line_end - line_start);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringAsciiCase(line.substr(0, colon), name))
            return trimBlanks(line.substr(colon + 1));
        line_start = line_end;
    }
    return std::nullopt;
}

// Reads the decimal Content-Length of a header block, if it has one.
Result<std::optional<std::uint64_t>> contentLength(std::string_view head) {
    auto value = headerValue(head, "Content-Length");
    if (!value) return std::optional<std::uint64_t>{};
    if (value->empty()) return fail(Error::InvalidCharacter);
    std::uint64_t n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return fail(Error::InvalidCharacter);
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - digit) / 10) return fail(Error::Overflow);
        n = n * 10 + digit;
    }
    return std::optional<std::uint64_t>{n};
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

Error resolverError(const beast::error_code& ec) {
    if (ec == net::error::host_not_found) return Error::UnknownHostName;
    if (ec == net::error::host_not_found_try_again || ec == net::error::no_recovery)
        return Error::NameServerFailure;
    if (ec == net::error::no_memory) return Error::OutOfMemory;
    if (ec.category() == boost::system::system_category()) return fromErrno(ec.value());
    return Error::Unexpected;
}

Error ioError(const beast::error_code& ec) {
    if (ec == beast::error::timeout || ec == net::error::operation_aborted)
        return Error::ConnectionTimedOut;
    if (ec.category() == boost::system::system_category()) return fromErrno(ec.value());
    if (ec == net::error::eof || ec == ssl::error::stream_truncated)
        return Error::ConnectionResetByPeer;
    return Error::InputOutput;
}

// The request, the host and everything the exchange needs, built before any
// network activity so that a bad setting fails at once.
struct Prepared {
    Url url;
    std::string host_header;
};

Result<Prepared> prepare(const FetchSettings& settings, std::string_view version,
                         std::string_view dispatch_seed) {
    const std::string* host_setting = nullptr;
    if (version.size() >= 6) {
        for (std::size_t i = 0; i < std::size(kPrefixes); ++i)
            if (version.substr(0, 6) == kPrefixes[i]) host_setting = &settings.hosts[i];
    }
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

// One attempt: resolve, connect to the first address, TLS, one request, one
// answer, all under a single deadline. Every step runs on the attempt's
// strand; `finish` runs once and closes the connection.
class Attempt : public std::enable_shared_from_this<Attempt> {
public:
    using Done = std::function<void(Result<HotfixInfo>)>;

    Attempt(net::io_context& ioc, Prepared prepared, std::chrono::milliseconds timeout, Done done)
        : strand_(net::make_strand(ioc)), resolver_(strand_), resolve_deadline_(strand_),
          tls_(ssl::context::tls_client), prepared_(std::move(prepared)), timeout_(timeout),
          done_(std::move(done)) {}

    void start() {
        net::dispatch(strand_, [self = shared_from_this()] { self->resolve(); });
    }

private:
    void resolve() {
        deadline_ = std::chrono::steady_clock::now() + timeout_;
        // The system's resolver cannot be interrupted: at the deadline the
        // attempt ends and the lookup's late outcome is dropped.
        resolve_deadline_.expires_at(deadline_);
        resolve_deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->finish(fail(Error::ConnectionTimedOut));
        });
        resolver_.async_resolve(
            prepared_.url.host, prepared_.url.port,
            [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type found) {
                self->resolve_deadline_.cancel();
                if (self->finished_) return;
                if (ec) return self->finish(fail(resolverError(ec)));
                if (found.empty()) return self->finish(fail(Error::NoAddressFound));
                self->connect(found.begin()->endpoint());
            });
    }

    void connect(const tcp::endpoint& endpoint) {
        if (auto st = setUpTls(); !st) return finish(fail(st.error()));
        auto& tcp_layer = beast::get_lowest_layer(*stream_);
        // The one deadline of the attempt covers every step from here on.
        tcp_layer.expires_at(deadline_);
        tcp_layer.async_connect(endpoint, [self = shared_from_this()](beast::error_code ec) {
            if (self->finished_) return;
            if (ec) return self->finish(fail(ioError(ec)));
            self->handshake();
        });
    }

    Status setUpTls() {
        SSL_CTX* ctx = tls_.native_handle();
        if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_default_verify_paths(ctx) != 1) {
            ERR_clear_error();
            return fail(Error::TlsHandshakeFailed);
        }
        SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        stream_.emplace(strand_, tls_);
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
                                 [self = shared_from_this()](beast::error_code ec) {
                                     if (self->finished_) return;
                                     if (ec) return self->finish(fail(Error::TlsHandshakeFailed));
                                     self->write();
                                 });
    }

    void write() {
        // The official servers are sent these header lines in this order,
        // and no others: fields go out in the order they are inserted.
        request_.method(bhttp::verb::get);
        request_.target(prepared_.url.target);
        request_.version(11);
        request_.insert(bhttp::field::host, prepared_.host_header);
        request_.insert(bhttp::field::user_agent, "UnityPlayer/2021.3.21f1");
        request_.insert(bhttp::field::accept, "*/*");
        request_.insert(bhttp::field::connection, "close");
        bhttp::async_write(*stream_, request_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               if (self->finished_) return;
                               if (ec) return self->finish(fail(ioError(ec)));
                               self->read();
                           });
    }

    // The header is read up to its end first, so that a Content-Length the
    // parser would refuse can be named (a stray character or an overflow);
    // then the parser frames the rest from what has been read.
    void read() {
        net::async_read_until(*stream_, net::dynamic_buffer(head_, kMaxHead), "\r\n\r\n",
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (self->finished_) return;
                                  self->onHead(ec);
                              });
    }

    void onHead(beast::error_code ec) {
        if (ec) {
            if (!head_.empty()) return finish(fail(Error::InvalidResponse));
            bool closed = ec == net::error::eof || ec == ssl::error::stream_truncated;
            return finish(fail(closed ? Error::NoDataReceived : ioError(ec)));
        }
        auto length = contentLength(std::string_view(head_).substr(0, head_.find("\r\n\r\n")));
        if (!length) return finish(fail(length.error()));
        buffer_.commit(net::buffer_copy(buffer_.prepare(head_.size()), net::buffer(head_)));
        parser_.body_limit(kMaxBody);
        bhttp::async_read(*stream_, buffer_, parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (self->finished_) return;
                              self->onAnswer(ec);
                          });
    }

    void onAnswer(beast::error_code ec) {
        // What came before a fault or an early end of the body is kept; the
        // header came whole.
        if (ec && !parser_.is_header_done()) return finish(fail(Error::InvalidResponse));
        const std::string& body = parser_.get().body();
        if (body.empty()) return finish(fail(Error::EmptyResponse));
        finish(hotfixFromBody(body));
    }

    void finish(Result<HotfixInfo> result) {
        if (finished_) return;
        finished_ = true;
        resolve_deadline_.cancel();
        resolver_.cancel();
        // The answer was asked for with "Connection: close": the connection
        // is dropped without waiting for the peer's part of a TLS close.
        if (stream_) beast::get_lowest_layer(*stream_).close();
        auto done = std::move(done_);
        done(std::move(result));
    }

    net::strand<net::io_context::executor_type> strand_;
    tcp::resolver resolver_;
    net::steady_timer resolve_deadline_;
    ssl::context tls_;
    std::optional<beast::ssl_stream<beast::tcp_stream>> stream_;
    Prepared prepared_;
    std::chrono::milliseconds timeout_;
    std::chrono::steady_clock::time_point deadline_;
    bhttp::request<bhttp::empty_body> request_;
    std::string head_;
    beast::flat_buffer buffer_;
    bhttp::response_parser<bhttp::string_body> parser_;
    Done done_;
    bool finished_ = false;
};

} // namespace

void startHotfixFetch(net::io_context& ioc, const FetchSettings& settings, std::string version,
                      std::string dispatch_seed, std::function<void(Result<HotfixInfo>)> done) {
    auto prepared = prepare(settings, version, dispatch_seed);
    if (!prepared) {
        net::post(ioc, [done = std::move(done), err = prepared.error()] { done(fail(err)); });
        return;
    }
    std::make_shared<Attempt>(ioc, std::move(*prepared), settings.timeout, std::move(done))
        ->start();
}

Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed) {
    try {
        net::io_context ioc(1);
        std::optional<Result<HotfixInfo>> outcome;
        startHotfixFetch(ioc, settings, std::string(version), std::string(dispatch_seed),
                         [&outcome](Result<HotfixInfo> r) { outcome = std::move(r); });
        ioc.run();
        if (!outcome) return fail(Error::Unexpected);
        return std::move(*outcome);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace brisvane::dispatch
