/*
 * Exercises the avatar service over a direct client against the sample data: roster queries, path
 * changes with their message sequence, skins, enhanced ids, outfits and recommendation queries.
 * The fixture's helpers read frames in the exact order the server sends them. A change to that
 * order, or to the set of messages a request produces, shifts every later read and breaks these
 * tests. Many expectations compare raw answer bodies byte for byte rather than decoded fields.
 */
#include "protocol/avatar_service.pb.hpp"
#include "protocol/lineup.pb.hpp"
#include "protocol/player_sync.pb.hpp"
#include "tests/support/direct_client.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using proto::MultiPathAvatarType;
using protocol::CmdID;

namespace {

using PathEntry = std::pair<std::uint32_t, MultiPathAvatarType>;

class AvatarServiceTest : public ::testing::Test {
protected:
    DirectServer server;
    // Declared after server, so it is constructed once the server is up and destroyed before it.
    DirectClient client{server};

    proto::GetAvatarDataScRsp roster() {
        proto::GetAvatarDataCsReq request;
        EXPECT_TRUE(client.send(request));
        return client.receive<proto::GetAvatarDataScRsp>();
    }

    Bytes frameBody(CmdID id) {
        auto frame = client.receiveFrame();
        // A missing frame yields {0xEE}, which matches no expected body, so the failure shows up
        // rather than passing as an empty body.
        if (!frame) return {0xEE};
        EXPECT_EQ(frame->cmd_id, id);
        return frame->body;
    }

    // The four messages of a path request, in order; the notification's and
    // the answer's bodies are returned.
    std::pair<Bytes, Bytes> setPath(std::int32_t value) {
        proto::SetAvatarPathCsReq request;
        // The cast from int32 lets the test send values that name no enumerator, such as 5 and 0
        // below.
        request.avatar_id = static_cast<MultiPathAvatarType>(value);
        EXPECT_TRUE(client.send(request));
        Bytes changed = frameBody(CmdID::CmdAvatarPathChangedNotify);
        // A path change must carry both the avatar sync and the lineup. Only after them comes the
        // answer.
        EXPECT_TRUE(client.receive<proto::PlayerSyncScNotify>().avatar_sync);
        EXPECT_TRUE(client.receive<proto::SyncLineupNotify>().lineup);
        return {changed, frameBody(CmdID::CmdSetAvatarPathScRsp)};
    }

    Bytes basicInfo() {
        // The return value is not checked here; a failed send shows up when the answer frame is
        // missing.
        client.sendRaw(CmdID::CmdGetBasicInfoCsReq);
        return frameBody(CmdID::CmdGetBasicInfoScRsp);
    }
};

TEST_F(AvatarServiceTest, RosterIsTheSameEveryTime) {
    auto first = roster();
    auto second = roster();
    // Whole-message equality, so a roster that changed between two identical requests fails.
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.is_get_all);
}

TEST_F(AvatarServiceTest, PathsOfTheMainCharacterAndTheCompanion) {
    // A male knight: gender 1 in the basic info, (8001, 8003) in the roster.
    auto [changed, answer] = setPath(8003);
    EXPECT_EQ(changed, (Bytes{0x18, 0xC3, 0x3E, 0x68, 0xC3, 0x3E}));
    EXPECT_EQ(answer, (Bytes{0x50, 0xC3, 0x3E}));
    EXPECT_EQ(basicInfo(), (Bytes{0x28, 0x01, 0x50, 0x01, 0x32, 0x00}));
    EXPECT_EQ(roster().cur_avatar_path,
              (std::vector<PathEntry>{{1001, MultiPathAvatarType::Ziv_7uvRogueType},
                                      {8001, MultiPathAvatarType::BoyKnightType}}));
    // After 8004, the first field of the basic info goes from 1 to 2, while the rest stays the
    // same.
    setPath(8004);
    EXPECT_EQ(basicInfo(), (Bytes{0x28, 0x02, 0x50, 0x01, 0x32, 0x00}));

    // 1001 switches the first roster entry to the knight type, and 1224 switches it back to the
    // rogue type.
    setPath(1001);
    EXPECT_EQ(roster().cur_avatar_path[0],
              (PathEntry{1001, MultiPathAvatarType::Ziv_7uvKnightType}));
    setPath(1224);
    EXPECT_EQ(roster().cur_avatar_path[0],
              (PathEntry{1001, MultiPathAvatarType::Ziv_7uvRogueType}));

    // Any other value changes nothing but is answered all the same; 0 gives an
    // empty notification.
    const auto before = roster();
    auto [five, five_answer] = setPath(5);
    EXPECT_EQ(five, (Bytes{0x18, 0x05, 0x68, 0x05}));
    EXPECT_EQ(five_answer, (Bytes{0x50, 0x05}));
    // Value 0 is still answered, but its notification body is empty.
    EXPECT_TRUE(setPath(0).first.empty());
    EXPECT_EQ(roster().cur_avatar_path, before.cur_avatar_path);
}

