// The world, end to end: a scripted client logs in over loopback to a game
// server running on a fresh copy of the sample data, asks for its scene,
// enters scenes, moves, reads the teleports and the map, and opens chests.
// Every expected value is worked out from the sample data files: the home
// scene is plane 20422, floor 20422001, entry 2042201, placed at teleport 1025.
#include "protocol/item_service.pb.hpp"
#include "protocol/login_service.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/player_sync.pb.hpp"
#include "protocol/scene.pb.hpp"
#include "protocol/scene_service.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/json_file.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scene_steps.hpp"
#include "tests/support/session_steps.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <variant>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using nlohmann::json;
using protocol::CmdID;

namespace {

using Ids = std::vector<std::uint32_t>;
using SavedData = std::vector<std::pair<std::string, std::int32_t>>;

// The sections every scene lights: 0 to 100, 10000 to 10050, 20000 and
// 30000 to 30019.
Ids litSections() {
    Ids out;
    for (auto [first, last] :
         {std::pair{0u, 100u}, {10000u, 10050u}, {20000u, 20000u}, {30000u, 30019u}})
        for (auto id = first; id <= last; ++id)
            out.push_back(id);
    return out;
}

// The home scene of the sample data: the seven configured avatars of
// config.json at teleport 1025 of res.json, then its four props (groups 19,
// 19, 20, 21) and two monsters (group 22: 3013010 keeps its id, 1012010 takes
// the counter after the props).
void expectHomeScene(const proto::SceneInfo& scene) {
    EXPECT_EQ(scene.plane_id, 20422u);
    EXPECT_EQ(scene.floor_id, 20422001u);
    EXPECT_EQ(scene.entry_id, 2042201u);
    EXPECT_EQ(scene.game_mode_type, 1u);
    EXPECT_EQ(scene.world_id, 501u);
    EXPECT_EQ(scene.client_pos_version, 1u);
    EXPECT_EQ(scene.leader_entity_id, 101304u);

    ASSERT_EQ(groupIds(scene), (Ids{0, 19, 20, 21, 22}));
    const auto& actors = scene.entity_group_list[0].entity_list;
    EXPECT_EQ(entityIds(actors), (Ids{101304, 101313, 101406, 101004, 108001, 101001, 101001}));
    Ids bases;
    for (const auto& actor : actors) {
        EXPECT_EQ(actor.motion->pos, (proto::Vector{.z = 56450, .x = -11220, .y = 18870}));
        if (const auto* a = std::get_if<proto::SceneEntityInfo::actor>(&actor.entity))
            bases.push_back(a->value.base_avatar_id);
    }
    EXPECT_EQ(bases, (Ids{1304, 1313, 1406, 1004, 8001, 1001, 1001}));

    EXPECT_EQ(entityIds(scene.entity_list), (Ids{1001, 1002, 1003, 1004, 3013010, 5}));
    std::vector<proto::SceneEntityInfo> grouped;
    for (std::size_t i = 1; i < scene.entity_group_list.size(); ++i) {
        const auto& list = scene.entity_group_list[i].entity_list;
        grouped.insert(grouped.end(), list.begin(), list.end());
    }
    EXPECT_TRUE(grouped == scene.entity_list) << "entity_list is not the groups' entities";
    const Ids order{19, 20, 21, 22};
    EXPECT_EQ(scene.LDDIGMLCGDB, order);
    Ids custom, states;
    for (const auto& c : scene.custom_data_list)
        custom.push_back(c.group_id);
    for (const auto& s : scene.group_state_list) {
        EXPECT_TRUE(s.is_default);
        states.push_back(s.group_id);
    }
    EXPECT_EQ(custom, order);
    EXPECT_EQ(states, order);

    EXPECT_EQ(scene.floor_saved_data,
              (SavedData{{"FSV_ChestOpened", 3}, {"FSV_DoorState", 1}, {"FSV_Tutorial", 0}}));
    EXPECT_EQ(scene.lighten_section_list, litSections());
    ASSERT_TRUE(scene.scene_mission_info);
    EXPECT_EQ(scene.scene_mission_info->finished_main_mission_id_list,
              (Ids{1000101, 1000102, 1000201, 4030001}));
}

proto::SceneEntityInfo propEntity(std::uint32_t entity_id, std::uint32_t prop_state) {
    proto::SceneEntityInfo entity;
    entity.entity_id = entity_id;
    entity.entity = proto::SceneEntityInfo::prop{proto::ScenePropInfo{.prop_state = prop_state}};
    return entity;
}

void expectOpenedRefresh(GameClient& client, std::uint32_t prop_entity_id) {
    auto refresh = client.receive<proto::SceneGroupRefreshScNotify>();
    ASSERT_EQ(refresh.group_refresh_list.size(), 1u);
    const auto& info = refresh.group_refresh_list[0];
    EXPECT_EQ(info.refresh_type, proto::SceneGroupRefreshType::SCENE_GROUP_REFRESH_TYPE_LOADED);
    EXPECT_EQ(info.group_id, 0u);
    EXPECT_EQ(info.state, 0u);
    ASSERT_EQ(info.refresh_entity.size(), 1u);
    const auto* added = std::get_if<proto::SceneEntityRefreshInfo::add_entity>(
        &info.refresh_entity[0].unnamed_oneof);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->value, propEntity(prop_entity_id, 2));
}

} // namespace

