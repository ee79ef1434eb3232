#pragma once

#include "common/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace brisvane::gameserver::network {

using Clock = std::chrono::steady_clock;

// An IPv4 address and port, both in host order.
struct Address {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;

    // Dotted decimal, a colon and the port: "127.0.0.1:23301".
    std::string toString() const;
};

// Owns one socket descriptor; closes it when dropped.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) noexcept : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    int fd() const noexcept { return fd_; }
    bool isOpen() const noexcept { return fd_ >= 0; }
    void close() noexcept;

private:
    int fd_ = -1;
};

// Where frames come from: a socket in the server, a byte string in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads at most out.size() bytes; 0 means the peer has closed.
    virtual Result<std::size_t> readSome(std::span<std::uint8_t> out) = 0;
};

class SocketSource final : public ByteSource {
public:
    explicit SocketSource(int fd) noexcept : fd_(fd) {}
    // Waits for bytes until the deadline, if one is set, and then fails with
    // ConnectionTimedOut.
    Result<std::size_t> readSome(std::span<std::uint8_t> out) override;

    // Applies to every later read until changed; none waits as long as it takes.
    void setDeadline(std::optional<Clock::time_point> deadline) noexcept { deadline_ = deadline; }

private:
    int fd_;
    std::optional<Clock::time_point> deadline_;
};

// Reads exact byte counts from a source. Whatever the source already has is
// taken in one call, so a frame costs about one system call instead of one per
// field.
class BufferedReader {
public:
    static constexpr std::size_t kBufferSize = 16 * 1024;

    explicit BufferedReader(ByteSource& source);

    // Fills `out` completely, or fails with ConnectionClosed when the source
    // ends first, or with the source's error.
    Status readExact(std::span<std::uint8_t> out);
    // Returns once at least one byte is buffered, reading when none is; fails
    // as readExact does.
    Status awaitData();

private:
    Status refill();

    ByteSource& source_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Hands every byte to the socket, continuing after short writes, and fails
// with the write's error. A peer that has gone gives BrokenPipe or
// ConnectionResetByPeer, never a signal. With a deadline, bytes the peer has
// not made room for by then fail the write with ConnectionTimedOut; some of
// the bytes may have gone.
Status writeAll(int fd, std::span<const std::uint8_t> bytes,
                std::optional<Clock::time_point> deadline = std::nullopt);

// Makes the socket's close drop what the peer has not taken and reset the
// connection, rather than leave the system sending it for minutes to a peer
// that does not read.
void resetOnClose(int fd) noexcept;

// How long one connection may keep the server, which serves one client at a
// time, waiting on it: for its first complete frame (counted from the start of
// the session), for the rest of any later frame once its first bytes have come,
// and for the client to take one frame the server sends. The silence between
// complete frames has no limit: a paused client may say nothing for long, and
// one that vanished is ended by the keep-alive probes.
struct Deadlines {
    std::chrono::milliseconds first_frame = std::chrono::seconds(30);
    std::chrono::milliseconds rest_of_frame = std::chrono::seconds(30);
    std::chrono::milliseconds send = std::chrono::seconds(30);
};

// Keep-alive of every accepted connection: the first probe after this many
// idle seconds, then one every interval; the connection ends after `probes`
// unanswered ones.
struct KeepAlive {
    int idle_seconds;
    int interval_seconds;
    int probes;
};
inline constexpr KeepAlive kKeepAlive{.idle_seconds = 30, .interval_seconds = 10, .probes = 3};

struct Accepted {
    Socket socket;
    Address address;
};

// A listening TCP socket for IPv4.
class Listener {
public:
    static constexpr int backlog = 100;

    // Creates, sets address reuse, binds, listens and reads back the bound
    // address (port 0 picks a free port). A port another socket listens on
    // fails with AddressInUse.
    static Result<Listener> open(std::string_view bind_address, std::uint16_t port);

    const Address& address() const noexcept { return address_; }
    // The next connection, with TCP_NODELAY and the keep-alive above set.
    Result<Accepted> accept();
    // Wakes a thread blocked in accept(); later accepts fail.
    void shutdown() noexcept;

private:
    Socket socket_;
    Address address_;
};

} // namespace brisvane::gameserver::network
