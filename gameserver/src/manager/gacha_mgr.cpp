/*
 * Runs the one gacha banner. Random bytes come from the kernel through systemRandomBytes, or from
 * a source a test swaps in through the process-wide current_source pointer, and are turned into
 * uniform doubles, single bytes and rejection-sampled indices. drawGacha reads the pity counters
 * in GameGlobals and gets each result's chances from getFiveStarRate and getFourStarRate. It then
 * picks a pool per result and updates the counters and rate-up guarantees as it goes. The build
 * functions turn the drawn ids and the banner state into protocol answers, and the pity-line
 * helpers trace the counters with the rate of the next draw.
 */
#include "gameserver/src/manager/gacha_mgr.hpp"

#include "common/log.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/state/globals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <sys/random.h>

namespace brisvane::gameserver::manager {

namespace {

// The banner's fixed figures.
constexpr std::uint32_t kGachaId = 1001;
constexpr std::uint32_t kCeilingNum = 200;
constexpr std::uint32_t kCeilingRepeatedCnt = 300;
constexpr std::int64_t kGachaEndTime = 2524608000;
constexpr std::uint32_t kGachaTokenItemId = 252;
constexpr std::uint32_t kGachaTokenItemNum = 20;

// The five-star counter value at which a five-star is certain, and the
// four-star one.
constexpr std::uint32_t kFiveStarHardPity = 89;
constexpr std::uint32_t kFourStarHardPity = 9;

// Static storage gives the default source a fixed address, so requestRandomSource can tell by
// comparing pointers whether a test has replaced it.
const RandomBytes kSystemSource = systemRandomBytes;
// ScopedGachaRandomSource swaps this with an exchange and restores it with a store. Readers load
// it with acquire ordering, so the source it points to is seen fully built.
std::atomic<const RandomBytes*> current_source{&kSystemSource};

proto::Item gachaTokenItem() {
    proto::Item item;
    item.item_id = kGachaTokenItemId;
    item.num = kGachaTokenItemNum;
    return item;
}

// The off-banner four-star avatars, or what stands in for them when the roster
// has none: the four-star light cones, then the rate-up four-stars.
std::span<const std::uint32_t> offBannerAvatarPool(const GameGlobals& globals) {
    // Falls back from the roster to the four-star light cones, then to the rate-up four-stars. If
    // that last list is also empty, pickRandomId fails with Unexpected.
    if (!globals.avatar_list.empty()) return globals.avatar_list;
    if (!data::kLightconeList4.empty()) return data::kLightconeList4;
    return globals.banner_state.rate_up_four_stars;
}

} // namespace

// ---------------------------------------------------------------- chance

Status systemRandomBytes(std::span<std::uint8_t> out) {
    // getrandom may return fewer bytes than asked, so the loop moves past what arrived and asks
    // again for the rest. An EINTR interruption is retried without consuming anything.
    while (!out.empty()) {
        ssize_t got = ::getrandom(out.data(), out.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(fromErrno(errno));
        }
        out = out.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

const RandomBytes& gachaRandomSource() {
    return *current_source.load(std::memory_order_acquire);
}

ScopedGachaRandomSource::ScopedGachaRandomSource(RandomBytes source)
    : source_(std::move(source)),
      previous_(current_source.exchange(&source_, std::memory_order_acq_rel)) {}

ScopedGachaRandomSource::~ScopedGachaRandomSource() {
    current_source.store(previous_, std::memory_order_release);
}

RandomBuffer::RandomBuffer(RandomBytes fill)
    : fill_(std::move(fill)), reader_([this](std::span<std::uint8_t> out) { return read(out); }) {}

Status RandomBuffer::read(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        // next_ == kSize means every buffered byte has been handed out. A failed fill returns
        // before next_ is reset, so the next read tries the fill again. Bytes already copied into
        // out stay there.
        if (next_ == kSize) {
            if (auto r = fill_(bytes_); !r) return r;
            next_ = 0;
        }
        // Example: 8 bytes asked with 4 left copies those 4, refills, then copies the other 4 from
        // position 0.
        const std::size_t n = std::min(out.size(), kSize - next_);
        std::memcpy(out.data(), bytes_.data() + next_, n);
        next_ += n;
        out = out.subspan(n);
    }
    return {};
}

const RandomBytes& requestRandomSource(const RandomBuffer& buffer) {
    const RandomBytes* current = current_source.load(std::memory_order_acquire);
    // Only the kernel's source goes through the buffer; a test's source is returned as it is.
    return current == &kSystemSource ? buffer.bytes() : *current;
}

Result<double> randomUnit(const RandomBytes& random) {
    std::array<std::uint8_t, 8> bytes{};
    if (auto r = random(bytes); !r) return fail(r.error());
    std::uint64_t bits = 0;
    // memcpy takes the bytes in the machine's byte order; any order serves, since every bit is
    // random.
    std::memcpy(&bits, bytes.data(), bytes.size());
    // The top 53 bits, scaled: every value k / 2^53 for k below 2^53 is
    // equally likely, and 1.0 cannot come out.
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

Result<std::uint8_t> randomByte(const RandomBytes& random) {
    std::array<std::uint8_t, 1> byte{};
    if (auto r = random(byte); !r) return fail(r.error());
    return byte[0];
}

Result<std::size_t> randomIndex(const RandomBytes& random, std::size_t count) {
    // A 32-bit draw cannot index more than 2^32 values, and a count of 0 has no index to give.
    if (count == 0 || count > std::numeric_limits<std::uint32_t>::max())
        return fail(Error::Unexpected);
    // Values from `limit` up would make the lowest indices more likely than
    // the others; they are drawn again.
    const std::uint64_t range = std::uint64_t{1} << 32;
    // For count 10, 2^32 % 10 is 6, so limit is 4294967290 and the six values from 4294967290 to
    // 4294967295 are redrawn. The rest split into equal shares per index.
    const std::uint64_t limit = range - range % count;
    while (true) {
        std::array<std::uint8_t, 4> bytes{};
        if (auto r = random(bytes); !r) return fail(r.error());
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data(), bytes.size());
        if (value < limit) return static_cast<std::size_t>(value % count);
    }
}

Result<std::uint32_t> pickRandomId(const RandomBytes& random, std::span<const std::uint32_t> ids) {
    auto index = randomIndex(random, ids.size());
    if (!index) return fail(index.error());
    return ids[*index];
}

// ---------------------------------------------------------------- rates

double gachaPow(double x, double y) {
    // The callers only pass x above 0 (five-star pity of at least 72, four-star pity of at least
    // 6), so the logarithm stays finite.
    return std::exp(y * std::log(x));
}

double getFiveStarRate(std::uint32_t pity) {
    if (pity < 21) return 0.02;
    if (pity < 72) return 0.008;
    // Example: pity 89 gives (89 - 71) / 18 = 1, and 0.008 + 0.992 * 1 = 1.0. Pity 72 gives a base
    // of 1/18, so the rise starts just above 0.008.
    return 0.008 + 0.992 * gachaPow((static_cast<double>(pity) - 71.0) / 18.0, 2.8);
}

double getFourStarRate(std::uint32_t pity) {
    if (pity < 6) return 0.055;
    return 0.055 + 0.945 * gachaPow((static_cast<double>(pity) - 5.0) / 3.5, 2.2);
}

// ---------------------------------------------------------------- the draw

Result<std::vector<std::uint32_t>> drawGacha(GameGlobals& globals, std::uint32_t count,
                                             const RandomBytes& random) {
    const BannerState& banner = globals.banner_state;
    std::vector<std::uint32_t> selected_ids;
    selected_ids.reserve(count);
    bool got_four_star = false;

    for (std::uint32_t n = 0; n < count; ++n) {
        // The rates are read before this result changes the counters, so each draw uses the pity
        // left by the draws before it.
        const double five_star_rate = getFiveStarRate(globals.five_star_pity);
        const double four_star_rate = getFourStarRate(globals.four_star_pity);
        auto random_value = randomUnit(random);
        if (!random_value) return fail(random_value.error());

        std::span<const std::uint32_t> selected_banner;
        // One roll decides the tier. A roll below the five-star rate, or the five-star hard pity,
        // gives a five-star, which wins even when the four-star counter is also at its hard pity.
        if (*random_value < five_star_rate || globals.five_star_pity == kFiveStarHardPity) {
            globals.five_star_pity = 0;
            if (globals.guaranteed_five_star_rate_up) {
                globals.guaranteed_five_star_rate_up = false;
                selected_banner = banner.rate_up;
            } else {
                auto coin = randomByte(random);
                if (!coin) return fail(coin.error());
                // Without a guarantee, an odd byte makes the five-star rate-up, half the time.
                // Losing to the standard banner makes the next five-star rate-up.
                if ((*coin & 1) != 0) {
                    selected_banner = banner.rate_up;
                } else {
                    selected_banner = banner.standard_banner;
                    globals.guaranteed_five_star_rate_up = true;
                }
            }
        } else if (globals.four_star_pity == kFourStarHardPity ||
                   *random_value < five_star_rate + four_star_rate) {
            globals.four_star_pity = 0;
            got_four_star = true;
            if (globals.guaranteed_four_star_rate_up) {
                globals.guaranteed_four_star_rate_up = false;
                selected_banner = banner.rate_up_four_stars;
            } else {
                auto u = randomUnit(random);
                if (!u) return fail(u.error());
                // Without a guarantee, 70 percent of four-stars are rate-up. Otherwise a coin
                // picks off-banner avatars or four-star light cones, and the next four-star is
                // then rate-up for certain.
                if (*u < 0.7) {
                    selected_banner = banner.rate_up_four_stars;
                } else {
                    auto coin = randomByte(random);
                    if (!coin) return fail(coin.error());
                    selected_banner = (*coin & 1) != 0
                                          ? offBannerAvatarPool(globals)
                                          : std::span<const std::uint32_t>(data::kLightconeList4);
                    globals.guaranteed_four_star_rate_up = true;
                }
            }
        } else {
            globals.four_star_pity += 1;
            selected_banner = data::kLightconeList3;
        }
        // Raised after every result, a five-star included, so a five-star leaves the counter at 1,
        // not 0.
        globals.five_star_pity += 1;

        auto id = pickRandomId(random, selected_banner);
        if (!id) return fail(id.error());
        selected_ids.push_back(*id);
    }

    // Only the four-star branch sets got_four_star. A multi-draw whose only rare result is a
    // five-star still gets a replacement, and the replaced position may be that five-star.
    if (count > 1 && !got_four_star) {
        auto position = randomIndex(random, selected_ids.size());
        if (!position) return fail(position.error());
        auto id = pickRandomId(random, banner.rate_up_four_stars);
        if (!id) return fail(id.error());
        selected_ids[*position] = *id;
    }
    return selected_ids;
}

// ---------------------------------------------------------------- records

proto::GetGachaInfoScRsp buildGachaInfo(const BannerState& banner) {
    proto::GetGachaInfoScRsp answer;
    // FMCPOBKEMAG, EOHEEGMKMOE and DKHDCPOOHKA take the same values here as in buildDoGachaAnswer.
    answer.FMCPOBKEMAG = 20;
    answer.APOCGAOJOJF = 900;
    proto::GachaInfo& info = answer.gacha_info_list.emplace_back();
    info.gacha_id = kGachaId;
    info.EOHEEGMKMOE = 1;
    info.DKHDCPOOHKA = 3;
    info.end_time = kGachaEndTime;
    proto::GachaCeiling& ceiling = info.gacha_ceiling.emplace();
    ceiling.ceiling_num = kCeilingNum;
    // The ceiling list follows the standard banner as it stands: one entry per id, each with a
    // repeated count of 300.
    for (std::uint32_t id : banner.standard_banner) {
        proto::GachaCeilingAvatar& avatar = ceiling.avatar_list.emplace_back();
        avatar.avatar_id = id;
        avatar.repeated_cnt = kCeilingRepeatedCnt;
    }
    return answer;
}

proto::GachaItem buildGachaItem(std::uint32_t id, const BannerState& banner) {
    proto::GachaItem item;
    proto::ItemList& transfer = item.transfer_item_list.emplace();
    // Ids above 9999 keep the empty transfer list emplaced above, and an id of at most 9999 that
    // is on neither banner gets the token alone. Example: 1234 on the rate-up list transfers item
    // 11234 plus the token.
    if (id <= 9999) {
        if (inList(banner.standard_banner, id) || inList(banner.rate_up, id)) {
            proto::Item& avatar_item = transfer.item_list.emplace_back();
            avatar_item.item_id = id + 10000;
            avatar_item.num = 1;
        }
        transfer.item_list.push_back(gachaTokenItem());
    }
    item.token_item.emplace().item_list.push_back(gachaTokenItem());
    item.gacha_item.emplace().item_id = id;
    return item;
}

proto::DoGachaScRsp buildDoGachaAnswer(const proto::DoGachaCsReq& request,
                                       std::span<const std::uint32_t> ids,
                                       const BannerState& banner) {
    proto::DoGachaScRsp answer;
    answer.gacha_item_list.reserve(ids.size());
    for (std::uint32_t id : ids)
        answer.gacha_item_list.push_back(buildGachaItem(id, banner));
    // gacha_num and gacha_id echo the request; neither is taken from the number of ids.
    answer.gacha_num = request.gacha_num;
    answer.ceiling_num = kCeilingNum;
    answer.gacha_id = request.gacha_id;
    answer.DKHDCPOOHKA = 3;
    answer.FMCPOBKEMAG = 20;
    answer.EOHEEGMKMOE = 1;
    return answer;
}

// ---------------------------------------------------------------- pity lines

std::string formatRate(double percent) {
    // Fixed notation with no precision given is the shortest form that reads
    // back as the same double.
    std::array<char, 400> text{};
    auto [end, ec] =
        std::to_chars(text.data(), text.data() + text.size(), percent, std::chars_format::fixed);
    // On a conversion error, fmt's own formatting of the double is used instead.
    if (ec != std::errc{}) return fmt::format("{}", percent);
    return std::string(text.data(), end);
}

std::string fiveStarPityLine(std::uint32_t pity) {
    return fmt::format("FIVE STAR PITY: {}, (RATE: {}%)", pity,
                       formatRate(getFiveStarRate(pity) * 100));
}

std::string fourStarPityLine(std::uint32_t pity) {
    return fmt::format("FOUR STAR PITY: {}, (RATE: {}%)", pity,
                       formatRate(getFourStarRate(pity) * 100));
}

void printPityLines(const GameGlobals& globals) {
    log::traceLines(
        {fiveStarPityLine(globals.five_star_pity), fourStarPityLine(globals.four_star_pity)});
}

} // namespace brisvane::gameserver::manager
