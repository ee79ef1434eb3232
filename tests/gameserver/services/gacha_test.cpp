#include "gameserver/src/manager/gacha_mgr.hpp"
#include "protocol/gacha_service.pb.hpp"
#include "tests/support/chat.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/gacha_random.hpp"
#include "tests/support/gacha_tracker.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// The sample roster's four-star avatars.
const std::vector<std::uint32_t> kSampleFourStarAvatars{1001, 1105, 1106};

struct Printed {
    std::uint32_t five = 0;
    std::uint32_t four = 0;
};

// Reads "<KIND> STAR PITY: <count>, (RATE: <rate>%)" and its line end.
bool readPityLine(const std::string& line, std::string_view kind, std::uint32_t& count,
                  std::string& rate) {
    const std::string format = std::string(kind) + " STAR PITY: %u, (RATE: %63[0-9.]%7[%)\n]";
    char rate_text[64] = {};
    char end[8] = {};
    if (std::sscanf(line.c_str(), format.c_str(), &count, rate_text, end) != 3 ||
        std::string(end) != "%)\n") {
        ADD_FAILURE() << line;
        return false;
    }
    rate = rate_text;
    return true;
}

// Reads the two pity lines written since `from`, in their order, and checks
// their form; moves `from` past them.
std::optional<Printed> takePityLines(const LogCapture& log, std::size_t& from) {
    std::vector<std::string> lines = log.lines();
    std::vector<std::string> pity;
    for (; from < lines.size(); ++from)
        if (lines[from].find("STAR PITY: ") != std::string::npos) pity.push_back(lines[from]);
    if (pity.size() != 2) {
        ADD_FAILURE() << pity.size() << " pity lines";
        return std::nullopt;
    }
    Printed p;
    std::string rate;
    if (!readPityLine(pity[0], "FIVE", p.five, rate)) return std::nullopt;
    // The rates of the flat stretches and of the hard pity.
    if (p.five < 21) {
        EXPECT_EQ(rate, "2") << pity[0];
    }
    if (p.five >= 21 && p.five < 72) {
        EXPECT_EQ(rate, "0.8") << pity[0];
    }
    if (p.five == 89) {
        EXPECT_EQ(rate, "100") << pity[0];
    }
    if (!readPityLine(pity[1], "FOUR", p.four, rate)) return std::nullopt;
    if (p.four < 6) {
        EXPECT_EQ(rate, "5.5") << pity[1];
    }
    if (p.four == 9) {
        EXPECT_GT(std::stod(rate), 100.0) << pity[1];
    }
    return p;
}

using Items = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Items itemsOf(const std::optional<proto::ItemList>& list) {
    Items out;
    if (!list) {
        ADD_FAILURE() << "item list absent";
        return out;
    }
    for (const auto& item : list->item_list)
        out.emplace_back(item.item_id, item.num);
    return out;
}

// The answer's fixed fields and each result's items, by what the result is.
void checkDrawAnswer(const proto::DoGachaScRsp& answer, std::uint32_t gacha_id,
                     std::uint32_t gacha_num, const GachaPools& pools) {
    EXPECT_EQ(answer.gacha_num, gacha_num);
    EXPECT_EQ(answer.ceiling_num, 200u);
    EXPECT_EQ(answer.gacha_id, gacha_id);
    EXPECT_EQ(answer.DKHDCPOOHKA, 3u);
    EXPECT_EQ(answer.FMCPOBKEMAG, 20u);
    EXPECT_EQ(answer.EOHEEGMKMOE, 1u);
    ASSERT_EQ(answer.gacha_item_list.size(), gacha_num);
    for (const proto::GachaItem& item : answer.gacha_item_list) {
        ASSERT_TRUE(item.gacha_item);
        const std::uint32_t id = item.gacha_item->item_id;
        SCOPED_TRACE(id);
        EXPECT_FALSE(item.is_new);
        EXPECT_EQ(item.gacha_item->num, 0u);
        EXPECT_EQ(itemsOf(item.token_item), (Items{{252, 20}}));
        Items transfer;
        if (isFive(pools.classify(id))) transfer.emplace_back(id + 10000, 1);
        if (id <= 9999) transfer.emplace_back(252, 20);
        EXPECT_EQ(itemsOf(item.transfer_item_list), transfer);
    }
}

