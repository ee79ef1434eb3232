/*
 * Checks Packet::read, which pulls one frame at a time from a network::BufferedReader over an
 * in-memory source. Table tests feed good and broken frames, whole and in small chunks, so reads
 * stop mid-field. referenceRead restates the frame rules over a whole buffer, and the fuzz test
 * mutates seed streams, reads each both ways and requires the same frames and the same final
 * error. As referenceRead reads it, a frame is a 4-byte head magic, a 2-byte command id, a 2-byte
 * head length, a 4-byte body length, the head and body bytes, then a 4-byte tail magic, all
 * big-endian.
 */
#include "gameserver/src/net/packet.hpp"

#include "tests/support/frame_source.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;

namespace {

// Builds a fresh source and reader on each call, so every read starts at the first byte; max_chunk
// goes to the source, and SIZE_MAX leaves the stream undivided.
Result<Packet> readOne(const Bytes& bytes, std::size_t max_chunk = SIZE_MAX) {
    MemorySource source(bytes, max_chunk);
    network::BufferedReader reader(source);
    return Packet::read(reader);
}

} // namespace

TEST(PacketTest, ReadsWellFormedFrames) {
    struct Case {
        const char* what;
        Bytes frame;
        std::uint16_t cmd_id;
        Bytes body;
    };
    const Bytes body = {1, 2, 3, 4, 5};
    const Case cases[] = {
        {"empty body", clientFrame(18, {}), 18, {}},
        {"body", clientFrame(47, body), 47, body},
        {"head is skipped", clientFrame(65535, body, {9, 9, 9}), 65535, body},
        {"id zero", clientFrame(0, {}), 0, {}},
    };
    for (const auto& c : cases) {
        // Chunks of 1 and 3 bytes stop reads inside the header and the magics at different
        // offsets, and SIZE_MAX hands over the frame whole; all three must give the same packet.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
            auto r = readOne(c.frame, chunk);
            ASSERT_TRUE(r) << c.what << " chunk " << chunk << ": " << name(r.error());
            EXPECT_EQ(std::to_underlying(r->cmd_id), c.cmd_id) << c.what;
            EXPECT_EQ(r->body, c.body) << c.what;
        }
    }
}

TEST(PacketTest, RefusesBadFrames) {
    struct Case {
        const char* what;
        Bytes bytes;
        Error error;
    };
    // A header alone whose body length field is 0x1000000, with no body behind it: expecting
    // BodyTooLarge rather than ConnectionClosed means the length is refused before the reader
    // waits for a body.
    Bytes over_limit;
    put32(over_limit, 0x9D74C714);
    put16(over_limit, 18);
    put16(over_limit, 0);
    put32(over_limit, 0x1000000);
    // A head of 1 byte and a body of 3 make a 20-byte frame: header at 0 to 11, head at 12, body
    // at 13 to 15, tail magic at 16 to 19, so the cuts at 3, 11, 12, 15 and 19 each end in a
    // different part.
    Bytes whole = clientFrame(18, {7, 7, 7}, {1});
    const Case cases[] = {
        {"nothing", {}, Error::ConnectionClosed},
        {"wrong head magic", clientFrame(18, {}, {}, 0x9D74C715), Error::InvalidMagic},
        {"wrong tail magic", clientFrame(18, {1}, {}, 0x9D74C714, 0xD7A152C9), Error::InvalidMagic},
        {"body length over the limit", over_limit, Error::BodyTooLarge},
        {"cut in the magic", Bytes(whole.begin(), whole.begin() + 3), Error::ConnectionClosed},
        {"cut in the header", Bytes(whole.begin(), whole.begin() + 11), Error::ConnectionClosed},
        {"cut in the head", Bytes(whole.begin(), whole.begin() + 12), Error::ConnectionClosed},
        {"cut in the body", Bytes(whole.begin(), whole.begin() + 15), Error::ConnectionClosed},
        {"cut before the tail", Bytes(whole.begin(), whole.end() - 1), Error::ConnectionClosed},
    };
    for (const auto& c : cases) {
        auto r = readOne(c.bytes);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what << ": " << name(r.error());
    }
}

TEST(PacketTest, LargestBodyIsAccepted) {
    Bytes body(kMaxBodyLength, 0xAB);
    auto r = readOne(clientFrame(51, body), 100000);
    ASSERT_TRUE(r) << name(r.error());
    EXPECT_EQ(r->body.size(), kMaxBodyLength);
    EXPECT_EQ(r->body.back(), 0xAB);
}

TEST(PacketTest, FramesBackToBackAreReadInTurn) {
    // The 40000-byte third body comes through 7-byte chunks, so it spans thousands of source
    // reads; once the stream is used up the next read must end as ConnectionClosed.
    Bytes stream = concat(concat(clientFrame(1, {1}), clientFrame(2, {}, {5, 5})),
                          clientFrame(3, Bytes(40000, 3)));
    MemorySource source(stream, 7);
    network::BufferedReader reader(source);
    for (std::uint16_t id : {1, 2, 3}) {
        auto r = Packet::read(reader);
        ASSERT_TRUE(r) << id;
        EXPECT_EQ(std::to_underlying(r->cmd_id), id);
    }
    auto end = Packet::read(reader);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), Error::ConnectionClosed);
}

