#include "dispatch/src/dispatch.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"
#include "protocol/dispatch.pb.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <new>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The exchange is written out by hand rather than with cpp-httplib's client:
// that client writes a request's header lines in the sorted order of its
// header map, while the official servers are sent fixed header lines in a
// fixed order, and its reading rules (how an answer without a length ends,
// how a bad Content-Length is named) are not the ones this fetch keeps.

namespace brisvane::dispatch {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPrefixes[] = {"CNPROD", "CNBETA", "OSPROD", "OSBETA"};
constexpr std::string_view kFixedQuery =
    "&language_type=1&platform_type=2&channel_id=1&sub_channel_id=1&is_need_url=1&account_type=1";
constexpr std::size_t kReadBufferSize = 4096;
constexpr int kMaxReads = 1000;
constexpr int kMaxEmptyReads = 10;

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

struct AddrInfoDeleter {
    void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

Error resolverError(int rc, int saved_errno) {
    switch (rc) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return Error::UnknownHostName;
    case EAI_AGAIN:
    case EAI_FAIL: return Error::NameServerFailure;
    case EAI_MEMORY: return Error::OutOfMemory;
    case EAI_SYSTEM: return fromErrno(saved_errno);
    default: return Error::Unexpected;
    }
}

// getaddrinfo has no time limit of its own, so it runs on a helper thread
// that is abandoned (and cleans up after itself) when the limit passes.
Result<AddrInfoPtr> resolve(const std::string& host, const std::string& port,
                            std::chrono::milliseconds timeout) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool abandoned = false;
        int rc = 0;
        int saved_errno = 0;
        addrinfo* list = nullptr;
    };
    std::shared_ptr<Shared> shared;
    try {
        shared = std::make_shared<Shared>();
        std::thread([shared, host, port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* list = nullptr;
            int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
            int saved_errno = errno;
            std::lock_guard lock(shared->m);
            if (shared->abandoned) {
                if (rc == 0) ::freeaddrinfo(list);
                return;
            }
            shared->rc = rc;
            shared->saved_errno = saved_errno;
            shared->list = rc == 0 ? list : nullptr;
            shared->done = true;
            shared->cv.notify_all();
        }).detach();
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    } catch (const std::system_error&) {
        return fail(Error::ThreadQuotaExceeded);
    }
    std::unique_lock lock(shared->m);
    if (!shared->cv.wait_for(lock, timeout, [&] { return shared->done; })) {
        shared->abandoned = true;
        return fail(Error::ConnectionTimedOut);
    }
    if (shared->rc != 0) return fail(resolverError(shared->rc, shared->saved_errno));
    if (shared->list == nullptr) return fail(Error::NoAddressFound);
    return AddrInfoPtr(shared->list);
}

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

