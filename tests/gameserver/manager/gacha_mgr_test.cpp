#include "gameserver/src/manager/gacha_mgr.hpp"
#include "gameserver/src/state/globals.hpp"
#include "tests/support/gacha_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using manager::drawGacha;

namespace {

// Pools as the banner starts: standard five-stars 1003 1004 1101 1104 1209
// 1211, rate-up 1321, rate-up four-stars 1210 1108 1207; the three-star light
// cones are 20000 to 20022, the four-star ones 21000 to 21048, 21050 to 21052
// and 22000 to 22004.
constexpr double kThreeStar = 0.99; // above every rate sum below the soft pities
constexpr double kFiveStar = 0.0;
constexpr double kFourStar = 0.05; // between 0.02 and 0.02 + 0.055

struct GachaFixture : ::testing::Test {
    GachaFixture() : globals(std::filesystem::path(".")) {
        globals.avatar_list = {1001, 1105, 1106};
    }
    GameGlobals globals;

    void expectCounters(std::uint32_t five, std::uint32_t four, bool g5, bool g4) const {
        EXPECT_EQ(globals.five_star_pity, five);
        EXPECT_EQ(globals.four_star_pity, four);
        EXPECT_EQ(globals.guaranteed_five_star_rate_up, g5);
        EXPECT_EQ(globals.guaranteed_four_star_rate_up, g4);
    }
};

using Ids = std::vector<std::uint32_t>;

} // namespace

TEST(GachaRatesTest, RatesAtTheirBoundaries) {
    using manager::getFiveStarRate, manager::getFourStarRate;
    EXPECT_EQ(getFiveStarRate(0), 0.02);
    EXPECT_EQ(getFiveStarRate(20), 0.02);
    EXPECT_EQ(getFiveStarRate(21), 0.008); // the base rate drops, it does not rise
    EXPECT_EQ(getFiveStarRate(71), 0.008);
    EXPECT_EQ(getFiveStarRate(89), 1.0);
    for (std::uint32_t p = 72; p <= 89; ++p)
        EXPECT_LT(getFiveStarRate(p - 1), getFiveStarRate(p)) << p;
    for (std::uint32_t q = 0; q <= 5; ++q)
        EXPECT_EQ(getFourStarRate(q), 0.055) << q;
    for (std::uint32_t q = 6; q <= 9; ++q)
        EXPECT_LT(getFourStarRate(q - 1), getFourStarRate(q)) << q;
    EXPECT_GT(getFourStarRate(8), 0.7);
    EXPECT_LT(getFourStarRate(8), 1.0);
    EXPECT_GT(getFourStarRate(9), 1.0); // not capped

    // The curves take their powers as exp(y ln x), which differs from
    // std::pow in the last bit for some counters, and the printed rates show
    // every bit.
    for (std::uint32_t p = 72; p <= 89; ++p)
        EXPECT_EQ(getFiveStarRate(p), 0.008 + 0.992 * std::exp(2.8 * std::log((p - 71) / 18.0)))
            << p;
    for (std::uint32_t q = 6; q <= 9; ++q)
        EXPECT_EQ(getFourStarRate(q), 0.055 + 0.945 * std::exp(2.2 * std::log((q - 5) / 3.5))) << q;
}

TEST(GachaRatesTest, PityLines) {
    struct Case {
        double percent;
        const char* text;
    };
    for (const Case& c : {Case{2.0, "2"}, Case{0.8, "0.8"}, Case{5.5, "5.5"}, Case{100.0, "100"},
                          Case{0.25, "0.25"}, Case{132.5, "132.5"}})
        EXPECT_EQ(manager::formatRate(c.percent), c.text) << c.percent;

    EXPECT_EQ(manager::fiveStarPityLine(0), "FIVE STAR PITY: 0, (RATE: 2%)");
    EXPECT_EQ(manager::fiveStarPityLine(21), "FIVE STAR PITY: 21, (RATE: 0.8%)");
    EXPECT_EQ(manager::fiveStarPityLine(89), "FIVE STAR PITY: 89, (RATE: 100%)");
    EXPECT_EQ(manager::fourStarPityLine(0), "FOUR STAR PITY: 0, (RATE: 5.5%)");

    // Every rate the counters can reach prints without an exponent and reads
    // back as the same double.
    auto check = [](const std::string& line, const std::string& head, double rate) {
        SCOPED_TRACE(line);
        ASSERT_EQ(line.rfind(head, 0), 0u);
        auto open = line.find("(RATE: ");
        ASSERT_NE(open, std::string::npos);
        ASSERT_EQ(line.substr(line.size() - 2), "%)");
        std::string number = line.substr(open + 7, line.size() - open - 9);
        EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos);
        EXPECT_EQ(std::strtod(number.c_str(), nullptr), rate * 100);
    };
    for (std::uint32_t p = 0; p <= 89; ++p)
        check(manager::fiveStarPityLine(p), "FIVE STAR PITY: " + std::to_string(p) + ", ",
              manager::getFiveStarRate(p));
    for (std::uint32_t q = 0; q <= 9; ++q)
        check(manager::fourStarPityLine(q), "FOUR STAR PITY: " + std::to_string(q) + ", ",
              manager::getFourStarRate(q));
    EXPECT_GT(std::strtod(manager::fourStarPityLine(9).c_str() + 26, nullptr), 100.0);
}

