/*
 * Checks the scene handlers on an in-process server, covering entering a scene, map info for each
 * floor, echoed moves and teleports, the teleport and entered-scene lists, raw acknowledgement
 * bodies, a request that fails to decode, and prop interactions. Entering a scene sends its answer
 * first and then a notification built from the map-entrance table in the server's global config.
 * Map info sends one answer per requested floor, up to a bound of 256. Interactions that open a
 * chest after a login send a fixed sequence of notifications and answers, and write the new
 * currencies and opened chests to the player's save file. Requests and answers on a client are
 * matched in send order.
 */
#include "protocol/item_service.pb.hpp"
#include "protocol/login_service.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/scene.pb.hpp"
#include "protocol/scene_service.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/json_file.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scene_steps.hpp"
#include "tests/support/session_steps.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using nlohmann::json;
using protocol::CmdID;

namespace {

using Ids = std::vector<std::uint32_t>;

// Builds a motion in which only the entity id and x vary. Layer, flag, rotation and the other
// coordinates stay fixed, so echoed lists can only match if each entry comes back in place.
// Negative values exercise the signed coordinates.
proto::EntityMotion motion(std::uint32_t entity_id, std::int32_t x) {
    proto::EntityMotion m;
    m.entity_id = entity_id;
    m.map_layer = 2;
    m.GDLFHDLHPDE = true;
    m.motion = proto::MotionInfo{.rot = proto::Vector{.z = -1, .x = 0, .y = 90000},
                                 .pos = proto::Vector{.z = 3, .x = x, .y = -7}};
    return m;
}

} // namespace

