/*
 * Tests how the challenge scene manager builds scenes from the game config cache and the challenge
 * state held in one GameGlobals. The fixture fills the main-mission, saved-value, scene and anchor
 * tables. It then sets a challenge on plane 20501, floor 20501001, entry 1000101 and group 5. Each
 * test calls createScene, createPeakScene, createBaseScene or getAnchorMotion and compares the
 * result with a scene or motion built by hand.
 */
#include "gameserver/src/manager/challenge_scene_mgr.hpp"
#include "gameserver/src/state/globals.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;

namespace {

using Ids = std::vector<std::uint32_t>;
using data::res_config::Vector;

proto::Vector vec(std::int32_t x, std::int32_t y, std::int32_t z) {
    // C++ requires designators in declaration order, so z comes first here, yet each argument
    // still lands on the field of its own name.
    return proto::Vector{.z = z, .x = x, .y = y};
}

proto::MotionInfo at(proto::Vector pos, proto::Vector rot = vec(0, 0, 0)) {
    // Rotation is designated before position for the same declaration-order rule; the rotation
    // defaults to all zeros.
    return proto::MotionInfo{.rot = rot, .pos = pos};
}

// Expected scenes carry each monster and prop as its own group in state 1, tagged with that
// entity's group id.
proto::SceneEntityGroupInfo single(proto::SceneEntityInfo entity) {
    proto::SceneEntityGroupInfo group;
    group.state = 1;
    group.group_id = entity.group_id;
    group.entity_list.push_back(std::move(entity));
    return group;
}

// Plane 20501 has two entries holding group 5; plane 20601 holds a group 5
// too, which the challenge of plane 20501 must not see.
struct ChallengeSceneMgrTest : ::testing::Test {
    // Declared before the manager, so the globals exist when the manager binds its reference to
    // them.
    std::unique_ptr<GameGlobals> globals = std::make_unique<GameGlobals>(".");
    manager::ChallengeSceneManager manager{*globals};

    void SetUp() override {
        auto& cache = globals->global_game_config_cache;
        cache.main_mission_config.main_mission_config = {{1000101}, {4030001}};
        // Only the two floor-20501001 records should reach the scene, merged in table order, with
        // the unset value coming out as 0.
        cache.saved_values_config.floor_saved_values = {
            {.saved_values = {{"FSV_A", 3}, {"", std::nullopt}}, .floor_id = 20501001},
            {.saved_values = {{"FSV_Other", 1}}, .floor_id = 20501002},
            {.saved_values = {{"FSV_B", -2}}, .floor_id = 20501001},
        };
        // Event id 999 and monster id 888 differ from the challenge state's ids, so the expected
        // monsters, which carry the state's ids, show where those ids come from.
        auto monster = [](std::uint32_t group, std::uint32_t inst, std::int32_t x) {
            return data::res_config::Monsters{.group_id = group,
                                              .inst_id = inst,
                                              .event_id = 999,
                                              .pos = {x, 1, 2},
                                              .rot = {0, 90, 0},
                                              .monster_id = 888};
        };
        // Each prop sits at x equal to its prop id, so a misplaced prop shows up in the
        // comparison.
        auto prop = [](std::uint32_t group, std::uint32_t inst, std::uint32_t id) {
            return data::res_config::Props{.group_id = group,
                                           .inst_id = inst,
                                           .prop_state = 12,
                                           .pos = {static_cast<std::int32_t>(id), 0, 0},
                                           .rot = {},
                                           .prop_id = id};
        };
        // The group-6 monster and the group-4 prop must be left out, as must everything on plane
        // 20601. The second group-5 monster of entry 1000101 (inst 2, x 20) is expected to be
        // dropped as well.
        cache.res_config.scene_config = {
            {.props = {prop(5, 1, 60401), prop(4, 2, 60402)},
             .monsters = {monster(6, 7, 50), monster(5, 1, 10), monster(5, 2, 20)},
             .teleports = {},
             .plane_id = 20501,
             .entry_id = 1000101},
            {.props = {prop(5, 3, 60403)},
             .monsters = {},
             .teleports = {},
             .plane_id = 20601,
             .entry_id = 1000401},
            {.props = {prop(5, 4, 60404)},
             .monsters = {monster(5, 3, 30)},
             .teleports = {},
             .plane_id = 20501,
             .entry_id = 1000102},
        };
        // Entry 1000102 has an empty record before a filled one; the AnchorMotion test expects no
        // motion for it.
        cache.anchor_config.anchor_config = {
            {.anchor = {{1, {10, 20, 30}, {0, 45, 0}}, {2, {7, 7, 7}, {}}}, .entry_id = 1000101},
            {.anchor = {}, .entry_id = 1000102},
            {.anchor = {{1, {1, 1, 1}, {}}}, .entry_id = 1000102},
        };
        auto& state = globals->challenge_state;
        // The expected lineup turns 1310, 8006, 1224 into actors 1310, 8001, 1001, with 1310 as
        // leader.
        state.avatar_list = {1310, 8006, 1224};
        state.challenge_plane_id = 20501;
        state.challenge_floor_id = 20501001;
        state.challenge_entry_id = 1000101;
        state.challenge_world_id = 301;
        // Group 5 picks the monsters and props loaded; maze group 6 shows up only in the group
        // state list.
        state.challenge_group_id = 5;
        state.challenge_maze_group_id = 6;
        state.challenge_monster_id = 3013010;
        state.challenge_event_id = 30011011;
    }

