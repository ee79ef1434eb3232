#pragma once

#include "common/error.hpp"
#include "gameserver/src/net/network.hpp"
#include "protocol/src/cmd_id.hpp"
#include "protocol/src/wire.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisvane::gameserver {

// The frame around every message: head magic, command id, head length, body
// length, head, body, tail magic; integers big-endian.
inline constexpr std::uint32_t kHeadMagic = 0x9D74C714;
inline constexpr std::uint32_t kTailMagic = 0xD7A152C8;
inline constexpr std::uint32_t kMaxBodyLength = 0xFFFFFF;
inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::size_t kFrameOverhead = 16;

// One received frame. The head is kept but never interpreted.
struct Packet {
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> body;
    // Any 16-bit value; not checked against the known ids.
    protocol::CmdID cmd_id{};

    // The body decoded as request message T (include its generated header):
    // NotEnoughData, InvalidInput or OutOfMemory when it does not decode.
    template <typename T> Result<T> getProto() const { return proto::decode<T>(body); }

    // Reads and checks one frame. Every failure (peer closed, socket error,
    // wrong magic, body over the limit) means the session ends.
    static Result<Packet> read(network::BufferedReader& reader);
};

// Writes the 12-byte header of an outgoing frame (head length 0) at `out`.
void putFrameHeader(std::uint8_t* out, protocol::CmdID cmd_id, std::uint32_t body_length) noexcept;
void putTail(std::uint8_t* out) noexcept;

} // namespace brisvane::gameserver