TEST(GachaRandomTest, IndexDrawsRejectTheBiasedTail) {
    // 2^32 mod 3 = 1: the value 2^32 - 1 would favour index 0 and is drawn again.
    ScriptedSource three{index(0xFFFFFFFFu), index(5)};
    EXPECT_EQ(manager::randomIndex(three.bytes(), 3), 2u);
    EXPECT_EQ(three.left(), 0u);
    // 2^32 mod 57 = 25: the last 25 values go; the one before them is the last
    // of a whole round and gives index 56.
    ScriptedSource lc{index(0xFFFFFFE7u), index(0xFFFFFFE6u)};
    EXPECT_EQ(manager::randomIndex(lc.bytes(), 57), 56u);
    EXPECT_EQ(lc.left(), 0u);
    // A power of two keeps every value.
    ScriptedSource four{index(0xFFFFFFFFu)};
    EXPECT_EQ(manager::randomIndex(four.bytes(), 4), 3u);

    ScriptedSource none{};
    auto picked = manager::pickRandomId(none.bytes(), {});
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.error(), Error::Unexpected);
}

TEST(GachaRandomTest, UnitDrawsStayBelowOne) {
    ScriptedSource s{{8, ~std::uint64_t{0}}, {8, 0}};
    auto high = manager::randomUnit(s.bytes());
    ASSERT_TRUE(high);
    EXPECT_LT(*high, 1.0);
    EXPECT_EQ(*high, 1.0 - 0x1.0p-53);
    EXPECT_EQ(manager::randomUnit(s.bytes()), 0.0);
}

TEST(GachaRandomTest, SystemSourceFillsEveryByte) {
    std::vector<std::uint8_t> a(16384), b(16384);
    ASSERT_TRUE(manager::systemRandomBytes(a));
    ASSERT_TRUE(manager::systemRandomBytes(b));
    EXPECT_NE(a, b);
    // Every byte value turns up in 16384 random bytes, except with negligible
    // chance; a source that left a tail unwritten would not manage it.
    std::vector<bool> seen(256);
    for (auto v : a)
        seen[v] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
    // The draws use the kernel's source unless a test puts another in place.
    ScriptedSource s{coin(7)};
    {
        manager::ScopedGachaRandomSource scoped(s.bytes());
        EXPECT_EQ(manager::randomByte(manager::gachaRandomSource()), 7);
    }
    EXPECT_EQ(s.left(), 0u);
    EXPECT_TRUE(manager::randomByte(manager::gachaRandomSource()));
}

TEST_F(GachaFixture, FiveStarHardPityAndTheFiftyFifty) {
    // At 89 even the highest draw is a five-star; the coin's low bit 1 wins.
    globals.five_star_pity = 89;
    globals.four_star_pity = 4;
    ScriptedSource won{unit(kThreeStar), coin(0x81), index(0)};
    EXPECT_EQ(drawGacha(globals, 1, won.bytes()), Ids{1321});
    expectCounters(1, 4, false, false);

    // A lost fifty-fifty gives a standard five-star and the guarantee ...
    ScriptedSource lost{unit(kFiveStar), coin(0x80), index(4)};
    EXPECT_EQ(drawGacha(globals, 1, lost.bytes()), Ids{1209});
    expectCounters(1, 4, true, false);
    // ... so the next five-star is the rate-up one without a coin.
    ScriptedSource guaranteed{unit(kFiveStar), index(0)};
    EXPECT_EQ(drawGacha(globals, 1, guaranteed.bytes()), Ids{1321});
    expectCounters(1, 4, false, false);
    EXPECT_EQ(guaranteed.left(), 0u);
}

