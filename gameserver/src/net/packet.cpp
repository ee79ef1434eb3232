#include "gameserver/src/net/packet.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <utility>

namespace brisvane::gameserver {
namespace {

std::uint32_t be32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint16_t be16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void put32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

constexpr std::size_t kBodyStep = 64 * 1024;

} // namespace

void putFrameHeader(std::uint8_t* out, protocol::CmdID cmd_id, std::uint32_t body_length) noexcept {
    const auto id = std::to_underlying(cmd_id);
    put32(out, kHeadMagic);
    out[4] = static_cast<std::uint8_t>(id >> 8);
    out[5] = static_cast<std::uint8_t>(id);
    out[6] = 0;
    out[7] = 0;
    put32(out + 8, body_length);
}

void putTail(std::uint8_t* out) noexcept {
    put32(out, kTailMagic);
}

Result<Packet> Packet::read(network::BufferedReader& reader) {
    // The fields are checked in wire order, so a wrong head magic is refused
    // before anything else is read, and a length over the limit before
    // anything is allocated.
    std::array<std::uint8_t, kFrameHeaderSize> header;
    if (auto r = reader.readExact(std::span(header).first(4)); !r) return fail(r.error());
    if (be32(header.data()) != kHeadMagic) return fail(Error::InvalidMagic);
    if (auto r = reader.readExact(std::span(header).subspan(4)); !r) return fail(r.error());
    const std::uint32_t body_length = be32(header.data() + 8);
    if (body_length > kMaxBodyLength) return fail(Error::BodyTooLarge);

    Packet packet;
    packet.cmd_id = protocol::CmdID{be16(header.data() + 4)};
    const std::uint16_t head_length = be16(header.data() + 6);
    try {
        packet.head.resize(head_length);
        if (auto r = reader.readExact(packet.head); !r) return fail(r.error());
        // The body grows as its bytes arrive, so a length that the peer never
        // sends costs no more memory than what it did send.
        std::size_t have = 0;
        while (have < body_length) {
            std::size_t next = std::min<std::size_t>(body_length, std::max(have * 2, kBodyStep));
            packet.body.resize(next);
            auto r = reader.readExact(std::span(packet.body).subspan(have));
            if (!r) return fail(r.error());
            have = next;
        }
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    std::array<std::uint8_t, 4> tail;
    if (auto r = reader.readExact(tail); !r) return fail(r.error());
    if (be32(tail.data()) != kTailMagic) return fail(Error::InvalidMagic);
    return packet;
}

} // namespace brisvane::gameserver