// The answer echoes the request and comes first; the scene follows, for the
// plane and floor of the last entrance with the entry id.
TEST(SceneServiceTest, EnterSceneAnswersThenSendsTheScene) {
    DirectServer server;
    // A second entrance 2010101 further down the table (set before any client
    // connects): the later one wins.
    data::misc_config::MapEntrance shared;
    // The entrance is appended to the global map-entrance config after the server is built but
    // before a client connects. Because the later of two entrances with the same id wins, entry
    // 2010101 resolves to plane 20422.
    shared.floor_id = 20422001;
    shared.id = 2010101;
    shared.plane_id = 20422;
    server.globals().global_game_config_cache.map_entrance_config.map_entrance_config.push_back(
        shared);
    DirectClient client(server);

    struct Case {
        const char* what;
        std::uint32_t entry, teleport, content, story;
        bool close;
        std::uint32_t plane, floor;
        Ids groups;
    };
    // The home entry gets groups 0 and 19 to 22, and the shared entry only group 0. The unknown
    // entry 999 gives plane 0, floor 0 and no groups, yet the notification still echoes entry 999.
    const Case cases[] = {
        {"home entry", 2042201, 1025, 7, 3, true, 20422, 20422001, {0, 19, 20, 21, 22}},
        {"shared entry", 2010101, 1026, 0, 0, false, 20422, 20422001, {0}},
        {"unknown entry", 999, 1025, 0, 0, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        proto::EnterSceneCsReq request;
        request.entry_id = c.entry;
        request.teleport_id = c.teleport;
        request.content_id = c.content;
        request.game_story_line_id = c.story;
        request.is_close_map = c.close;
        ASSERT_TRUE(client.send(request));
        // The answer echoes content id, close-map flag and story line, with is_over_map false. The
        // entry and teleport ids appear only in the notification that follows.
        auto answer = client.receive<proto::EnterSceneScRsp>();
        EXPECT_EQ(answer, (proto::EnterSceneScRsp{.content_id = c.content,
                                                  .is_over_map = false,
                                                  .is_close_map = c.close,
                                                  .game_story_line_id = c.story}));
        auto notify = client.receive<proto::EnterSceneByServerScNotify>();
        EXPECT_EQ(notify.reason, proto::EnterSceneReason::ENTER_SCENE_REASON_NONE);
        // The notification carries a lineup with at least one avatar for every case, including the
        // unknown entry.
        ASSERT_TRUE(notify.lineup);
        EXPECT_FALSE(notify.lineup->avatar_list.empty());
        ASSERT_TRUE(notify.scene);
        EXPECT_EQ(notify.scene->plane_id, c.plane);
        EXPECT_EQ(notify.scene->floor_id, c.floor);
        EXPECT_EQ(notify.scene->entry_id, c.entry);
        EXPECT_EQ(groupIds(*notify.scene), c.groups);
    }
    // Nothing set: the answer has an empty body.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdEnterSceneCsReq));
    client.expectEmpty(CmdID::CmdEnterSceneScRsp);
    // With nothing set, the notification's scene still comes back, with entry id 0.
    EXPECT_EQ(client.receive<proto::EnterSceneByServerScNotify>().scene->entry_id, 0u);
}

// One answer per floor in request order, each with every entry of the floor's
// plane; none for no floor; past the bound the rest is left out and logged.
TEST(SceneServiceTest, MapInfoAnswersEachFloor) {
    DirectServer server;
    // The capture starts before the client connects, so it holds the bound warning logged later in
    // this test.
    LogCapture log;
    DirectClient client(server);

    proto::GetSceneMapInfoCsReq request;
    // Floor 5 maps to plane 0. It must still get its own answer, but with empty lists.
    request.floor_id_list = {20422001, 20101001, 5};
    request.content_id = 4;
    request.entry_story_line_id = 9;
    request.entry_id_list = {1};
    ASSERT_TRUE(client.send(request));
    std::vector<proto::SceneMapInfo> infos;
    // Each floor gets a separate answer holding exactly one map info. Content id and story line
    // are copied into every answer.
    for (int i = 0; i < 3; ++i) {
        auto answer = client.receive<proto::GetSceneMapInfoScRsp>();
        EXPECT_EQ(answer.content_id, 4u);
        EXPECT_EQ(answer.entry_story_line_id, 9u);
        EXPECT_TRUE(answer.unk1);
        ASSERT_EQ(answer.scene_map_info.size(), 1u);
        infos.push_back(answer.scene_map_info[0]);
    }
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const auto& info = infos[i];
        EXPECT_EQ(info.floor_id, request.floor_id_list[i]);
        // The entry id and the current map entry id both carry the floor id, not an entrance id.
        EXPECT_EQ(info.entry_id, request.floor_id_list[i]);
        EXPECT_EQ(info.cur_map_entry_id, request.floor_id_list[i]);
        // Every floor gets the same three chest entries, one per type, with the other fields left
        // at zero.
        ASSERT_EQ(info.chest_list.size(), 3u);
        EXPECT_EQ(info.chest_list[0],
                  proto::ChestInfo{.chest_type = proto::ChestType::MAP_INFO_CHEST_TYPE_NORMAL});
        EXPECT_EQ(info.chest_list[1],
                  proto::ChestInfo{.chest_type = proto::ChestType::MAP_INFO_CHEST_TYPE_CHALLENGE});
        EXPECT_EQ(info.chest_list[2],
                  proto::ChestInfo{.chest_type = proto::ChestType::MAP_INFO_CHEST_TYPE_PUZZLE});
        EXPECT_TRUE(info.floor_saved_data.empty());
    }
    EXPECT_EQ(infos[0].unlock_teleport_list, (Ids{1025, 1026}));
    EXPECT_EQ(infos[0].lighten_section_list.size(), 173u);
    ASSERT_EQ(infos[0].maze_prop_list.size(), 4u);
    EXPECT_EQ(infos[0].maze_prop_list[3],
              (proto::MazePropState{.state = 1, .group_id = 21, .config_id = 1}));
    EXPECT_EQ(infos[0].maze_prop_extra_state_list[3],
              (proto::MazePropExtraState{.config_id = 1, .group_id = 21, .state = 1}));
    Ids maze_groups;
    for (const auto& g : infos[0].maze_group_list)
        maze_groups.push_back(g.group_id);
    // Group 19 appears twice because the maze groups follow the floor's data, with repeats kept.
    EXPECT_EQ(maze_groups, (Ids{19, 19, 20, 21}));
    EXPECT_EQ(infos[1].unlock_teleport_list, (Ids{1010101}));
    EXPECT_EQ(infos[1].maze_prop_list.size(), 2u);
    // Floor 5 is plane 0: no entry.
    EXPECT_TRUE(infos[2].lighten_section_list.empty());
    EXPECT_TRUE(infos[2].maze_prop_list.empty());
    expectServed(client);

    // No floor: no answer at all.
    ASSERT_TRUE(client.send(proto::GetSceneMapInfoCsReq{}));
    expectServed(client);

    // Past the bound: the first 256 floors are answered.
    proto::GetSceneMapInfoCsReq many;
    // With 300 floors the first 256 are answered in order and the remaining 44 are logged once, as
    // 300 minus 256.
    for (std::uint32_t i = 0; i < 300; ++i)
        many.floor_id_list.push_back(20422001 + i);
    ASSERT_TRUE(client.send(many));
    for (std::uint32_t i = 0; i < 256; ++i) {
        auto answer = client.receive<proto::GetSceneMapInfoScRsp>();
        ASSERT_EQ(answer.scene_map_info.size(), 1u);
        ASSERT_EQ(answer.scene_map_info[0].floor_id, 20422001 + i);
    }
    expectServed(client);
    EXPECT_EQ(log.count("warning(handlers): map info request names 300 floors: the first 256 are "
                        "answered, 44 left out\n"),
              1u);
}