    static proto::SceneEntityInfo actor(std::uint32_t base_id) {
        proto::SceneEntityInfo e;
        e.inst_id = 1;
        // Entity ids are 100000 plus the base avatar id, so 1310 gives the expected leader id
        // 101310.
        e.entity_id = 100000 + base_id;
        e.group_id = 0;
        e.motion = at(vec(0, 0, 0));
        e.entity = proto::SceneEntityInfo::actor{
            proto::SceneActorInfo{.uid = 1,
                                  .avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE,
                                  .base_avatar_id = base_id}};
        return e;
    }
    static proto::SceneEntityInfo monsterEntity(std::uint32_t inst, std::uint32_t entity_id,
                                                std::int32_t x) {
        proto::SceneEntityInfo e;
        e.inst_id = inst;
        e.entity_id = entity_id;
        e.group_id = 5;
        e.motion = at(vec(x, 1, 2), vec(0, 90, 0));
        // Monster and event ids match the challenge state, not the config table, while position
        // and rotation match the config.
        e.entity = proto::SceneEntityInfo::npc_monster{proto::SceneNpcMonsterInfo{
            .monster_id = 3013010, .event_id = 30011011, .world_level = 6}};
        return e;
    }
    static proto::SceneEntityInfo propEntity(std::uint32_t inst, std::uint32_t entity_id,
                                             std::uint32_t prop_id) {
        proto::SceneEntityInfo e;
        e.inst_id = inst;
        e.entity_id = entity_id;
        e.group_id = 5;
        e.motion = at(vec(static_cast<std::int32_t>(prop_id), 0, 0));
        e.entity = proto::SceneEntityInfo::prop{
            proto::ScenePropInfo{.prop_state = 12, .prop_id = prop_id}};
        return e;
    }
};

} // namespace

TEST_F(ChallengeSceneMgrTest, ChallengeScene) {
    proto::SceneInfo expected;
    expected.floor_id = 20501001;
    expected.world_id = 301;
    expected.plane_id = 20501;
    expected.entry_id = 1000101;
    // The maze group from the challenge state, listed as default with state 0.
    expected.group_state_list = {{.state = 0, .is_default = true, .group_id = 6}};
    expected.scene_mission_info = proto::MissionStatusBySceneInfo{};
    expected.scene_mission_info->finished_main_mission_id_list = {1000101, 4030001};
    expected.leader_entity_id = 101310;
    proto::SceneEntityGroupInfo lineup;
    lineup.state = 1;
    // The lineup group keeps group id 0 and always comes first.
    lineup.entity_list = {actor(1310), actor(8001), actor(1001)};
    // Per entry of the plane: its first monster of the group, then the
    // group's props; the numbering runs on across entries.
    expected.entity_group_list = {lineup, single(monsterEntity(1, 1, 10)),
                                  single(propEntity(1, 2, 60401)), single(monsterEntity(3, 3, 30)),
                                  single(propEntity(4, 4, 60404))};
    expected.game_mode_type = 4;
    expected.floor_saved_data = {{"FSV_A", 3}, {"", 0}, {"FSV_B", -2}};
    // The resulting game mode type is 4.
    EXPECT_EQ(manager.createScene(), expected);

    // The peak scene is the same without a world.
    expected.world_id = 0;
    EXPECT_EQ(manager.createPeakScene(), expected);
}

TEST_F(ChallengeSceneMgrTest, LineupEdges) {
    struct Case {
        const char* what;
        Ids avatars;
        Ids actor_entities;
        std::uint32_t leader;
    };
    // With no lineup the leader is 0; otherwise the leader is the first actor's entity id. For
    // example, 100000 + 4294967295 overflows 32 bits and is expected to clamp to 4294967295.
    const Case cases[] = {
        {"no lineup", {}, {}, 0},
        // As in every scene, an entity id past 32 bits saturates.
        {"an id too large for an entity id",
         {4294967295u, 1304},
         {4294967295u, 101304},
         4294967295u},
        {"repeats kept", {1304, 1304}, {101304, 101304}, 101304},
    };
    for (const auto& c : cases) {
        // These arguments add no groups, so only the lineup group should come back.
        auto scene = manager.createBaseScene(c.avatars, 1, 2, 3, std::nullopt, 4);
        ASSERT_EQ(scene.entity_group_list.size(), 1u) << c.what;
        Ids entities;
        for (const auto& e : scene.entity_group_list[0].entity_list)
            entities.push_back(e.entity_id);
        EXPECT_EQ(entities, c.actor_entities) << c.what;
        EXPECT_EQ(scene.leader_entity_id, c.leader) << c.what;
    }
}

TEST_F(ChallengeSceneMgrTest, NoChallengeResolvedGivesTheLineupOnly) {
    // After the reset no plane is resolved, so plane_id stays 0 and only the one-actor lineup
    // group is built.
    globals->challenge_state.resetChallengeState();
    globals->challenge_state.avatar_list = {1304};
    auto scene = manager.createScene();
    EXPECT_EQ(scene.plane_id, 0u);
    ASSERT_EQ(scene.entity_group_list.size(), 1u);
    EXPECT_EQ(scene.entity_group_list[0].entity_list.size(), 1u);
}

TEST_F(ChallengeSceneMgrTest, AnchorMotion) {
    EXPECT_EQ(manager.getAnchorMotion(1000101), at(vec(10, 20, 30), vec(0, 45, 0)));
    // The first record of the entry is empty: a later one is not consulted.
    EXPECT_EQ(manager.getAnchorMotion(1000102), std::nullopt);
    // Entry 1000401 has no anchor record at all.
    EXPECT_EQ(manager.getAnchorMotion(1000401), std::nullopt);
}
