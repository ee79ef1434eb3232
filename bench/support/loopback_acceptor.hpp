#pragma once

// The listening side of a stand-in server on this machine: a socket on a
// free port of 127.0.0.1 and a thread that accepts every connection and
// hands it on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace brisvane::bench {

class LoopbackAcceptor {
public:
    // Gets each accepted connection, on the accepting thread, and owns it
    // from then on.
    using Take = std::function<void(int fd)>;

    // Listens with the longest backlog the system allows, so that a flood of
    // connections waits there instead of being refused; port() is 0 when
    // that failed, and then nothing is accepted.
    explicit LoopbackAcceptor(Take take) : take_(std::move(take)) {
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
    ~LoopbackAcceptor() {
        stop();
        if (listener_ >= 0) ::close(listener_);
    }
    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    std::uint16_t port() const { return port_; }

    // Accepts no more; once it returns, `take` is not running and never runs
    // again.
    void stop() {
        // Shutting the listener down wakes the accept that blocks.
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }

private:
    void acceptAll() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                take_(fd);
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

    Take take_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace brisvane::bench