TEST_F(GachaFixture, FourStarHardPityAndTheSeventyThirty) {
    // At 9 a draw that is not a five-star is a four-star; u below 0.7 wins.
    globals.four_star_pity = 9;
    globals.five_star_pity = 30;
    ScriptedSource won{unit(kThreeStar), unit(0.5), index(1)};
    EXPECT_EQ(drawGacha(globals, 1, won.bytes()), Ids{1108});
    expectCounters(31, 0, false, false);

    // A five-star at 9 neither resets nor raises the four-star counter.
    globals.four_star_pity = 9;
    ScriptedSource five{unit(kFiveStar), coin(1), index(0)};
    EXPECT_EQ(drawGacha(globals, 1, five.bytes()), Ids{1321});
    expectCounters(1, 9, false, false);

    // Lost seventy-thirty: coin 1 gives an off-banner avatar, and the guarantee.
    ScriptedSource avatar{unit(kThreeStar), unit(0.7), coin(1), index(2)};
    EXPECT_EQ(drawGacha(globals, 1, avatar.bytes()), Ids{1106});
    expectCounters(2, 0, false, true);
    // The guarantee: a rate-up four-star, no second double, no coin.
    ScriptedSource guaranteed{unit(kFourStar), index(2)};
    EXPECT_EQ(drawGacha(globals, 1, guaranteed.bytes()), Ids{1207});
    expectCounters(3, 0, false, false);
    EXPECT_EQ(guaranteed.left(), 0u);
    // Lost with coin 0: a four-star light cone.
    ScriptedSource cone{unit(kFourStar), unit(0.99), coin(2), index(49)};
    EXPECT_EQ(drawGacha(globals, 1, cone.bytes()), Ids{21050});
    expectCounters(4, 0, false, true);
}

TEST_F(GachaFixture, LostSeventyThirtyWithoutFourStarAvatarsTakesALightCone) {
    globals.avatar_list.clear();
    ScriptedSource s{unit(kFourStar), unit(0.9), coin(1), index(56)};
    EXPECT_EQ(drawGacha(globals, 1, s.bytes()), Ids{22004});
    expectCounters(1, 0, false, true);
}

TEST_F(GachaFixture, MultiDrawWithoutFourStarReplacesAnyPosition) {
    // Ten draws: a five-star at position 3 and nine three-stars; the
    // replacement lands on the five-star, and the counters stay as the draws
    // left them.
    globals.five_star_pity = 10;
    ScriptedSource s{
        unit(kThreeStar), index(0),         unit(kThreeStar), index(1),         unit(kThreeStar),
        index(2),         unit(kFiveStar),  coin(0),          index(0),         unit(kThreeStar),
        index(3),         unit(kThreeStar), index(4),         unit(kThreeStar), index(5),
        unit(kThreeStar), index(6),         unit(kThreeStar), index(7),         unit(kThreeStar),
        index(8),
        index(3), // the position
        index(2), // the rate-up four-star
    };
    auto ids = drawGacha(globals, 10, s.bytes());
    ASSERT_TRUE(ids) << name(ids.error());
    EXPECT_EQ(*ids, (Ids{20000, 20001, 20002, 1207, 20003, 20004, 20005, 20006, 20007, 20008}));
    expectCounters(7, 9, true, false);
    EXPECT_EQ(s.left(), 0u);
}