TEST(WorldTest, SceneEntryMovementMapAndChests) {
    GameServerFixture server;
    LogCapture log;
    GameClient client(server.port());
    ASSERT_TRUE(client.connected());

    // Login: the player state of the new-player defaults (uid 1, mcoin 0,
    // scoin 100000, no chest opened).
    login(client);

    // The current scene is the home scene, whatever was entered before.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetCurSceneInfoCsReq));
    auto current = client.receive<proto::GetCurSceneInfoScRsp>();
    ASSERT_TRUE(current.scene);
    expectHomeScene(*current.scene);

    // Scene entry: the answer first, then the scene with the lineup of the
    // defaults (1001, 1304, 1313, 8001) and the leader actor.
    proto::EnterSceneCsReq enter;
    enter.entry_id = 2042201;
    enter.teleport_id = 1025;
    enter.content_id = 11;
    ASSERT_TRUE(client.send(enter));
    EXPECT_EQ(client.receive<proto::EnterSceneScRsp>(),
              (proto::EnterSceneScRsp{.content_id = 11,
                                      .is_over_map = false,
                                      .is_close_map = false,
                                      .game_story_line_id = 0}));
    auto entered = client.receive<proto::EnterSceneByServerScNotify>();
    ASSERT_TRUE(entered.scene);
    expectHomeScene(*entered.scene);
    ASSERT_TRUE(entered.lineup);
    Ids lineup;
    for (const auto& member : entered.lineup->avatar_list)
        lineup.push_back(member.id);
    EXPECT_EQ(lineup, (Ids{1001, 1304, 1313, 8001}));

    // An entry without a map entrance: plane and floor 0, nothing placed.
    enter = {};
    enter.entry_id = 4242;
    enter.teleport_id = 1025;
    ASSERT_TRUE(client.send(enter));
    client.expectEmpty(CmdID::CmdEnterSceneScRsp);
    auto nowhere = client.receive<proto::EnterSceneByServerScNotify>();
    ASSERT_TRUE(nowhere.scene);
    EXPECT_EQ(nowhere.scene->plane_id, 0u);
    EXPECT_EQ(nowhere.scene->floor_id, 0u);
    EXPECT_EQ(nowhere.scene->entry_id, 4242u);
    EXPECT_TRUE(nowhere.scene->entity_group_list.empty());
    EXPECT_EQ(nowhere.scene->leader_entity_id, 101304u);

    // Movement is echoed motion for motion; the current scene stays home.
    proto::SceneEntityMoveCsReq move;
    move.entry_id = 2042201;
    for (std::int32_t x : {-11000, -10500}) {
        proto::EntityMotion m;
        m.entity_id = 101304;
        m.motion = proto::MotionInfo{.rot = proto::Vector{.z = 0, .x = 0, .y = 4500},
                                     .pos = proto::Vector{.z = 56450, .x = x, .y = 18870}};
        move.entity_motion_list.push_back(m);
    }
    ASSERT_TRUE(client.send(move));
    EXPECT_EQ(client.receive<proto::SceneEntityMoveScRsp>().entity_motion_list,
              move.entity_motion_list);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetCurSceneInfoCsReq));
    EXPECT_EQ(client.receive<proto::GetCurSceneInfoScRsp>().scene->plane_id, 20422u);

    // Every teleport of res.json, in table order.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetUnlockTeleportCsReq));
    EXPECT_EQ(client.receive<proto::GetUnlockTeleportScRsp>().unlock_teleport_list,
              (Ids{1025, 1026, 1010101}));

    // Map info for two floors: two answers, in request order.
    proto::GetSceneMapInfoCsReq map;
    map.floor_id_list = {20422001, 20101001};
    ASSERT_TRUE(client.send(map));
    auto home_map = client.receive<proto::GetSceneMapInfoScRsp>();
    auto other_map = client.receive<proto::GetSceneMapInfoScRsp>();
    ASSERT_EQ(home_map.scene_map_info.size(), 1u);
    ASSERT_EQ(other_map.scene_map_info.size(), 1u);
    EXPECT_TRUE(home_map.unk1);
    EXPECT_EQ(home_map.scene_map_info[0].floor_id, 20422001u);
    EXPECT_EQ(home_map.scene_map_info[0].unlock_teleport_list, (Ids{1025, 1026}));
    EXPECT_EQ(home_map.scene_map_info[0].maze_prop_list.size(), 4u);
    EXPECT_EQ(home_map.scene_map_info[0].lighten_section_list, litSections());
    EXPECT_EQ(other_map.scene_map_info[0].floor_id, 20101001u);
    EXPECT_EQ(other_map.scene_map_info[0].unlock_teleport_list, (Ids{1010101}));
    EXPECT_EQ(other_map.scene_map_info[0].maze_prop_list.size(), 2u);

    // No floor: no answer, and the session goes on.
    ASSERT_TRUE(client.send(proto::GetSceneMapInfoCsReq{}));
    expectServed(client);

    // Chests. Interaction 100 (ChestClosed to "ChestUsed") on prop 1004: the
    // first opening grants 50 of item 1 and 50000 of item 2, saved with the
    // chest.
    ASSERT_TRUE(client.send(interact(100, 1004)));
    EXPECT_EQ(client.receive<proto::OpenChestScNotify>().chest_id, 1004u);
    client.expectEmpty(CmdID::CmdPlayerSyncScNotify);
    client.receive<proto::GetBagScRsp>();
    auto toast = client.receive<proto::SellItemScRsp>();
    ASSERT_TRUE(toast.return_item_list);
    const auto& items = toast.return_item_list->item_list;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (proto::Item{.item_id = 1, .num = 50}));
    EXPECT_EQ(items[1], (proto::Item{.item_id = 2, .num = 50000}));
    expectOpenedRefresh(client, 1004);
    EXPECT_EQ(client.receive<proto::InteractPropScRsp>(),
              (proto::InteractPropScRsp{.prop_state = 2, .prop_entity_id = 1004}));
    const auto save_path = server.folder.path() / "saves" / "1.json";
    const json saved = test_support::readJsonFile(save_path);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["mcoin"], 50);
    EXPECT_EQ(saved["scoin"], 150000);
    EXPECT_EQ(saved["opened_chests"], json::array({1004}));

    // Again: only the refresh and the answer; nothing granted or saved.
    ASSERT_TRUE(client.send(interact(100, 1004)));
    expectOpenedRefresh(client, 1004);
    EXPECT_EQ(client.receive<proto::InteractPropScRsp>(),
              (proto::InteractPropScRsp{.prop_state = 2, .prop_entity_id = 1004}));
    EXPECT_EQ(test_support::readJsonFile(save_path), saved);

    // Interaction 200 (Closed to "Open") opens no chest: the answer alone.
    ASSERT_TRUE(client.send(interact(200, 1001)));
    EXPECT_EQ(client.receive<proto::InteractPropScRsp>(),
              (proto::InteractPropScRsp{.prop_state = 0, .prop_entity_id = 1001}));
    expectServed(client);
}

