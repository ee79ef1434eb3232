#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace brisvane::gameserver::network {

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
    Result<std::size_t> readSome(std::span<std::uint8_t> out) override;

private:
    int fd_;
};

// Reads exact byte counts from a source. Whatever the source already has is
// taken in one call, so a frame costs about one system call instead of one per
// field.
class BufferedReader {
public:
    static constexpr std::size_t buffer_size = 16 * 1024;

    explicit BufferedReader(ByteSource& source);

    // Fills `out` completely, or fails with ConnectionClosed when the source
    // ends first, or with the source's error.
    Status readExact(std::span<std::uint8_t> out);
    // Consumes n bytes without keeping them.
    Status skip(std::size_t n);

private:
    Status refill();

    ByteSource& source_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Hands every byte to the socket, continuing after short writes, and fails
// with the write's error. A peer that has gone gives BrokenPipe or
// ConnectionResetByPeer, never a signal.
Status writeAll(int fd, std::span<const std::uint8_t> bytes);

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