// The replaced position is drawn among all the results, the last one
// included; the rate-up four-star is picked after it.
TEST_F(GachaFixture, MultiDrawReplacementReachesTheLastPosition) {
    struct Case {
        const char* what;
        std::uint32_t count;
        bool five_star_first; // keeps a ten-draw clear of the four-star hard pity
        std::uint32_t position;
        std::uint32_t pick; // into 1210 1108 1207
    };
    const Case cases[] = {
        {"two draws, the first", 2, false, 0, 0},
        {"two draws, the last", 2, false, 1, 1},
        {"nine draws, the last", 9, false, 8, 2},
        {"ten draws, the last", 10, true, 9, 1},
    };
    const Ids rate_up_four{1210, 1108, 1207};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        globals.five_star_pity = 0;
        globals.four_star_pity = 0;
        globals.guaranteed_five_star_rate_up = false;
        std::vector<Chance> script;
        Ids expected;
        for (std::uint32_t i = 0; i < c.count; ++i) {
            if (i == 0 && c.five_star_first) {
                script.insert(script.end(), {unit(kFiveStar), coin(1), index(0)});
                expected.push_back(1321);
            } else {
                script.insert(script.end(), {unit(kThreeStar), index(i)});
                expected.push_back(20000 + i);
            }
        }
        script.insert(script.end(), {index(c.position), index(c.pick)});
        expected[c.position] = rate_up_four[c.pick];
        ScriptedSource s(script);
        auto ids = drawGacha(globals, c.count, s.bytes());
        ASSERT_TRUE(ids) << name(ids.error());
        EXPECT_EQ(*ids, expected);
        EXPECT_EQ(s.left(), 0u);
        EXPECT_EQ(globals.four_star_pity, c.five_star_first ? c.count - 1 : c.count);
    }
}

// From counters (0, 0) a draw is a four-star while it lies below the sum of
// the two base rates, 0.02 + 0.055 = 0.075, and a five-star below 0.02.
TEST_F(GachaFixture, StarThresholdsFromFreshCounters) {
    // The draws a source can give are multiples of 2^-53: the highest one
    // below a threshold and the lowest one not below it.
    auto below = [](double threshold) {
        return Chance{8, static_cast<std::uint64_t>(std::ceil(std::ldexp(threshold, 53)) - 1)
                             << 11};
    };
    auto atOrAbove = [](double threshold) {
        return Chance{8, static_cast<std::uint64_t>(std::ceil(std::ldexp(threshold, 53))) << 11};
    };
    enum class Star { Three, Four, Five };
    struct Case {
        const char* what;
        Chance draw;
        Star star;
    };
    const Case cases[] = {
        {"just below 0.02", below(0.02), Star::Five},
        {"0.02", atOrAbove(0.02), Star::Four},
        {"0.06", unit(0.06), Star::Four},
        {"just below 0.075", below(0.02 + 0.055), Star::Four},
        {"0.075", atOrAbove(0.02 + 0.055), Star::Three},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        globals.five_star_pity = 0;
        globals.four_star_pity = 0;
        globals.guaranteed_five_star_rate_up = false;
        globals.guaranteed_four_star_rate_up = false;
        std::vector<Chance> script{c.draw};
        Ids expected;
        switch (c.star) {
        case Star::Five:
            script.insert(script.end(), {coin(1), index(0)});
            expected = {1321};
            break;
        case Star::Four:
            script.insert(script.end(), {unit(0.5), index(0)});
            expected = {1210};
            break;
        case Star::Three:
            script.insert(script.end(), {index(0)});
            expected = {20000};
            break;
        }
        ScriptedSource s(script);
        EXPECT_EQ(drawGacha(globals, 1, s.bytes()), expected);
        EXPECT_EQ(s.left(), 0u);
        expectCounters(1, c.star == Star::Three ? 1 : 0, false, false);
    }
}

TEST_F(GachaFixture, DrawsWithAFourStarOrOnlyOneResultKeepTheirResults) {
    ScriptedSource with_four{unit(kFourStar), unit(0.1), index(0), unit(kThreeStar), index(22)};
    EXPECT_EQ(drawGacha(globals, 2, with_four.bytes()), (Ids{1210, 20022}));
    EXPECT_EQ(with_four.left(), 0u);
    ScriptedSource single{unit(kThreeStar), index(7)};
    EXPECT_EQ(drawGacha(globals, 1, single.bytes()), Ids{20007});
    EXPECT_EQ(single.left(), 0u);
    expectCounters(3, 2, false, false);

    ScriptedSource none{};
    EXPECT_EQ(drawGacha(globals, 0, none.bytes()), Ids{});
    expectCounters(3, 2, false, false);
}

TEST_F(GachaFixture, AFailingSourceKeepsTheDrawsAlreadyMade) {
    // The second draw's pick finds the source failing.
    ScriptedSource s{unit(kThreeStar), index(0), unit(kFiveStar), coin(0)};
    s.failWhenDone();
    auto ids = drawGacha(globals, 2, s.bytes());
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error(), Error::InputOutput);
    expectCounters(1, 1, true, false);
}

