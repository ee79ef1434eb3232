#pragma once

#include "gameserver/src/net/network.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

namespace brisvane::gameserver::testing {

using Bytes = std::vector<std::uint8_t>;

// A byte string that hands out its bytes in pieces of 1..max_chunk bytes
// (chosen by a seeded generator), as a socket may, and then reports the end.
class MemorySource final : public network::ByteSource {
public:
    explicit MemorySource(Bytes bytes, std::size_t max_chunk = SIZE_MAX, unsigned seed = 1)
        : bytes_(std::move(bytes)), max_chunk_(max_chunk), rng_(seed) {}

    Result<std::size_t> readSome(std::span<std::uint8_t> out) override {
        std::size_t left = bytes_.size() - pos_;
        std::size_t n = std::min(out.size(), left);
        if (max_chunk_ != SIZE_MAX && n > 0) {
            n = std::min<std::size_t>(n, 1 + rng_() % max_chunk_);
        }
        if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
        pos_ += n;
        ++calls_;
        return n;
    }

    std::size_t consumed() const { return pos_; }
    std::size_t calls() const { return calls_; }

private:
    Bytes bytes_;
    std::size_t pos_ = 0;
    std::size_t max_chunk_;
    std::size_t calls_ = 0;
    std::minstd_rand rng_;
};

inline void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame as a client writes it, with any head and a free body-length field.
inline Bytes clientFrame(std::uint16_t cmd_id, const Bytes& body, const Bytes& head = {},
                         std::uint32_t kHeadMagic = 0x9D74C714,
                         std::uint32_t kTailMagic = 0xD7A152C8) {
    Bytes out;
    put32(out, kHeadMagic);
    put16(out, cmd_id);
    put16(out, static_cast<std::uint16_t>(head.size()));
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, kTailMagic);
    return out;
}

} // namespace brisvane::gameserver::testing