std::vector<std::uint32_t> idsOf(const proto::DoGachaScRsp& answer) {
    std::vector<std::uint32_t> ids;
    for (const auto& item : answer.gacha_item_list)
        ids.push_back(item.gacha_item ? item.gacha_item->item_id : 0);
    return ids;
}

proto::DoGachaCsReq drawRequest(std::uint32_t num, std::uint32_t gacha_id = 1001) {
    proto::DoGachaCsReq request;
    request.gacha_id = gacha_id;
    request.gacha_num = num;
    return request;
}

struct GachaHandlersTest : ::testing::Test {
    LogCapture log;
    DirectServer game;
};

} // namespace

// A fixed mix of single, ten and other draws, a few thousand in all, from a
// seeded source: partly as drawn, partly steered so that only the hard pities
// give four- and five-stars. Every answer must be one the rules allow from
// what came before, every answer of two or more holds a four-star, and the
// printed counters must be those of an outside tracker that sees only the
// answers.
TEST_F(GachaHandlersTest, DrawInvariantsOverAFixedRequestMix) {
    SeededSource source(20240611);
    manager::ScopedGachaRandomSource seam(source.bytes());
    const GachaPools pools{kSampleFourStarAvatars};
    PityTracker tracker(pools);
    DirectClient client(game);
    std::size_t log_from = 0;

    struct Phase {
        bool high;
        std::vector<std::uint32_t> pattern;
        int requests;
    };
    const std::vector<Phase> phases = {
        {false, {10, 1, 10, 10, 1, 2, 10, 5}, 240},
        {true, {1}, 120},
        {false, {1, 10, 3, 10}, 160},
        {true, {10, 1, 10}, 40},
        {false, {10, 10, 1}, 120},
    };

    std::optional<Printed> last = Printed{};
    int draws = 0, hard_five = 0, hard_four = 0, lost_fifty = 0, won_after_lost_fifty = 0,
        lost_seventy = 0, rate_up_after_lost_seventy = 0, replaced = 0;
    int natural_five = 0, natural_five_standard = 0, natural_four = 0, natural_four_off = 0;
    bool fifty_lost = false, seventy_lost = false;
    for (const Phase& phase : phases) {
        source.highDoubles(phase.high);
        for (int r = 0; r < phase.requests; ++r) {
            const std::uint32_t num = phase.pattern[r % phase.pattern.size()];
            ASSERT_TRUE(client.send(drawRequest(num)));
            auto answer = client.receive<proto::DoGachaScRsp>();
            checkDrawAnswer(answer, 1001, num, pools);
            ASSERT_FALSE(HasFailure()) << "request " << draws;
            const auto ids = idsOf(answer);
            std::vector<Outcome> seen;
            for (auto id : ids)
                seen.push_back(pools.classify(id));
            draws += static_cast<int>(num);

            // Hard pities, as the printed counters announce them.
            if (last->five == 89) {
                EXPECT_TRUE(isFive(seen.front())) << "draw " << draws;
                ++hard_five;
            }
            if (last->four == 9) {
                auto first = std::find_if_not(seen.begin(), seen.end(), isFive);
                if (first != seen.end()) {
                    EXPECT_TRUE(isFour(*first)) << "draw " << draws;
                    ++hard_four;
                }
            }
            if (num >= 2) {
                EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), isFour)) << draws;
            }

            ASSERT_TRUE(tracker.apply(ids)) << "draw " << draws;
            last = takePityLines(log, log_from);
            ASSERT_TRUE(last);
            ASSERT_TRUE(tracker.matchPrinted(last->five, last->four))
                << "printed " << last->five << "/" << last->four << " after draw " << draws;
            if (tracker.lastWasReplaced()) ++replaced;

            // The guarantees as seen in the answers (results that a replacement
            // may hide are left to the tracker).
            for (Outcome o : seen) {
                if (o == Outcome::FiveStandard) ++lost_fifty, fifty_lost = true;
                if (o == Outcome::FiveRateUp && fifty_lost) ++won_after_lost_fifty;
                if (isFive(o) && o != Outcome::FiveStandard) fifty_lost = false;
                if (o == Outcome::FourOffBanner) ++lost_seventy, seventy_lost = true;
                if (o == Outcome::FourRateUp && seventy_lost) ++rate_up_after_lost_seventy;
                if (o == Outcome::FourRateUp) seventy_lost = false;
                if (!phase.high && !tracker.lastWasReplaced()) {
                    natural_five += isFive(o);
                    natural_five_standard += o == Outcome::FiveStandard;
                    natural_four += isFour(o);
                    natural_four_off += o == Outcome::FourOffBanner;
                }
            }
        }
    }

    // The mix reaches every rule.
    EXPECT_GE(draws, 3000);
    EXPECT_GE(hard_five, 2);
    EXPECT_GE(hard_four, 10);
    EXPECT_GE(won_after_lost_fifty, 2);
    EXPECT_GE(rate_up_after_lost_seventy, 10);
    EXPECT_GE(replaced, 10);
    EXPECT_GE(lost_fifty, 2);
    EXPECT_GE(lost_seventy, 10);
    // Shares drawn as the guarantees say (one fixed seed, wide bounds): about
    // a third of the five-stars are standard ones (a lost coin, then a
    // certain rate-up) and about 0.3 / 1.3 of the four-stars off-banner. How
    // often five- and four-stars come at all is not asserted here: with the
    // pities it depends on the whole history of the counters. The rates are
    // pinned by GachaRatesTest and where a draw turns into a four- or
    // five-star by GachaFixture.StarThresholdsFromFreshCounters.
    ASSERT_GT(natural_five, 20);
    EXPECT_NEAR(double(natural_five_standard) / natural_five, 1.0 / 3, 0.15);
    EXPECT_NEAR(double(natural_four_off) / natural_four, 0.3 / 1.3, 0.07);
}