// Motions and teleports come back as they were sent; nothing is kept.
TEST(SceneServiceTest, MovesAndTeleportsAreEchoed) {
    DirectServer server;
    LogCapture log;
    DirectClient client(server);

    proto::SceneEntityMoveCsReq move;
    move.entry_id = 2042201;
    move.LNIMMJLJKLL = 99;
    // Entity 101304 appears twice with different x values, so the echoed list must keep duplicates
    // and their order. The entry id and LNIMMJLJKLL are not part of the answer.
    move.entity_motion_list = {motion(101304, 5), motion(1001, -5), motion(101304, 6)};
    ASSERT_TRUE(client.send(move));
    EXPECT_EQ(client.receive<proto::SceneEntityMoveScRsp>().entity_motion_list,
              move.entity_motion_list);
    // An empty move request gets an answer with an empty body.
    ASSERT_TRUE(client.send(proto::SceneEntityMoveCsReq{}));
    client.expectEmpty(CmdID::CmdSceneEntityMoveScRsp);

    proto::SceneEntityTeleportCsReq teleport;
    teleport.entry_id = 2010101;
    teleport.entity_motion = motion(101304, 12);
    ASSERT_TRUE(client.send(teleport));
    EXPECT_EQ(client.receive<proto::SceneEntityTeleportScRsp>().entity_motion,
              teleport.entity_motion);
    // The trace carries the entry id, which the answer itself leaves out.
    EXPECT_TRUE(log.waitFor("SCENE ENTITY TP ENTRY ID: 2010101\n"));
    // With no motion and entry 0 the answer body is empty, but the trace is still written with 0.
    teleport.entity_motion.reset();
    teleport.entry_id = 0;
    ASSERT_TRUE(client.send(teleport));
    client.expectEmpty(CmdID::CmdSceneEntityTeleportScRsp);
    EXPECT_TRUE(log.waitFor("SCENE ENTITY TP ENTRY ID: 0\n"));

    proto::EnterSectionCsReq section;
    section.section_id = 10042;
    ASSERT_TRUE(client.send(section));
    // The section answer is always empty, and the section id appears only in the trace.
    client.expectEmpty(CmdID::CmdEnterSectionScRsp);
    EXPECT_TRUE(log.waitFor("ENTER SECTION Id: 10042\n"));
}

// Teleports of every entry, duplicates kept; entered scenes first as a
// notification, then as the answer, one per map entrance.
TEST(SceneServiceTest, TeleportListAndEnteredScenes) {
    DirectServer server;
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetUnlockTeleportCsReq));
    // The list joins the teleports of every entry, so ids shared between entries would repeat.
    EXPECT_EQ(client.receive<proto::GetUnlockTeleportScRsp>().unlock_teleport_list,
              (Ids{1025, 1026, 1010101}));

    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetEnteredSceneCsReq));
    // The notification comes first and the answer second, and both list the same nine scenes, one
    // per map entrance, in table order.
    auto notify = client.receive<proto::EnteredSceneChangeScNotify>();
    auto answer = client.receive<proto::GetEnteredSceneScRsp>();
    ASSERT_EQ(notify.entered_scene_info_list.size(), 9u);
    EXPECT_EQ(notify.entered_scene_info_list[0],
              (proto::EnteredSceneInfo{.floor_id = 20422001, .plane_id = 20422}));
    EXPECT_EQ(notify.entered_scene_info_list[8],
              (proto::EnteredSceneInfo{.floor_id = 20601001, .plane_id = 20601}));
    EXPECT_EQ(answer.entered_scene_info_list, notify.entered_scene_info_list);
}

