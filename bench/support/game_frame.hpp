#pragma once

// The client side of the benchmarks' frames: requests written, answers read.

#include "gameserver/src/net/packet.hpp"
#include "protocol/src/cmd_id.hpp"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brisvane::bench {

// One whole request frame as a client writes it: header (head length 0),
// body, tail.
inline std::vector<std::uint8_t> requestFrame(protocol::CmdID cmd_id,
                                              std::span<const std::uint8_t> body = {}) {
    using gameserver::kFrameHeaderSize;
    std::vector<std::uint8_t> frame(gameserver::kFrameOverhead + body.size());
    gameserver::putFrameHeader(frame.data(), cmd_id, static_cast<std::uint32_t>(body.size()));
    std::copy(body.begin(), body.end(), frame.begin() + kFrameHeaderSize);
    gameserver::putTail(frame.data() + kFrameHeaderSize + body.size());
    return frame;
}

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
