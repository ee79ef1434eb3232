#pragma once

// A stand-in for a remote server that has stopped answering: it takes every
// connection at once and then neither reads nor writes, so whatever a client
// sends stays unread and no answer ever comes. The sockets stay open until
// the host is destroyed, so a client never sees its connection end either.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace brisvane::bench {

class SilentHost {
public:
    // Listens on a free port of 127.0.0.1; port() is 0 when that failed.
    SilentHost() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) return;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(listener_, SOMAXCONN) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
            return;
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] { acceptAll(); });
    }
    ~SilentHost() {
        // Shutting the listener down wakes the accept that blocks.
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        for (int fd : accepted_)
            ::close(fd);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    std::uint16_t port() const { return port_; }
    // Connections taken so far.
    std::size_t connections() const { return count_.load(); }

private:
    void acceptAll() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                accepted_.push_back(fd);
                count_.fetch_add(1);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or buffers: the client's connection waits
            // in the backlog until there are some again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            return;
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    // Touched by the accepting thread only, until it is joined.
    std::vector<int> accepted_;
    std::atomic<std::size_t> count_{0};
};

} // namespace brisvane::bench