// One map request naming a million floors is answered for the first few
// hundred only; the rest is logged, the server lives and serves the next
// client.
TEST(WorldTest, MillionFloorMapRequestIsBounded) {
    GameServerFixture server;
    LogCapture log;
    {
        GameClient client(server.port());
        proto::GetSceneMapInfoCsReq map;
        map.floor_id_list.assign(1000000, 20101001);
        ASSERT_TRUE(client.send(map));
        for (int i = 0; i < 256; ++i) {
            auto answer = client.receive<proto::GetSceneMapInfoScRsp>();
            ASSERT_EQ(answer.scene_map_info.size(), 1u);
            ASSERT_EQ(answer.scene_map_info[0].floor_id, 20101001u);
        }
        expectServed(client);
    }
    EXPECT_TRUE(log.waitFor("warning(handlers): map info request names 1000000 floors: the first "
                            "256 are answered, 999744 left out\n"));
    GameClient next(server.port());
    ASSERT_TRUE(next.sendRaw(CmdID::CmdGetCurSceneInfoCsReq));
    EXPECT_EQ(next.receive<proto::GetCurSceneInfoScRsp>().scene->entry_id, 2042201u);
}

// A floor whose plane has two scene entries lists both: the lit sections once
// per entry, then each entry's teleports and props in table order.
TEST(WorldTest, MapInfoOfAPlaneWithTwoEntries) {
    GameServerFixture server;
    server.stop();
    json res = test_support::readJsonFile(server.folder.path() / "resources" / "res.json");
    ASSERT_TRUE(res.is_object());
    res["scene_config"].push_back(json::parse(R"({"planeID": 20101, "entryID": 2010102,
        "props": [{"groupId": 9, "instId": 3, "propState": 7, "propId": 60301,
                   "pos": {"x": 1, "y": 2, "z": 3}, "rot": {"x": 0, "y": 0, "z": 0}}],
        "monsters": [],
        "teleports": [{"anchorId": 1, "groupId": 1, "instId": 1, "teleportId": 1010102,
                       "pos": {"x": 0, "y": 0, "z": 0}, "rot": {"x": 0, "y": 0, "z": 0}}]})"));
    server.folder.write("resources/res.json", res.dump());
    server.start();
    GameClient client(server.port());

    proto::GetSceneMapInfoCsReq map;
    map.floor_id_list = {20101001};
    map.content_id = 3;
    map.entry_story_line_id = 4;
    ASSERT_TRUE(client.send(map));
    auto answer = client.receive<proto::GetSceneMapInfoScRsp>();
    EXPECT_EQ(answer.content_id, 3u);
    EXPECT_EQ(answer.entry_story_line_id, 4u);
    EXPECT_TRUE(answer.unk1);

    proto::SceneMapInfo expected;
    expected.floor_id = 20101001;
    expected.entry_id = 20101001;
    expected.cur_map_entry_id = 20101001;
    for (auto type : {proto::ChestType::MAP_INFO_CHEST_TYPE_NORMAL,
                      proto::ChestType::MAP_INFO_CHEST_TYPE_CHALLENGE,
                      proto::ChestType::MAP_INFO_CHEST_TYPE_PUZZLE}) {
        proto::ChestInfo chest;
        chest.chest_type = type;
        expected.chest_list.push_back(chest);
    }
    expected.lighten_section_list = litSections();
    const Ids lit = litSections();
    expected.lighten_section_list.insert(expected.lighten_section_list.end(), lit.begin(),
                                         lit.end());
    expected.unlock_teleport_list = {1010101, 1010102};
    struct Prop {
        std::uint32_t group, inst, state;
    };
    for (const Prop& p : {Prop{5, 1, 12}, Prop{5, 2, 1}, Prop{9, 3, 7}}) {
        proto::MazePropState state;
        state.group_id = p.group;
        state.config_id = p.inst;
        state.state = p.state;
        expected.maze_prop_list.push_back(state);
        proto::MazePropExtraState extra;
        extra.group_id = p.group;
        extra.config_id = p.inst;
        extra.state = p.state;
        expected.maze_prop_extra_state_list.push_back(extra);
        proto::MazeGroup group;
        group.group_id = p.group;
        expected.maze_group_list.push_back(group);
    }
    EXPECT_EQ(answer.scene_map_info, std::vector<proto::SceneMapInfo>{expected});
}

// A chest's reward is saved before its reward messages go out: when that
// first save fails, the session ends right after the chest notification,
// and the server serves the next client.
TEST(WorldTest, ChestRewardIsSavedBeforeItIsAnnounced) {
    GameServerFixture server;
    LogCapture log;
    {
        GameClient client(server.port());
        login(client);
        settle(client);
        const auto save_path = server.folder.path() / "saves" / "1.json";
        ASSERT_TRUE(std::filesystem::is_regular_file(save_path));
        std::filesystem::remove(save_path);
        std::filesystem::create_directory(save_path);

        ASSERT_TRUE(client.send(interact(100, 1004)));
        EXPECT_EQ(client.receive<proto::OpenChestScNotify>().chest_id, 1004u);
        auto next = client.receiveFrame();
        EXPECT_FALSE(next) << "a frame came after the failed save: "
                           << protocol::cmdText(next->cmd_id);
    }
    GameClient next(server.port());
    expectServed(next);
}
