#pragma once

// Reading the game server's answers on the client side of the benchmarks.

#include "gameserver/src/net/packet.hpp"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisvane::bench {

// Reads exactly `n` bytes; false when the connection ends or fails first.
inline bool readExact(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Reads one whole frame (header, head, body, tail) into `frame`; false when
// the connection ends first.
inline bool readFrame(int fd, std::vector<std::uint8_t>& frame) {
    using gameserver::kFrameHeaderSize;
    frame.resize(kFrameHeaderSize);
    if (!readExact(fd, frame.data(), kFrameHeaderSize)) return false;
    const std::size_t head = (std::size_t{frame[6]} << 8) | frame[7];
    const std::size_t body = (std::size_t{frame[8]} << 24) | (std::size_t{frame[9]} << 16) |
                             (std::size_t{frame[10]} << 8) | frame[11];
    frame.resize(kFrameHeaderSize + head + body + 4);
    return readExact(fd, frame.data() + kFrameHeaderSize, head + body + 4);
}

} // namespace brisvane::bench