// A straightforward whole-buffer reading of the frame rules, against which the
// incremental reader is checked on mutated input.
namespace {

struct RefFrame {
    std::uint16_t cmd_id;
    Bytes body;
};

struct RefOutcome {
    std::vector<RefFrame> frames;
    Error end;
};

// Scans frames from the start and stops at the first broken rule, keeping the frames already
// complete; the order of checks decides which error wins, so a wrong magic with 5 bytes left is
// InvalidMagic, and a body length over the limit is BodyTooLarge even when the bytes end right
// after the header.
RefOutcome referenceRead(const Bytes& in) {
    RefOutcome out;
    std::size_t pos = 0;
    // Reads n bytes at offset at as a big-endian number; each call follows a length check, so it
    // never reads past the end.
    auto be = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | in[at + i];
        return v;
    };
    for (;;) {
        const std::size_t left = in.size() - pos;
        if (left < 4) return out.end = Error::ConnectionClosed, out;
        if (be(pos, 4) != kHeadMagic) return out.end = Error::InvalidMagic, out;
        if (left < 12) return out.end = Error::ConnectionClosed, out;
        const std::uint32_t h = be(pos + 6, 2);
        const std::uint32_t b = be(pos + 8, 4);
        if (b > kMaxBodyLength) return out.end = Error::BodyTooLarge, out;
        if (left < 16 + std::size_t{h} + b) return out.end = Error::ConnectionClosed, out;
        if (be(pos + 12 + h + b, 4) != kTailMagic) return out.end = Error::InvalidMagic, out;
        out.frames.push_back({static_cast<std::uint16_t>(be(pos + 4, 2)),
                              Bytes(in.begin() + pos + 12 + h, in.begin() + pos + 12 + h + b)});
        // A frame with head length 1 and body length 3 moves pos by 20.
        pos += 16 + std::size_t{h} + b;
    }
}

// Applies one to four random edits: a bit flip, a byte overwrite, an insert, an erase, a
// truncation, an edge value in a length field, or a copied piece of at most 20 bytes; each case
// guards empty or short input so indices stay in range.
Bytes mutate(Bytes in, std::mt19937& rng) {
    const int rounds = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < rounds; ++i) {
        switch (rng() % 7) {
        case 0:
            if (!in.empty()) in[rng() % in.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            if (!in.empty()) in[rng() % in.size()] = static_cast<std::uint8_t>(rng());
            break;
        case 2:
            in.insert(in.begin() + rng() % (in.size() + 1), static_cast<std::uint8_t>(rng()));
            break;
        case 3:
            if (!in.empty()) in.erase(in.begin() + rng() % in.size());
            break;
        case 4: in.resize(rng() % (in.size() + 1)); break;
        case 5: { // a length field set to an edge value
            static const std::uint32_t edges[] = {0, 1, 0xFFFFFF, 0x1000000, 0xFFFFFFFF, 0xFFFF};
            // Only the first frame's header is touched: bytes 6 and 7 hold the head length, bytes
            // 8 to 11 the body length.
            if (in.size() >= 12) {
                std::uint32_t v = edges[rng() % std::size(edges)];
                if (rng() % 2) {
                    in[6] = static_cast<std::uint8_t>(v >> 8), in[7] = static_cast<std::uint8_t>(v);
                } else {
                    for (int k = 0; k < 4; ++k)
                        in[8 + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
                }
            }
            break;
        }
        case 6: { // a piece of the input repeated
            if (!in.empty()) {
                std::size_t from = rng() % in.size();
                std::size_t len = 1 + rng() % std::min<std::size_t>(in.size() - from, 20);
                Bytes piece(in.begin() + from, in.begin() + from + len);
                in.insert(in.begin() + rng() % (in.size() + 1), piece.begin(), piece.end());
            }
            break;
        }
        }
    }
    return in;
}

} // namespace

TEST(PacketTest, MutatedStreamsMatchTheFrameRules) {
    const std::vector<Bytes> seeds = {
        clientFrame(18, {}),
        clientFrame(47, {0x0A, 0x03, 'a', 'b', 'c'}, {1, 2}),
        concat(clientFrame(0, {}), clientFrame(65535, Bytes(300, 0x11), Bytes(20, 0))),
        concat(clientFrame(9, {1}), Bytes{0x9D, 0x74, 0xC7}),
    };
    // The fixed seed makes every run the same, so an iteration named in a failure can be replayed.
    std::mt19937 rng(12345);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        Bytes input = mutate(seeds[rng() % seeds.size()], rng);
        const RefOutcome expected = referenceRead(input);
        const std::size_t chunk = (rng() % 3 == 0) ? SIZE_MAX : 1 + rng() % 9;
        MemorySource source(input, chunk, static_cast<unsigned>(iteration));
        network::BufferedReader reader(source);
        std::size_t seen = 0;
        for (;;) {
            auto r = Packet::read(reader);
            if (!r) {
                // At the first error the reader must have yielded exactly the reference frames.
                ASSERT_EQ(seen, expected.frames.size()) << "iteration " << iteration;
                ASSERT_EQ(r.error(), expected.end) << "iteration " << iteration;
                break;
            }
            ASSERT_LT(seen, expected.frames.size()) << "iteration " << iteration;
            EXPECT_EQ(std::to_underlying(r->cmd_id), expected.frames[seen].cmd_id);
            EXPECT_EQ(r->body, expected.frames[seen].body);
            ++seen;
        }
    }
}
