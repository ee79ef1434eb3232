#pragma once

#include "tests/support/frame_source.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace brisvane::gameserver::testing {

// A raw TCP client for the frame protocol. Every receive gives up after a few
// seconds so that a broken server fails the test instead of hanging it.
class RawClient {
public:
    // A `receive_buffer` above 0 bounds what the system holds for this client
    // before it reads (set before connecting, so that the window follows it).
    explicit RawClient(std::uint16_t port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    // The client's own address as the server sees it: "127.0.0.1:<port>".
    std::string localAddress() const {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        return "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    }

    bool send(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Exactly n bytes, or fewer when the connection ends or nothing comes in time.
    Bytes receive(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            std::uint8_t buf[4096];
            ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    // What arrives first (at most `max` bytes), or nothing when the connection
    // ends or nothing comes in time.
    Bytes receiveSome(std::chrono::milliseconds limit = std::chrono::seconds(10),
                      std::size_t max = 4096) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
        Bytes out(max);
        ssize_t got = ::recv(fd_, out.data(), out.size(), 0);
        out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return out;
    }

    // True when the server has closed the connection (an orderly end or a
    // reset) within the limit, reading and dropping anything before it.
    bool closedByServer(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            std::uint8_t buf[4096];
            if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
        }
    }

    // True once bytes wait to be read, within the limit; reads none of them.
    bool dataWaiting(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 && (p.revents & POLLIN);
    }

    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    void close() {
        if (fd_ >= 0) ::close(fd_), fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The 16 bytes of an empty answer under `cmd_id`, as the frame layout gives them.
inline Bytes emptyFrame(std::uint16_t cmd_id) {
    Bytes out = {0x9D, 0x74, 0xC7, 0x14};
    put16(out, cmd_id);
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD7, 0xA1, 0x52, 0xC8});
    return out;
}

// The whole answer (status line, headers, body) to a GET of `target` on a
// loopback HTTP server, read until the server closes the connection; empty
// when no answer came. Bounded: at most 1 000 reads, each waiting 10 s.
inline std::string httpGet(std::uint16_t port, const std::string& target) {
    RawClient web(port);
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (!web.send(Bytes(request.begin(), request.end()))) return {};
    std::string answer;
    for (int reads = 0; reads < 1000; ++reads) {
        Bytes part = web.receive(4096, std::chrono::seconds(10));
        if (part.empty()) break;
        answer.append(part.begin(), part.end());
    }
    return answer;
}

} // namespace brisvane::gameserver::testing