// The acknowledgements, byte for byte: each answer carries the request's
// values under its own field numbers.
TEST(SceneServiceTest, AcknowledgementsRenumberTheirFields) {
    DirectServer server;
    LogCapture log;
    DirectClient client(server);

    proto::UpdateGroupPropertyCsReq group;
    group.dimension_id = 3;
    // HGJDNJEACBE is set so the test can show that it does not appear in the answer bytes. Only
    // dimension id 3 comes back.
    group.HGJDNJEACBE = -5;
    proto::UpdateGroupPropertyCsReq group_all = group;
    // With every field set, the answer carries "ab", 1, 3 and 2, each under the answer's own field
    // number.
    group_all.DELEKFMGGCM = "ab";
    group_all.group_id = 1;
    group_all.floor_id = 2;
    proto::ChangePropTimelineInfoCsReq timeline;
    timeline.prop_entity_id = 1001;
    timeline.uuid = 77;
    timeline.is_close_map = true;
    timeline.timeline_info =
        proto::PropTimelineInfo{.timeline_byte_value = "xyz", .timeline_bool_value = true};
    proto::ChangeEraFlipperDataCsReq era_empty;
    // emplace makes data present but empty, unlike era, which fills it, and the case with no data,
    // which sends no field at all.
    era_empty.data.emplace();
    proto::ChangeEraFlipperDataCsReq era;
    // The region with state 0 comes back with only its region id, because a zero state is left
    // out.
    era.data.emplace().DMFMNPMEHKM = {{.state = 1, .era_flipper_region_id = 300},
                                      {.state = 0, .era_flipper_region_id = 2}};
    proto::SetTrainWorldIdCsReq train;
    train.JHJPDNINCLJ = 5;
    proto::GetFirstTalkNpcCsReq talk;
    talk.npc_id_list = {101, 102, 101};
    proto::GetFirstTalkByPerformanceNpcCsReq performance;
    performance.performance_id_list = {7};
    proto::GetNpcTakenRewardCsReq reward;
    proto::GetNpcTakenRewardCsReq reward_npc;
    reward_npc.npc_id = 3;
    proto::DeactivateFarmElementCsReq farm;
    proto::DeactivateFarmElementCsReq farm_entity;
    farm_entity.entity_id = 300;

    struct Case {
        const char* what;
        CmdID request;
        Bytes body;
        CmdID answer;
        Bytes expected;
    };
    // Encodes a typed request with the protocol's encoder, so each request body is built with the
    // request's own field numbering.
    auto bytes = [](const auto& message) {
        Bytes out;
        encode(message, out);
        return out;
    };
    // The timeline answer keeps only the prop entity id 1001. First-talk answers give one entry
    // per npc id, duplicates kept. The npc reward answer has a fixed payload, with the npc id
    // appended when it is not zero. Farm element 0 gives an empty body.
    const Case cases[] = {
        {"group property",
         CmdID::CmdUpdateGroupPropertyCsReq,
         bytes(group),
         CmdID::CmdUpdateGroupPropertyScRsp,
         {0x38, 0x03}},
        {"group property, all fields",
         CmdID::CmdUpdateGroupPropertyCsReq,
         bytes(group_all),
         CmdID::CmdUpdateGroupPropertyScRsp,
         {0x0A, 0x02, 'a', 'b', 0x18, 0x01, 0x38, 0x03, 0x48, 0x02}},
        {"prop timeline",
         CmdID::CmdChangePropTimelineInfoCsReq,
         bytes(timeline),
         CmdID::CmdChangePropTimelineInfoScRsp,
         {0x38, 0xE9, 0x07}},
        {"era flipper, no data",
         CmdID::CmdChangeEraFlipperDataCsReq,
         {},
         CmdID::CmdChangeEraFlipperDataScRsp,
         {}},
        {"era flipper, empty data",
         CmdID::CmdChangeEraFlipperDataCsReq,
         bytes(era_empty),
         CmdID::CmdChangeEraFlipperDataScRsp,
         {0x4A, 0x00}},
        {"era flipper",
         CmdID::CmdChangeEraFlipperDataCsReq,
         bytes(era),
         CmdID::CmdChangeEraFlipperDataScRsp,
         {0x4A, 0x0B, 0x52, 0x05, 0x38, 0x01, 0x60, 0xAC, 0x02, 0x52, 0x02, 0x60, 0x02}},
        {"train world",
         CmdID::CmdSetTrainWorldIdCsReq,
         bytes(train),
         CmdID::CmdSetTrainWorldIdScRsp,
         {0x20, 0x05}},
        {"first talk",
         CmdID::CmdGetFirstTalkNpcCsReq,
         bytes(talk),
         CmdID::CmdGetFirstTalkNpcScRsp,
         {0x22, 0x04, 0x38, 0x65, 0x30, 0x01, 0x22, 0x04, 0x38, 0x66, 0x30, 0x01, 0x22, 0x04, 0x38,
          0x65, 0x30, 0x01}},
        {"first talk, none",
         CmdID::CmdGetFirstTalkNpcCsReq,
         {},
         CmdID::CmdGetFirstTalkNpcScRsp,
         {}},
        {"performance talk",
         CmdID::CmdGetFirstTalkByPerformanceNpcCsReq,
         bytes(performance),
         CmdID::CmdGetFirstTalkByPerformanceNpcScRsp,
         {0x3A, 0x04, 0x18, 0x07, 0x58, 0x01}},
        {"npc reward, npc 0",
         CmdID::CmdGetNpcTakenRewardCsReq,
         bytes(reward),
         CmdID::CmdGetNpcTakenRewardScRsp,
         {0x2A, 0x04, 0xD8, 0x10, 0xD6, 0x10}},
        {"npc reward",
         CmdID::CmdGetNpcTakenRewardCsReq,
         bytes(reward_npc),
         CmdID::CmdGetNpcTakenRewardScRsp,
         {0x2A, 0x04, 0xD8, 0x10, 0xD6, 0x10, 0x10, 0x03}},
        {"farm element 0",
         CmdID::CmdDeactivateFarmElementCsReq,
         bytes(farm),
         CmdID::CmdDeactivateFarmElementScRsp,
         {}},
        {"farm element",
         CmdID::CmdDeactivateFarmElementCsReq,
         bytes(farm_entity),
         CmdID::CmdDeactivateFarmElementScRsp,
         {0x18, 0xAC, 0x02}},
    };
    // All cases share one session, and each frame is read before the next request is sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(client.sendRaw(c.request, c.body));
        auto frame = client.receiveFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->cmd_id, c.answer);
        EXPECT_EQ(frame->body, c.expected);
    }
    // The farm-element trace comes before each answer.
    EXPECT_EQ(log.count("DeactivateFarmElement: entity_id=0\n"), 1u);
    EXPECT_EQ(log.count("DeactivateFarmElement: entity_id=300\n"), 1u);
}