// A draw of 0 answers an empty list without gacha_num, draws nothing and
// still prints both lines; more than ten draws end the session before any
// chance is drawn, as does a field 11 of the wrong wire type.
TEST_F(GachaHandlersTest, DrawCountsOutsideOneToTen) {
    ScriptedSource nothing{};
    manager::ScopedGachaRandomSource seam(nothing.bytes());
    std::size_t log_from = 0;
    {
        DirectClient client(game);
        ASSERT_TRUE(client.send(drawRequest(0, 7)));
        auto answer = client.receive<proto::DoGachaScRsp>();
        checkDrawAnswer(answer, 7, 0, GachaPools{kSampleFourStarAvatars});
        auto printed = takePityLines(log, log_from);
        ASSERT_TRUE(printed);
        EXPECT_EQ(printed->five, 0u);
        EXPECT_EQ(printed->four, 0u);
    }
    EXPECT_EQ(log.count("FIVE STAR PITY: 0, (RATE: 2%)\n"), 1u);
    EXPECT_EQ(log.count("FOUR STAR PITY: 0, (RATE: 5.5%)\n"), 1u);

    struct Case {
        const char* what;
        Bytes body;
    };
    auto encoded = [](std::uint32_t num) {
        Bytes body;
        encode(drawRequest(num), body);
        return body;
    };
    const std::vector<Case> cases = {
        {"11 draws", encoded(11)},
        {"4294967295 draws", encoded(4294967295u)},
        {"field 11 as bytes", Bytes{0x78, 0x01, 0x5A, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectClient client(game);
        ASSERT_TRUE(client.sendRaw(CmdID::CmdDoGachaCsReq, c.body));
        EXPECT_TRUE(client.ended());
    }
    EXPECT_EQ(log.count("warning(handlers): packet root.CmdID.CmdDoGachaCsReq failed: "
                        "error.InvalidInput\n"),
              3u);
    // No counter moved.
    DirectClient client(game);
    ASSERT_TRUE(client.send(drawRequest(0)));
    client.receive<proto::DoGachaScRsp>();
    EXPECT_EQ(log.count("FIVE STAR PITY: 0, (RATE: 2%)\n"), 2u);
    EXPECT_EQ(log.count("FOUR STAR PITY: 0, (RATE: 5.5%)\n"), 2u);
}

TEST_F(GachaHandlersTest, BannerAnswerFollowsTheStandardBanner) {
    DirectClient client(game);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetGachaInfoCsReq));
    auto frame = client.receiveFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cmd_id, CmdID::CmdGetGachaInfoScRsp);
    auto avatar = [](std::uint8_t lo, std::uint8_t hi) {
        // avatar_id (15), repeated_cnt (13) = 300
        return Bytes{0x62, 0x06, 0x78, lo, hi, 0x68, 0xAC, 0x02};
    };
    Bytes expected = {
        0x78, 0x14,                         // FMCPOBKEMAG 20
        0x48, 0x84, 0x07,                   // APOCGAOJOJF 900
        0x1A, 0x42,                         // gacha_info_list
        0x50, 0xE9, 0x07,                   // gacha_id 1001
        0x58, 0x01,                         // EOHEEGMKMOE 1
        0x30, 0x03,                         // DKHDCPOOHKA 3
        0x20, 0x80, 0xEC, 0xE9, 0xB3, 0x09, // end_time 2524608000
        0x7A, 0x33, 0x38, 0xC8, 0x01,       // gacha_ceiling, ceiling_num 200
    };
    for (auto [lo, hi] : {std::pair{0xEB, 0x07},
                          {0xEC, 0x07},
                          {0xCD, 0x08},
                          {0xD0, 0x08},
                          {0xB9, 0x09},
                          {0xBB, 0x09}}) // 1003 1004 1101 1104 1209 1211
        for (auto b : avatar(std::uint8_t(lo), std::uint8_t(hi)))
            expected.push_back(b);
    EXPECT_EQ(frame->body, expected);

    // A "set" of the standard banner shows in the next banner answer, a
    // "set" of the rate-up avatar in the next draw and its transfer items.
    command(client, "/set standard 1102 1003 1004 1101 1104 1209");
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetGachaInfoCsReq));
    auto answer = client.receive<proto::GetGachaInfoScRsp>();
    ASSERT_EQ(answer.gacha_info_list.size(), 1u);
    ASSERT_TRUE(answer.gacha_info_list[0].gacha_ceiling);
    std::vector<std::uint32_t> ids;
    for (const auto& a : answer.gacha_info_list[0].gacha_ceiling->avatar_list)
        ids.push_back(a.avatar_id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1102, 1003, 1004, 1101, 1104, 1209}));

    command(client, "/set rateup 5 1310");
    ScriptedSource five{unit(0.0), coin(1), index(0)};
    manager::ScopedGachaRandomSource seam(five.bytes());
    ASSERT_TRUE(client.send(drawRequest(1)));
    auto drawn = client.receive<proto::DoGachaScRsp>();
    ASSERT_EQ(drawn.gacha_item_list.size(), 1u);
    ASSERT_TRUE(drawn.gacha_item_list[0].gacha_item);
    EXPECT_EQ(drawn.gacha_item_list[0].gacha_item->item_id, 1310u);
    EXPECT_EQ(itemsOf(drawn.gacha_item_list[0].transfer_item_list), (Items{{11310, 1}, {252, 20}}));
}

