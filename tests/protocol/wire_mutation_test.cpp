// Hostile input against every request decoder of the schema: seeded byte
// flips, truncations, insertions and random buffers. Each decode must end in a
// value or in NotEnoughData / InvalidInput; ASan and LSan (the CI build) catch
// crashes and leaks.

#include "protocol/src/request_table.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace brisvane::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A seed input that reaches into sub-messages, lists and maps: every field
// number 1..40 and a few wide ones, in every wire form, nested once.
Bytes seedInput(std::mt19937& rng) {
    Bytes out;
    auto varint = [&](std::uint64_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    };
    const std::uint32_t wide[] = {1240, 1454, 1000, 1859, 2000, 1278, 749, 932, 1335};
    std::uniform_int_distribution<int> pick(0, 99);
    for (std::uint32_t n = 1; n <= 49; ++n) {
        std::uint32_t field = n <= 40 ? n : wide[n - 41];
        switch (pick(rng) % 4) {
        case 0:
            varint(field << 3);
            varint(pick(rng) < 50 ? pick(rng) : ~std::uint64_t{0});
            break;
        case 1:
            varint(field << 3 | 5);
            for (int i = 0; i < 4; ++i)
                out.push_back(pick(rng));
            break;
        case 2:
            varint(field << 3 | 1);
            for (int i = 0; i < 8; ++i)
                out.push_back(pick(rng));
            break;
        default: {
            Bytes inner = {0x08, 0x01, 0x12, 0x02, 0x08, 0x02, 0x1A, 0x00, 0x20, 0x03};
            varint(field << 3 | 2);
            varint(inner.size());
            out.insert(out.end(), inner.begin(), inner.end());
        }
        }
    }
    return out;
}

void mutate(Bytes& b, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    switch (rng() % 5) {
    case 0: // flip bits
        if (!b.empty()) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
    case 1: // truncate
        if (!b.empty()) b.resize(rng() % b.size());
        break;
    case 2: // overwrite with a random byte
        if (!b.empty()) b[rng() % b.size()] = static_cast<std::uint8_t>(byte(rng));
        break;
    case 3: // insert a random byte
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(b.empty() ? 0 : rng() % b.size()),
                 static_cast<std::uint8_t>(byte(rng)));
        break;
    default: // a fresh random buffer
        b.resize(rng() % 64);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(byte(rng));
    }
}

TEST(WireMutation, RequestDecodersFailCleanly) {
    auto decoders = requestDecoders();
    if (decoders.empty()) GTEST_SKIP() << "the schema has no request messages";
    for (const auto& d : decoders) {
        SCOPED_TRACE(std::string(d.name));
        std::mt19937 rng(0x5EED); // fixed seed: the same run every time
        for (int round = 0; round < 300; ++round) {
            Bytes input = seedInput(rng);
            for (int step = 0; step < 8; ++step) {
                mutate(input, rng);
                Status s = d.decode(std::span<const std::uint8_t>(input));
                if (!s) {
                    ASSERT_TRUE(s.error() == Error::NotEnoughData ||
                                s.error() == Error::InvalidInput)
                        << name(s.error());
                }
            }
        }
    }
}

} // namespace
} // namespace brisvane::proto