Status connectWithin(Socket& sock, const addrinfo& addr, std::chrono::milliseconds timeout) {
    sock.fd = ::socket(addr.ai_family, addr.ai_socktype | SOCK_CLOEXEC, addr.ai_protocol);
    if (sock.fd < 0) return fail(fromErrno(errno));
    int flags = ::fcntl(sock.fd, F_GETFL);
    if (flags < 0 || ::fcntl(sock.fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(fromErrno(errno));
    if (::connect(sock.fd, addr.ai_addr, addr.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return fail(fromErrno(errno));
        pollfd p{sock.fd, POLLOUT, 0};
        int n;
        do {
            n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return fail(fromErrno(errno));
        if (n == 0) return fail(Error::ConnectionTimedOut);
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return fail(fromErrno(errno));
        if (err != 0) return fail(fromErrno(err));
    }
    if (::fcntl(sock.fd, F_SETFL, flags) != 0) return fail(fromErrno(errno));
    // Blocking from here on, with every single read and write bounded.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        return fail(fromErrno(errno));
    return {};
}

// A peer that closes early must not end the process through SIGPIPE: the
// signal is blocked on this thread while the connection is in use and a
// pending one is consumed afterwards.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_) == 0;
    }
    ~SigpipeGuard() {
        if (!blocked_) return;
        if (!was_pending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{};
                while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_set_{};
    sigset_t old_{};
    bool was_pending_ = false;
    bool blocked_ = false;
};

struct SslCtxDeleter {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslDeleter {
    void operator()(SSL* s) const { SSL_free(s); }
};

bool isIpLiteral(const std::string& host) {
    in6_addr a6{};
    in_addr a4{};
    return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

Result<std::unique_ptr<SSL, SslDeleter>> startTls(SSL_CTX* ctx, int fd, const std::string& host) {
    std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx));
    if (!ssl) return fail(Error::TlsHandshakeFailed);
    bool ok;
    if (isIpLiteral(host)) {
        // Server names are for DNS names only; an address is checked
        // against the certificate's IP entries.
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) == 1;
    } else {
        SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1 &&
             SSL_set1_host(ssl.get(), host.c_str()) == 1;
    }
    if (!ok || SSL_set_fd(ssl.get(), fd) != 1 || SSL_connect(ssl.get()) != 1) {
        ERR_clear_error();
        return fail(Error::TlsHandshakeFailed);
    }
    return ssl;
}

Error ioError(SSL* ssl, int ret) {
    int saved_errno = errno;
    int code = SSL_get_error(ssl, ret);
    ERR_clear_error();
    switch (code) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return Error::ConnectionTimedOut;
    case SSL_ERROR_SYSCALL:
        if (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK) return Error::ConnectionTimedOut;
        return saved_errno != 0 ? fromErrno(saved_errno) : Error::ConnectionResetByPeer;
    default: return Error::InputOutput;
    }
}

Status writeAll(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        errno = 0;
        int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0) return fail(ioError(ssl, n));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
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

// Whether the body is in chunked transfer coding: chunked is then the last
// coding the Transfer-Encoding header names (coding names ignore case too).
bool isChunked(std::string_view head) {
    auto value = headerValue(head, "Transfer-Encoding");
    if (!value) return false;
    std::size_t comma = value->rfind(',');
    std::string_view last = comma == std::string_view::npos ? *value : value->substr(comma + 1);
    return equalsIgnoringAsciiCase(trimBlanks(last), "chunked");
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

} // namespace

Result<std::string> readAllTlsData(ssl_st* ssl) {
    std::string response;
    std::optional<std::uint64_t> body_length;
    std::size_t head_end = std::string::npos;
    char buffer[kReadBufferSize];
    int empty_reads = 0;
    for (int pass = 0; pass < kMaxReads; ++pass) {
        errno = 0;
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            int code = SSL_get_error(ssl, n);
            if (code == SSL_ERROR_ZERO_RETURN) {
                ERR_clear_error();
                if (++empty_reads >= kMaxEmptyReads) break;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            Error err = ioError(ssl, n);
            if (response.empty()) return fail(err);
            break;
        }
        try {
            response.append(buffer, static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        }
        empty_reads = 0;
        if (head_end == std::string::npos) {
            head_end = response.find("\r\n\r\n");
            if (head_end == std::string::npos) continue;
            auto length = contentLength(std::string_view(response).substr(0, head_end));
            if (!length) return fail(length.error());
            body_length = *length;
        }
        if (body_length && response.size() - (head_end + 4) >= *body_length) break;
    }
    if (response.empty()) return fail(Error::NoDataReceived);
    return response;
}

Result<std::string> dechunkHttpBody(std::string_view body) {
    std::string out;
    std::size_t pos = 0;
    try {
        while (pos < body.size()) {
            std::size_t lf = body.find('\n', pos);
            if (lf == std::string_view::npos) break;
            std::string_view size_line = body.substr(pos, lf - pos);
            if (size_line.ends_with('\r')) size_line.remove_suffix(1);
            std::uint64_t size = 0;
            auto [end, ec] =
                std::from_chars(size_line.data(), size_line.data() + size_line.size(), size, 16);
            if (size_line.empty() || ec != std::errc{} ||
                end != size_line.data() + size_line.size())
                break;
            if (size == 0) break;
            std::size_t data = lf + 1;
            // Compared with what is left, so a huge size cannot wrap around.
            if (size > body.size() - data) break;
            out.append(body.substr(data, static_cast<std::size_t>(size)));
            pos = data + static_cast<std::size_t>(size);
            if (pos < body.size() && body[pos] == '\r') ++pos;
            if (pos < body.size() && body[pos] == '\n') ++pos;
        }
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return out;
}

Result<HotfixInfo> fetchHotfixInfo(const FetchSettings& settings, std::string_view version,
                                   std::string_view dispatch_seed) {
    const std::string* host_setting = nullptr;
    if (version.size() >= 6) {
        for (std::size_t i = 0; i < std::size(kPrefixes); ++i)
            if (version.substr(0, 6) == kPrefixes[i]) host_setting = &settings.hosts[i];
    }
    if (host_setting == nullptr) return fail(Error::UnknownVersion);

    std::string url;
    std::string request;
    Url parsed;
    try {
        url = "https://" + *host_setting + "/query_gateway?version=";
        appendPercentEncoded(url, version);
        url += "&dispatch_seed=";
        appendPercentEncoded(url, dispatch_seed);
        url += kFixedQuery;
        auto u = parseUrl(url);
        if (!u) return fail(u.error());
        parsed = std::move(*u);
        request = "GET " + parsed.target + " HTTP/1.1\r\nHost: " + *host_setting +
                  "\r\nUser-Agent: UnityPlayer/2021.3.21f1\r\nAccept: */*\r\nConnection: "
                  "close\r\n\r\n";
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }

    auto addresses = resolve(parsed.host, parsed.port, settings.timeout);
    if (!addresses) return fail(addresses.error());

    SigpipeGuard sigpipe_guard;
    Socket sock;
    if (auto st = connectWithin(sock, **addresses, settings.timeout); !st) return fail(st.error());

    std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
        ERR_clear_error();
        return fail(Error::TlsHandshakeFailed);
    }
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    auto ssl = startTls(ctx.get(), sock.fd, parsed.host);
    if (!ssl) return fail(ssl.error());

    if (auto st = writeAll(ssl->get(), request); !st) return fail(st.error());
    auto response = readAllTlsData(ssl->get());
    if (!response) return fail(response.error());

    std::size_t head_end = response->find("\r\n\r\n");
    if (head_end == std::string::npos) return fail(Error::InvalidResponse);
    std::string_view head = std::string_view(*response).substr(0, head_end);
    std::string_view body = std::string_view(*response).substr(head_end + 4);
    std::string dechunked;
    if (isChunked(head)) {
        auto joined = dechunkHttpBody(body);
        if (!joined) return fail(joined.error());
        dechunked = std::move(*joined);
        body = dechunked;
    }
    if (body.empty()) return fail(Error::EmptyResponse);
    return hotfixFromBody(body);
}

} // namespace brisvane::dispatch
