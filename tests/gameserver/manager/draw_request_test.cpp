#include "common/log.hpp"
#include "gameserver/src/manager/gacha_mgr.hpp"
#include "gameserver/src/state/globals.hpp"
#include "tests/support/gacha_random.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using manager::RandomBuffer;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stands in for the kernel: hands out one seeded stream and keeps every fill
// it made, so a test can tell which fill a byte came from.
class RecordingFill {
public:
    explicit RecordingFill(std::uint64_t seed = 7) : state_(std::make_shared<State>(seed)) {}

    manager::RandomBytes bytes() const {
        return [state = state_](std::span<std::uint8_t> out) -> Status {
            Bytes& fill = state->fills.emplace_back();
            for (auto& b : out) {
                b = static_cast<std::uint8_t>(state->engine() >> 56);
                fill.push_back(b);
            }
            return {};
        };
    }

    const std::vector<Bytes>& fills() const { return state_->fills; }

    // Every byte handed out so far, fill after fill.
    Bytes stream() const {
        Bytes all;
        for (const Bytes& f : state_->fills)
            all.insert(all.end(), f.begin(), f.end());
        return all;
    }

private:
    struct State {
        explicit State(std::uint64_t seed) : engine(seed) {}
        std::mt19937_64 engine;
        std::vector<Bytes> fills;
    };
    std::shared_ptr<State> state_;
};

Bytes readAll(RandomBuffer& buffer, const std::vector<std::size_t>& sizes) {
    Bytes got;
    for (std::size_t size : sizes) {
        Bytes part(size);
        EXPECT_TRUE(buffer.read(part)) << size;
        got.insert(got.end(), part.begin(), part.end());
    }
    return got;
}

} // namespace

// Whatever the sizes of the reads, they hand out the fills' bytes in order,
// none twice and none skipped, and fill the whole buffer only when it is used
// up, reads that straddle its end included.
TEST(RandomBufferTest, ReadsTakeTheFillsInOrderAcrossRefills) {
    constexpr std::size_t k = RandomBuffer::kSize;
    struct Case {
        std::vector<std::size_t> reads;
        std::size_t fills;
    };
    const Case cases[] = {
        {{}, 0},
        {{8}, 1},
        {{k}, 1},
        {{k - 6, 8}, 2},    // a double drawn across the end of the buffer
        {{k - 6, 4, 2}, 1}, // used up exactly: the next read refills
        {{k - 6, 4, 2, 1}, 2},
        {{k + 1}, 2},
        {{3 * k + 5}, 4},
        {{1, k, k, 7}, 3},
    };
    for (const Case& c : cases) {
        RecordingFill fill;
        RandomBuffer buffer(fill.bytes());
        Bytes got = readAll(buffer, c.reads);
        ASSERT_EQ(fill.fills().size(), c.fills) << ::testing::PrintToString(c.reads);
        for (const Bytes& f : fill.fills())
            EXPECT_EQ(f.size(), k);
        Bytes stream = fill.stream();
        EXPECT_EQ(got, Bytes(stream.begin(), stream.begin() + static_cast<long>(got.size())))
            << ::testing::PrintToString(c.reads);
    }
}

// Each request reads through a buffer of its own: the second starts on a new
// fill, not on what the first left in its buffer.
TEST(RandomBufferTest, ANewRequestStartsOnAFreshFill) {
    RecordingFill fill;
    Bytes first, second;
    {
        RandomBuffer request(fill.bytes());
        first = readAll(request, {RandomBuffer::kSize - 6, 8}); // refills, leaves 254 bytes
    }
    {
        RandomBuffer request(fill.bytes());
        second = readAll(request, {8});
    }
    ASSERT_EQ(fill.fills().size(), 3u);
    EXPECT_EQ(second, Bytes(fill.fills()[2].begin(), fill.fills()[2].begin() + 8));
}

// A fill that fails fails the read, and none of its bytes are handed out
// later: the next read starts on a whole new fill.
TEST(RandomBufferTest, AFailedFillHandsOutNothingOfIt) {
    int calls = 0;
    RandomBuffer buffer([&calls](std::span<std::uint8_t> out) -> Status {
        ++calls;
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(calls));
        if (calls == 1) return fail(Error::InputOutput); // written in part, then refused
        return {};
    });
    Bytes part(8);
    EXPECT_EQ(buffer.read(part), fail(Error::InputOutput));
    ASSERT_TRUE(buffer.read(part));
    EXPECT_EQ(part, Bytes(8, 2));
    EXPECT_EQ(calls, 2);
}

// A ten-draw takes one fill, as drawn and when every draw is forced down the
// four-star road (two doubles, a coin and a pick: the most a draw reads).
TEST(RandomBufferTest, ATenDrawTakesOneFill) {
    GameGlobals globals(std::filesystem::path("."));
    globals.avatar_list = {1001, 1105, 1106};
    for (bool every_draw_four_star : {false, true}) {
        for (std::uint64_t seed = 1; seed <= 200; ++seed) {
            RecordingFill kernel(seed);
            RandomBuffer request(kernel.bytes());
            std::size_t read = 0;
            // The five-star counter moves once a draw, after its reads: a read
            // that sees a new value is the first of a draw, made before the
            // four-star counter and guarantee are looked at.
            std::uint32_t draw_seen = ~0u;
            manager::RandomBytes source = [&](std::span<std::uint8_t> out) -> Status {
                if (every_draw_four_star && globals.five_star_pity != draw_seen) {
                    draw_seen = globals.five_star_pity;
                    globals.four_star_pity = 9;
                    globals.guaranteed_four_star_rate_up = false;
                }
                read += out.size();
                return request.read(out);
            };
            ASSERT_TRUE(manager::drawGacha(globals, manager::kMaxGachaNum, source));
            EXPECT_EQ(kernel.fills().size(), 1u)
                << "seed " << seed << ", " << read << " bytes read";
        }
    }
}

// A request reads through its buffer, unless a test has put its own source in
// place: that one sees every chance as the draw asks for it.
TEST(RandomBufferTest, ARequestReadsTheTestSourceWhileOneStands) {
    RecordingFill kernel;
    RandomBuffer request(kernel.bytes());
    ScriptedSource script{coin(7)};
    {
        manager::ScopedGachaRandomSource seam(script.bytes());
        EXPECT_EQ(manager::randomByte(manager::requestRandomSource(request)), 7);
        EXPECT_EQ(kernel.fills().size(), 0u);
    }
    EXPECT_EQ(script.left(), 0u);
    auto byte = manager::randomByte(manager::requestRandomSource(request));
    ASSERT_EQ(kernel.fills().size(), 1u);
    EXPECT_EQ(byte, kernel.fills()[0][0]);
}

// The two pity lines go out whole, five-star first, in one write, so no other
// line can come between them.
TEST(GachaPityLinesTest, BothLinesGoOutInOneWrite) {
    GameGlobals globals(std::filesystem::path("."));
    globals.five_star_pity = 5;
    globals.four_star_pity = 3;
    std::vector<std::string> writes;
    log::setSink([&writes](std::string_view written) { writes.emplace_back(written); });
    manager::printPityLines(globals);
    log::setSink({});
    EXPECT_EQ(writes, std::vector<std::string>{"FIVE STAR PITY: 5, (RATE: 2%)\n"
                                               "FOUR STAR PITY: 3, (RATE: 5.5%)\n"});
}
