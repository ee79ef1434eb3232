#include "gameserver/src/net/network.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brisvane::gameserver::network {
namespace {

Error lastError() {
    return fromErrno(errno);
}

Address fromSockaddr(const sockaddr_in& sa) {
    return Address{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// The server serves one client at a time with blocking reads, so a client
// that vanishes without closing (a machine that sleeps or loses its network)
// would hold the server until the system's keep-alive gives up, hours later.
// Probes after a short idle time notice it within about a minute; a live
// client answers them, however long it stays idle.
void setKeepAlive(int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAlive.idle_seconds,
                 sizeof kKeepAlive.idle_seconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAlive.interval_seconds,
                 sizeof kKeepAlive.interval_seconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAlive.probes, sizeof kKeepAlive.probes);
}

enum class Ready { Yes, TimedOut, Failed };

// Waits until `fd` is ready for `events` or the deadline passes. A peer that
// closed or reset counts as ready: the read or write that follows reports it.
Ready waitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Ready::TimedOut;
        pollfd p{fd, events, 0};
        const int n = ::poll(
            &p, 1, static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max())));
        if (n > 0) return Ready::Yes;
        if (n < 0 && errno != EINTR) return Ready::Failed;
    }
}

} // namespace

std::string Address::toString() const {
    return fmt::format("{}.{}.{}.{}:{}", (ip >> 24) & 0xff, (ip >> 16) & 0xff, (ip >> 8) & 0xff,
                       ip & 0xff, port);
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Socket::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<std::size_t> SocketSource::readSome(std::span<std::uint8_t> out) {
    for (;;) {
        if (deadline_) {
            const Ready ready = waitReady(fd_, POLLIN, *deadline_);
            if (ready == Ready::TimedOut) return fail(Error::ConnectionTimedOut);
            if (ready == Ready::Failed) return fail(lastError());
        }
        ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        return fail(lastError());
    }
}

BufferedReader::BufferedReader(ByteSource& source)
    : source_(source), buffer_(new std::uint8_t[kBufferSize]) {}

Status BufferedReader::refill() {
    begin_ = 0;
    end_ = 0;
    auto n = source_.readSome(std::span(buffer_.get(), kBufferSize));
    if (!n) return fail(n.error());
    if (*n == 0) return fail(Error::ConnectionClosed);
    end_ = *n;
    return {};
}

Status BufferedReader::readExact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        if (begin_ == end_) {
            // A large remainder goes straight into its destination.
            if (out.size() >= kBufferSize) {
                auto n = source_.readSome(out);
                if (!n) return fail(n.error());
                if (*n == 0) return fail(Error::ConnectionClosed);
                out = out.subspan(*n);
                continue;
            }
            if (auto r = refill(); !r) return r;
        }
        std::size_t take = std::min(out.size(), end_ - begin_);
        std::memcpy(out.data(), buffer_.get() + begin_, take);
        begin_ += take;
        out = out.subspan(take);
    }
    return {};
}

Status BufferedReader::awaitData() {
    if (begin_ != end_) return {};
    return refill();
}

Status writeAll(int fd, std::span<const std::uint8_t> bytes,
                std::optional<Clock::time_point> deadline) {
    // With a deadline the socket is never waited on inside send(), where no
    // deadline reaches: a full send buffer returns at once and poll() waits.
    const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (deadline && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const Ready ready = waitReady(fd, POLLOUT, *deadline);
                if (ready == Ready::TimedOut) return fail(Error::ConnectionTimedOut);
                if (ready == Ready::Failed) return fail(lastError());
                continue;
            }
            return fail(lastError());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

void resetOnClose(int fd) noexcept {
    const linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

Result<Listener> Listener::open(std::string_view bind_address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    std::string host(bind_address);
    if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
        return fail(Error::AddressNotAvailable);
    }

    Listener listener;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(lastError());
    listener.socket_ = Socket(fd);

    // Address reuse only, so a restart never waits for old connections; port
    // reuse would let a second server share the port and the player's save.
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd, backlog) != 0) {
        return fail(lastError());
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        return fail(lastError());
    }
    listener.address_ = fromSockaddr(bound);
    return listener;
}

Result<Accepted> Listener::accept() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd;
    for (;;) {
        len = sizeof peer;
        fd = ::accept4(socket_.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd >= 0) break;
        // A connection that was reset while it waited is the client's
        // business; take the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return fail(lastError());
    }
    // Every frame leaves in one call; without this, a handler that sends two
    // frames in a row waits for the client's delayed acknowledgement.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setKeepAlive(fd);
    return Accepted{Socket(fd), fromSockaddr(peer)};
}

void Listener::shutdown() noexcept {
    if (socket_.isOpen()) ::shutdown(socket_.fd(), SHUT_RDWR);
}

} // namespace brisvane::gameserver::network