// A signed group-property value past 32 bits does not decode: the session
// ends, even though the value is never used.
TEST(SceneServiceTest, GroupPropertyOutOfRangeEndsTheSession) {
    DirectServer server;
    DirectClient client(server);
    // Field 14, varint 2^31.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdUpdateGroupPropertyCsReq,
                               Bytes{0x70, 0x80, 0x80, 0x80, 0x80, 0x08}));
    // The server closes the session without answering.
    EXPECT_TRUE(client.ended());
}

// Interactions that open no chest, and any interaction before a login, are
// answered with the prop entity id alone.
TEST(SceneServiceTest, InteractionWithoutChestOrPlayerIsOnlyAnswered) {
    DirectServer server;
    LogCapture log;
    DirectClient client(server);
    // Before any login, even a chest interaction answers with only the prop entity id 1005. The id
    // is one tag byte plus a two-byte varint.
    ASSERT_TRUE(client.send(interact(100, 1005))); // a chest, but no player yet
    auto frame = client.receiveFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cmd_id, CmdID::CmdInteractPropScRsp);
    EXPECT_EQ(frame->body, (Bytes{0x10, 0xED, 0x07}));
    // The interaction is traced with both its entity id and its interact id.
    EXPECT_TRUE(log.waitFor("InteractProp: entity_id=1005 interact_id=100\n"));

    login(client);
    // After the login, interactions 200, 201 and 999 open no chest and answer with prop state 0.
    for (std::uint32_t id : {200u, 201u, 999u}) {
        ASSERT_TRUE(client.send(interact(id, 1005)));
        EXPECT_EQ(client.receive<proto::InteractPropScRsp>(),
                  (proto::InteractPropScRsp{.prop_state = 0, .prop_entity_id = 1005}));
    }
    expectServed(client);
}

