#pragma once

// A stand-in for a remote server that has stopped answering: it takes every
// connection at once and then neither reads nor writes, so whatever a client
// sends stays unread and no answer ever comes. The sockets stay open until
// the host is destroyed, so a client never sees its connection end either.

#include "bench/support/loopback_acceptor.hpp"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisvane::bench {

class SilentHost {
public:
    // Listens on a free port of 127.0.0.1; port() is 0 when that failed.
    SilentHost() = default;
    ~SilentHost() {
        acceptor_.stop();
        for (int fd : accepted_)
            ::close(fd);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    std::uint16_t port() const { return acceptor_.port(); }
    // Connections taken so far.
    std::size_t connections() const { return count_.load(); }

private:
    // Touched by the accepting thread only, until it is stopped.
    std::vector<int> accepted_;
    std::atomic<std::size_t> count_{0};
    LoopbackAcceptor acceptor_{[this](int fd) {
        accepted_.push_back(fd);
        count_.fetch_add(1);
    }};
};

} // namespace brisvane::bench