TEST_F(GachaHandlersTest, GoodsAndExchangeEchoAndGrantNothing) {
    DirectClient client(game);
    proto::BuyGoodsCsReq buy;
    buy.item_id = 5;
    buy.goods_num = 3;
    buy.NLLKNCINGFM = {1, 2};
    buy.goods_id = 7;
    buy.shop_id = 9;
    buy.interacted_prop_entity_id = 11;
    ASSERT_TRUE(client.send(buy));
    auto bought = client.receiveFrame();
    ASSERT_TRUE(bought);
    EXPECT_EQ(bought->cmd_id, CmdID::CmdBuyGoodsScRsp);
    // goods_id 7, goods_buy_times 3, return_item_list { item 101 x 100 }
    EXPECT_EQ(bought->body,
              (Bytes{0x08, 0x07, 0x68, 0x03, 0x32, 0x06, 0x0A, 0x04, 0x40, 0x65, 0x68, 0x64}));

    proto::ExchangeHcoinCsReq exchange;
    exchange.num = 160;
    ASSERT_TRUE(client.send(exchange));
    auto exchanged = client.receiveFrame();
    ASSERT_TRUE(exchanged);
    EXPECT_EQ(exchanged->cmd_id, CmdID::CmdExchangeHcoinScRsp);
    EXPECT_EQ(exchanged->body, (Bytes{0x18, 0xA0, 0x01}));
}
