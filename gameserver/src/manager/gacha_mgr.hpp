#pragma once

// The gacha: its random source, its rates, the draw with its pity counters and
// guarantees, and the records of the banner and draw answers.

#include "common/error.hpp"
#include "gameserver/src/state/gameplay_state.hpp"
#include "protocol/gacha_service.pb.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace brisvane::gameserver {
struct GameGlobals;
}

namespace brisvane::gameserver::manager {

// ---------------------------------------------------------------- chance

// Fills the whole of `out` with random bytes, or fails. Every chance of a draw
// comes from one of these.
using RandomBytes = std::function<Status(std::span<std::uint8_t> out)>;

// The kernel's cryptographically secure source, getrandom(2). Fails only when
// the kernel refuses (the error named by errno).
Status systemRandomBytes(std::span<std::uint8_t> out);

// The source the draw requests use: the kernel's, unless a test has put its
// own in place with ScopedGachaRandomSource. The reference stays valid until
// that replacement ends.
const RandomBytes& gachaRandomSource();

// Test seam: while an instance lives, gachaRandomSource() is `source`; its end
// puts the previous source back. Create it before the server thread draws and
// end it after the last draw; instances nest in stack order.
class ScopedGachaRandomSource {
public:
    explicit ScopedGachaRandomSource(RandomBytes source);
    ~ScopedGachaRandomSource();
    ScopedGachaRandomSource(const ScopedGachaRandomSource&) = delete;
    ScopedGachaRandomSource& operator=(const ScopedGachaRandomSource&) = delete;

private:
    RandomBytes source_;
    const RandomBytes* previous_;
};

// Random bytes read through a buffer: one call of `fill` fills all of it, and
// reads take from it in order until it is used up, when the next read fills
// it again. A draw request reads through a buffer of its own on the handler's
// stack, so one getrandom serves a whole ten-draw instead of one per chance,
// and no request reads bytes left over from another.
class RandomBuffer {
public:
    // Enough for a ten-draw on its most expensive path (21 bytes a draw and
    // 8 for the multi-draw rule); only a redrawn index needs a second fill.
    static constexpr std::size_t kSize = 256;

    explicit RandomBuffer(RandomBytes fill = systemRandomBytes);
    RandomBuffer(const RandomBuffer&) = delete;
    RandomBuffer& operator=(const RandomBuffer&) = delete;

    // Fills `out` from the buffer, filling the buffer again as often as `out`
    // needs. A fill that fails fails the read, and nothing of it is handed out.
    Status read(std::span<std::uint8_t> out);

    // A source that reads through this buffer; valid while the buffer lives.
    const RandomBytes& bytes() const { return reader_; }

private:
    RandomBytes fill_;
    RandomBytes reader_;
    std::size_t next_ = kSize; // nothing buffered yet: the first read fills
    // Not initialised: every byte is written by a fill before it is read.
    std::array<std::uint8_t, kSize> bytes_;
};

// The source of one draw request: `buffer`, which reads the kernel's source,
// unless a test has put its own in place with ScopedGachaRandomSource; that
// one is read as it is, so it sees every chance as the draw asks for it.
// Valid while `buffer` lives and the test's replacement stands.
const RandomBytes& requestRandomSource(const RandomBuffer& buffer);

// A double drawn uniformly from [0, 1) (53 random bits).
Result<double> randomUnit(const RandomBytes& random);
// One random byte.
Result<std::uint8_t> randomByte(const RandomBytes& random);
// An index drawn uniformly from 0 to `count` - 1 by rejection, so no index is
// favoured. `count` must not be 0 (Unexpected).
Result<std::size_t> randomIndex(const RandomBytes& random, std::size_t count);
// The element of `ids` at a uniformly drawn index. `ids` must not be empty
// (Unexpected).
Result<std::uint32_t> pickRandomId(const RandomBytes& random, std::span<const std::uint32_t> ids);

// ---------------------------------------------------------------- rates

// x^y as exp(y * ln x): the rates must come out to the last bit as the banner
// defines them, which std::pow does not promise.
double gachaPow(double x, double y);

// Chance of a five-star for the five-star counter `pity`: 0.02 below 21, 0.008
// from 21 to 71, then rising to 1.0 at 89.
double getFiveStarRate(std::uint32_t pity);
// Chance of a four-star for the four-star counter `pity`: 0.055 below 6, then
// rising; above 1 at 9 (not capped: 9 is a certain four-star anyway).
double getFourStarRate(std::uint32_t pity);

// ---------------------------------------------------------------- the draw

// Most results one request may ask for (what the client asks for at most).
inline constexpr std::uint32_t kMaxGachaNum = 10;

// Draws `count` results in order and applies the multi-draw rule (a draw of
// two or more without a four-star gets one result, anywhere, replaced by a
// rate-up four-star). Updates the pity counters and guarantees of `globals` as
// each draw is made, so a failure (only of `random`) keeps the changes of the
// draws already done. `count` should be at most kMaxGachaNum; the caller bounds
// it.
Result<std::vector<std::uint32_t>> drawGacha(GameGlobals& globals, std::uint32_t count,
                                             const RandomBytes& random);

// ---------------------------------------------------------------- records

// The one banner, with the standard banner as it stands as its ceiling list.
proto::GetGachaInfoScRsp buildGachaInfo(const BannerState& banner);

// One result of a draw answer: the token item always; a five-star avatar
// (standard or rate-up, id at most 9999) also gives its item id + 10000; a
// light cone (id above 9999) gives no transfer item.
proto::GachaItem buildGachaItem(std::uint32_t id, const BannerState& banner);

// The draw answer for `ids` drawn for `request`.
proto::DoGachaScRsp buildDoGachaAnswer(const proto::DoGachaCsReq& request,
                                       std::span<const std::uint32_t> ids,
                                       const BannerState& banner);

// ---------------------------------------------------------------- pity lines

// A rate in percent, in the shortest decimal form that reads back as the same
// double, never with an exponent, without a fraction when it is whole.
std::string formatRate(double percent);

// "FIVE STAR PITY: <pity>, (RATE: <rate of the next draw>%)", no line feed.
std::string fiveStarPityLine(std::uint32_t pity);
// "FOUR STAR PITY: <pity>, (RATE: <rate of the next draw>%)", no line feed.
std::string fourStarPityLine(std::uint32_t pity);

// Writes both lines to standard error in one write, five-star first, for the
// counters of `globals` as they stand.
void printPityLines(const GameGlobals& globals);

} // namespace brisvane::gameserver::manager