TEST(GachaRecordsTest, BannerAnswer) {
    BannerState banner;
    banner.standard_banner = {1102, 1003, 1004, 1101, 1104, 1209};
    proto::GetGachaInfoScRsp answer = manager::buildGachaInfo(banner);
    EXPECT_EQ(answer.FMCPOBKEMAG, 20u);
    EXPECT_EQ(answer.APOCGAOJOJF, 900u);
    ASSERT_EQ(answer.gacha_info_list.size(), 1u);
    const proto::GachaInfo& info = answer.gacha_info_list[0];
    EXPECT_EQ(info.gacha_id, 1001u);
    EXPECT_EQ(info.EOHEEGMKMOE, 1u);
    EXPECT_EQ(info.DKHDCPOOHKA, 3u);
    EXPECT_EQ(info.begin_time, 0);
    EXPECT_EQ(info.end_time, 2524608000);
    EXPECT_EQ(info.CHMMPLOFCPN, 0u);
    EXPECT_TRUE(info.item_detail_list.empty());
    EXPECT_TRUE(info.prize_item_list.empty());
    EXPECT_TRUE(info.IPGJNFPOJNH.empty());
    ASSERT_TRUE(info.gacha_ceiling);
    EXPECT_FALSE(info.gacha_ceiling->is_claimed);
    EXPECT_EQ(info.gacha_ceiling->ceiling_num, 200u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> avatars;
    for (const auto& a : info.gacha_ceiling->avatar_list)
        avatars.emplace_back(a.avatar_id, a.repeated_cnt);
    EXPECT_EQ(avatars,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                  {1102, 300}, {1003, 300}, {1004, 300}, {1101, 300}, {1104, 300}, {1209, 300}}));
}

TEST(GachaRecordsTest, DrawAnswerItems) {
    BannerState banner;
    proto::DoGachaCsReq request;
    request.gacha_id = 4242;
    request.gacha_num = 4;
    const Ids ids{1321, 1003, 1210, 20005, 1105};
    proto::DoGachaScRsp answer = manager::buildDoGachaAnswer(request, ids, banner);
    EXPECT_EQ(answer.gacha_num, 4u);
    EXPECT_EQ(answer.ceiling_num, 200u);
    EXPECT_EQ(answer.gacha_id, 4242u);
    EXPECT_EQ(answer.DKHDCPOOHKA, 3u);
    EXPECT_EQ(answer.FMCPOBKEMAG, 20u);
    EXPECT_EQ(answer.EOHEEGMKMOE, 1u);
    ASSERT_EQ(answer.gacha_item_list.size(), ids.size());

    using Items = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    auto items = [](const std::optional<proto::ItemList>& list) {
        Items out;
        for (const auto& item : list->item_list) {
            EXPECT_EQ(item.rank + item.promotion + item.level + item.unique_id + item.main_affix_id,
                      0u);
            out.emplace_back(item.item_id, item.num);
        }
        return out;
    };
    const std::vector<Items> transfers = {
        {{11321, 1}, {252, 20}}, {{11003, 1}, {252, 20}}, {{252, 20}}, {}, {{252, 20}}};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        const proto::GachaItem& item = answer.gacha_item_list[i];
        EXPECT_FALSE(item.is_new);
        ASSERT_TRUE(item.transfer_item_list); // present even when empty
        EXPECT_EQ(items(item.transfer_item_list), transfers[i]);
        ASSERT_TRUE(item.token_item);
        EXPECT_EQ(items(item.token_item), (Items{{252, 20}}));
        ASSERT_TRUE(item.gacha_item);
        EXPECT_EQ(item.gacha_item->item_id, ids[i]);
        EXPECT_EQ(item.gacha_item->num, 0u);
    }

    // A light cone's present, empty transfer list is on the wire as its tag
    // and a zero length.
    proto::Buffer wire;
    proto::encode(manager::buildGachaItem(20005, banner), wire);
    const proto::Buffer expected{
        0x12, 0x00,                                           // transfer_item_list
        0x1A, 0x07, 0x0A, 0x05, 0x40, 0xFC, 0x01, 0x68, 0x14, // token_item 252 x 20
        0x32, 0x04, 0x40, 0xA5, 0x9C, 0x01,                   // gacha_item 20005
    };
    EXPECT_EQ(wire, expected);
}