// What a first opening grants follows the item list; the chest is recorded
// whatever it grants, and the currencies stop at 4294967295.
TEST(SceneServiceTest, ChestRewardFollowsTheItemList) {
    struct Case {
        const char* what;
        // The three-way items pointer: null keeps the default resources/items.json, an empty
        // string deletes the file, and any other text replaces it.
        const char* items; // resources/items.json, or null for none
        std::vector<proto::Item> toast;
        std::uint32_t mcoin, scoin;
    };
    // The chest grants 50 of item 1 and 50000 of item 2. 4294967260 plus 50 passes 4294967295, so
    // mcoin stops there, and 4294967200 plus 50000 does the same for scoin. A currency whose item
    // is not listed stays at its old value, and neither currency changes without an item list.
    const Case cases[] = {
        {"both currencies",
         nullptr,
         {{.item_id = 1, .num = 50}, {.item_id = 2, .num = 50000}},
         4294967295u,
         4294967295u},
        {"only item 2",
         R"({"2": {"id": 2, "name": "Silver Mark", "type": "Virtual"}})",
         {{.item_id = 2, .num = 50000}},
         4294967260u,
         4294967295u},
        {"no item list", "", {}, 4294967260u, 4294967200u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case, because the items file must be in place before the server
        // reads it.
        DirectServer server;
        if (c.items) {
            if (*c.items)
                server.folder.write("resources/items.json", c.items);
            else
                std::filesystem::remove(server.folder.path() / "resources/items.json");
        }
        // A player 35 below the top in mcoin and 95 in scoin.
        server.folder.write("saves/1.json", R"({"uid": 1, "level": 70, "world_level": 6,
            "stamina": 240, "mcoin": 4294967260, "hcoin": 0, "scoin": 4294967200,
            "materials": [], "opened_chests": [7]})");
        DirectClient client(server);
        login(client);

        // Interaction 102 has no source state and the target "ChestUsed".
        ASSERT_TRUE(client.send(interact(102, 1005)));
        EXPECT_EQ(client.receive<proto::OpenChestScNotify>().chest_id, 1005u);
        // Only when something was granted do an empty player sync, a bag answer and a sell-item
        // answer carrying the granted items follow, in that order.
        if (!c.toast.empty()) {
            client.expectEmpty(CmdID::CmdPlayerSyncScNotify);
            client.receive<proto::GetBagScRsp>();
            auto toast = client.receive<proto::SellItemScRsp>();
            ASSERT_TRUE(toast.return_item_list);
            EXPECT_EQ(toast.return_item_list->item_list, c.toast);
        }
        // A group refresh always comes before the interaction answer, which reports prop state 2.
        client.receive<proto::SceneGroupRefreshScNotify>();
        EXPECT_EQ(client.receive<proto::InteractPropScRsp>(),
                  (proto::InteractPropScRsp{.prop_state = 2, .prop_entity_id = 1005}));
        expectServed(client);

        // The save is read back from disk, showing that the chest is recorded even when nothing
        // was granted.
        const auto save = test_support::readJsonFile(server.folder.path() / "saves/1.json");
        ASSERT_TRUE(save.is_object());
        EXPECT_EQ(save["mcoin"], c.mcoin);
        EXPECT_EQ(save["scoin"], c.scoin);
        EXPECT_EQ(save["opened_chests"], json::array({7, 1005}));
    }
}