TEST_F(AvatarServiceTest, SkinsOnlyForAvatarsOfTheSkinTable) {
    // An avatar that is absent from the sync yields 0xFFFFFFFF, so absence cannot pass as skin 0.
    auto skinOf = [](const proto::PlayerSyncScNotify& sync, std::uint32_t id) {
        for (const auto& a : sync.avatar_sync->avatar_list)
            if (a.base_avatar_id == id) return a.dressed_skin_id;
        return 0xFFFFFFFFu;
    };
    proto::TakeOffAvatarSkinCsReq off;
    off.avatar_id = 1001;
    ASSERT_TRUE(client.send(off));
    EXPECT_EQ(skinOf(client.receive<proto::PlayerSyncScNotify>(), 1001), 0u);
    client.expectEmpty(CmdID::CmdTakeOffAvatarSkinScRsp);

    proto::DressAvatarSkinCsReq dress;
    dress.avatar_id = 1105; // not in the table: nothing changes, all is answered
    dress.skin_id = 77;
    ASSERT_TRUE(client.send(dress));
    EXPECT_EQ(skinOf(client.receive<proto::PlayerSyncScNotify>(), 1105), 0u);
    client.expectEmpty(CmdID::CmdDressAvatarSkinScRsp);
}

TEST_F(AvatarServiceTest, EnhancedIdAnswerEchoes) {
    proto::SetAvatarEnhancedIdCsReq request;
    request.avatar_id = 1006;
    request.enhanced_id = 0; // unlists it
    ASSERT_TRUE(client.send(request));
    auto sync = client.receive<proto::PlayerSyncScNotify>();
    ASSERT_TRUE(sync.avatar_sync);
    EXPECT_EQ(frameBody(CmdID::CmdSetAvatarEnhancedIdScRsp), (Bytes{0x08, 0xEE, 0x07}));
    // The request with enhanced_id 0 must clear index 1 of the globals' enhance_avatar_id.
    EXPECT_EQ(server.globals().enhance_avatar_id[1], 0u);
}

TEST_F(AvatarServiceTest, OutfitIsShownBackOnce) {
    proto::SetPlayerOutfitCsReq without;
    ASSERT_TRUE(client.send(without));
    // A request without an outfit still gets a sync notification, but with an empty body, then the
    // empty answer.
    EXPECT_TRUE(frameBody(CmdID::CmdPlayerSyncScNotify).empty());
    client.expectEmpty(CmdID::CmdSetPlayerOutfitScRsp);

    proto::SetPlayerOutfitCsReq with;
    with.JLMNICAHJDE = proto::EEAFFOIMNAC{.JFBBFEKFFLL = {3, 4}};
    ASSERT_TRUE(client.send(with));
    // JLMNICAHJDE (591) holding the list (1) [3, 4].
    EXPECT_EQ(frameBody(CmdID::CmdPlayerSyncScNotify),
              (Bytes{0xFA, 0x24, 0x04, 0x0A, 0x02, 0x03, 0x04}));
    client.expectEmpty(CmdID::CmdSetPlayerOutfitScRsp);
}

TEST_F(AvatarServiceTest, RecommendationAndGrowthQueries) {
    proto::GetBigDataAllRecommendCsReq all;
    all.big_data_recommend_type = proto::BigDataRecommendType::BIG_DATA_RECOMMEND_TYPE_RELIC_SUIT;
    ASSERT_TRUE(client.send(all));
    EXPECT_EQ(frameBody(CmdID::CmdGetBigDataAllRecommendScRsp), (Bytes{0x28, 0x02}));

    proto::GetBigDataRecommendCsReq one;
    one.big_data_recommend_type = proto::BigDataRecommendType::BIG_DATA_RECOMMEND_TYPE_EQUIPMENT;
    one.equip_avatar = 1310;
    ASSERT_TRUE(client.send(one));
    // equip_avatar 1310 appears at the end of the answer body as a varint.
    EXPECT_EQ(frameBody(CmdID::CmdGetBigDataRecommendScRsp), (Bytes{0x60, 0x01, 0x70, 0x9E, 0x0A}));

    client.sendRaw(CmdID::CmdGetPreAvatarGrowthInfoCsReq);
    client.expectEmpty(CmdID::CmdGetPreAvatarGrowthInfoScRsp);
}

} // namespace
