/*
 * Drives one client session against a game server fixture through the token request, login, the
 * banner query, a single draw and a ten-draw, a goods purchase and a currency exchange, checking
 * each reply. Draw results are checked item by item against the pool classification and fed to a
 * PityTracker. The tracker's counters are then compared with the pity lines the server printed,
 * which LogCapture collects. The save text read right after login is compared again at the end.
 */
#include "protocol/gacha_service.pb.hpp"
#include "protocol/login_service.pb.hpp"
#include "tests/support/gacha_tracker.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/json_file.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

struct Counters {
    std::uint32_t five = 0;
    std::uint32_t four = 0;
};

// The counters of the last two pity lines written.
Counters lastPityLines(const LogCapture& log) {
    Counters c;
    bool five = false, four = false;
    // Every captured line is scanned and a later match overwrites an earlier one, so each field
    // ends with the last value printed for its kind. sscanf returns 1 only when the literal prefix
    // matches and a number follows it.
    for (const auto& line : log.lines()) {
        five |= std::sscanf(line.c_str(), "FIVE STAR PITY: %u, (RATE: ", &c.five) == 1;
        four |= std::sscanf(line.c_str(), "FOUR STAR PITY: %u, (RATE: ", &c.four) == 1;
    }
    // This fails the test if either kind of pity line never appeared, but zeros are still
    // returned.
    EXPECT_TRUE(five && four);
    return c;
}

// What each result carries: the token item 252 x 20; a five-star avatar also
// its item, id + 10000, once; a four-star avatar only the token in its
// transfer list; a light cone an empty transfer list.
void checkResults(const proto::DoGachaScRsp& answer, std::uint32_t num, const GachaPools& pools,
                  std::vector<std::uint32_t>& ids) {
    EXPECT_EQ(answer.gacha_num, num);
    EXPECT_EQ(answer.gacha_id, 1001u);
    EXPECT_EQ(answer.ceiling_num, 200u);
    // An ASSERT failure inside this void helper returns only from the helper. The size check keeps
    // the loop's checks tied to exactly `num` items.
    ASSERT_EQ(answer.gacha_item_list.size(), num);
    ids.clear();
    for (const auto& item : answer.gacha_item_list) {
        ASSERT_TRUE(item.gacha_item && item.transfer_item_list && item.token_item);
        const std::uint32_t id = item.gacha_item->item_id;
        ids.push_back(id);
        const Outcome o = pools.classify(id);
        // Unknown means the id is in none of the pools, so the transfer-list rules below would not
        // apply to it.
        ASSERT_NE(o, Outcome::Unknown) << id;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> transfer, token;
        for (const auto& i : item.transfer_item_list->item_list)
            transfer.emplace_back(i.item_id, i.num);
        for (const auto& i : item.token_item->item_list)
            token.emplace_back(i.item_id, i.num);
        // Every item, whatever its rarity, carries the same token list of exactly one entry.
        EXPECT_EQ(token, (decltype(token){{252, 20}}));
        if (isFive(o))
            EXPECT_EQ(transfer, (decltype(transfer){{id + 10000, 1}, {252, 20}}));
        else if (id <= 9999)
            EXPECT_EQ(transfer, (decltype(transfer){{252, 20}}));
        else
            EXPECT_TRUE(transfer.empty()) << id;
    }
}

// A player's road through the banner with the kernel's random source: the
// token and the login, the banner, a single draw and a ten-draw, then goods
// and the currency exchange. Nothing is charged or granted, so the save the
// login wrote stays as it was.
TEST(GachaRoadTest, BannerDrawsGoodsAndExchange) {
    LogCapture log;
    GameServerFixture game;
    GameClient client(game.port());
    ASSERT_TRUE(client.sendRaw(CmdID::CmdPlayerGetTokenCsReq));
    ASSERT_TRUE(client.receiveFrame());
    proto::PlayerLoginCsReq login;
    login.client_version = "OSPRODWin3.2.0";
    ASSERT_TRUE(client.send(login));
    ASSERT_TRUE(client.receive<proto::PlayerLoginScRsp>().basic_info);
    // The save is read right after login, before any draw, so the final comparison shows whether
    // the later requests rewrote it.
    const std::filesystem::path save = game.folder.path() / "saves" / "1.json";
    const std::string saved = test_support::readTextFile(save);
    ASSERT_FALSE(saved.empty());

    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetGachaInfoCsReq));
    auto info = client.receive<proto::GetGachaInfoScRsp>();
    ASSERT_EQ(info.gacha_info_list.size(), 1u);
    EXPECT_EQ(info.gacha_info_list[0].gacha_id, 1001u);
    ASSERT_TRUE(info.gacha_info_list[0].gacha_ceiling);
    EXPECT_EQ(info.gacha_info_list[0].gacha_ceiling->avatar_list.size(), 6u);

    const GachaPools pools{{1001, 1105, 1106}};
    PityTracker tracker(pools);
    std::vector<std::uint32_t> ids;
    // Both draws feed the same tracker, so its counters carry over from the single draw into the
    // ten-draw. After each draw they must agree with the lines the server printed last.
    for (std::uint32_t num : {1u, 10u}) {
        SCOPED_TRACE(num);
        proto::DoGachaCsReq draw;
        draw.gacha_id = 1001;
        draw.gacha_num = num;
        ASSERT_TRUE(client.send(draw));
        checkResults(client.receive<proto::DoGachaScRsp>(), num, pools, ids);
        ASSERT_TRUE(tracker.apply(ids));
        // The whole capture is rescanned each time, so after the ten-draw the newest pity lines
        // win over those from the single draw.
        const Counters printed = lastPityLines(log);
        EXPECT_TRUE(tracker.matchPrinted(printed.five, printed.four))
            << printed.five << "/" << printed.four;
    }
    proto::BuyGoodsCsReq buy;
    buy.goods_id = 120001;
    buy.goods_num = 2;
    ASSERT_TRUE(client.send(buy));
    auto bought = client.receive<proto::BuyGoodsScRsp>();
    EXPECT_EQ(bought.goods_id, 120001u);
    // Buying two goods is reported as two buy times, with a single returned entry of item 101 x
    // 100.
    EXPECT_EQ(bought.goods_buy_times, 2u);
    ASSERT_TRUE(bought.return_item_list);
    ASSERT_EQ(bought.return_item_list->item_list.size(), 1u);
    EXPECT_EQ(bought.return_item_list->item_list[0].item_id, 101u);
    EXPECT_EQ(bought.return_item_list->item_list[0].num, 100u);

    proto::ExchangeHcoinCsReq exchange;
    exchange.num = 300;
    ASSERT_TRUE(client.send(exchange));
    EXPECT_EQ(client.receive<proto::ExchangeHcoinScRsp>().num, 300u);

    // This is a byte-for-byte text comparison, so any rewrite that changes the file's content
    // fails it.
    EXPECT_EQ(test_support::readTextFile(save), saved);
}

} // namespace
