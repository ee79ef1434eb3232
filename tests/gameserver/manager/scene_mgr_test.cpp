/*
 * Builds scenes through SceneManager from a configuration cache filled by hand, and checks the
 * result. An avatar group is placed for each configured entry that has the requested teleport,
 * whatever entry was asked for, at that teleport's position and rotation. Only entries with the
 * requested entry id supply props and monsters. Those groups appear in one order across the five
 * lists that name them. Entity ids follow fixed rules: avatars get 100000 plus their base id,
 * props count from 1001, and monsters either share that count or keep their own id. Each build
 * reads the cache as it stands and numbers afresh.
 */
#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/manager/scene_mgr.hpp"
#include "tests/support/configured_avatars.hpp"
#include "tests/support/scene_steps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using brisvane::gameserver::testing::configureAvatars;
using brisvane::gameserver::testing::entityIds;
using brisvane::gameserver::testing::groupIds;
using data::res_config::Vector;

namespace {

using Ids = std::vector<std::uint32_t>;
using Entity = decltype(proto::SceneEntityInfo::entity);

// Builds a prop with zero rotation; its position defaults to the origin.
data::res_config::Props prop(std::uint32_t group, std::uint32_t inst, std::uint32_t state,
                             std::uint32_t id, Vector pos = {}) {
    return {.group_id = group,
            .inst_id = inst,
            .prop_state = state,
            .pos = pos,
            .rot = {},
            .prop_id = id};
}

// Monsters get zero position and rotation; the tests read only their ids, group and event.
data::res_config::Monsters monster(std::uint32_t group, std::uint32_t inst, std::uint32_t event,
                                   std::uint32_t id) {
    return {.group_id = group,
            .inst_id = inst,
            .event_id = event,
            .pos = {},
            .rot = {},
            .monster_id = id};
}

// Anchor, group and instance are zero; the tests match teleports by id and read only their
// position and rotation.
data::res_config::Teleports teleport(std::uint32_t id, Vector pos, Vector rot = {}) {
    return {.anchor_id = 0, .group_id = 0, .inst_id = 0, .pos = pos, .rot = rot, .teleport_id = id};
}

// Assembles one scene_config entry; the by-value vectors are moved into it.
data::res_config::ResConfig entryOf(std::uint32_t plane, std::uint32_t entry,
                                    std::vector<data::res_config::Props> props,
                                    std::vector<data::res_config::Monsters> monsters,
                                    std::vector<data::res_config::Teleports> teleports) {
    data::res_config::ResConfig res;
    res.props = std::move(props);
    res.monsters = std::move(monsters);
    res.teleports = std::move(teleports);
    res.plane_id = plane;
    res.entry_id = entry;
    return res;
}

// Holds one floor's saved values; several sets may name the same floor, as the first test does.
data::res_config::SavedValues savedValues(std::uint32_t floor,
                                          std::vector<data::res_config::Values> values) {
    data::res_config::SavedValues saved;
    saved.saved_values = std::move(values);
    saved.floor_id = floor;
    return saved;
}

// Each test starts from a default cache and fills only the parts it needs.
struct SceneMgrTest : ::testing::Test {
    data::GameConfigCache cache;

    proto::SceneInfo build(std::uint32_t plane, std::uint32_t floor, std::uint32_t entry,
                           std::uint32_t teleport) {
        // A fresh manager is made per build. On failure, the expectation records it and an empty
        // SceneInfo is returned, so later checks fail instead of reading an empty result.
        auto scene = manager::SceneManager{cache}.createScene(plane, floor, entry, teleport);
        EXPECT_TRUE(scene);
        return scene ? std::move(*scene) : proto::SceneInfo{};
    }
};

// The five lists that name the prop-and-monster groups agree on one order,
// after every avatar group, and entity_list is their entities group by group.
void expectOneGroupOrder(const proto::SceneInfo& scene, std::size_t avatar_groups) {
    // Every group reports state 1 here, while group_state_list below carries state 0 with
    // is_default set; avatar groups must lead with group id 0.
    ASSERT_GE(scene.entity_group_list.size(), avatar_groups);
    Ids order;
    std::vector<proto::SceneEntityInfo> entities;
    for (std::size_t i = 0; i < scene.entity_group_list.size(); ++i) {
        const auto& group = scene.entity_group_list[i];
        EXPECT_EQ(group.state, 1u);
        if (i < avatar_groups) {
            EXPECT_EQ(group.group_id, 0u);
            continue;
        }
        order.push_back(group.group_id);
        entities.insert(entities.end(), group.entity_list.begin(), group.entity_list.end());
    }
    EXPECT_EQ(scene.LDDIGMLCGDB, order);
    Ids custom, states;
    for (const auto& c : scene.custom_data_list) {
        EXPECT_TRUE(c.save_data.empty());
        custom.push_back(c.group_id);
    }
    for (const auto& s : scene.group_state_list) {
        EXPECT_EQ(s.state, 0u);
        EXPECT_TRUE(s.is_default);
        states.push_back(s.group_id);
    }
    EXPECT_EQ(custom, order);
    EXPECT_EQ(states, order);
    EXPECT_TRUE(scene.entity_list == entities) << "entity_list is not the groups' entities";
}

} // namespace

TEST_F(SceneMgrTest, BuildsActorsPropsMonstersAndTheFixedMembers) {
    configureAvatars(cache, {8002, 1308, 1224});
    cache.res_config.scene_config = {
        entryOf(20422, 2042201,
                {prop(19, 1, 12, 60302, {-3920, 18800, 51230}), prop(19, 2, 12, 60302),
                 prop(20, 1, 1, 104)},
                // Quotients by 1000: 1012 takes the counter, 3013 keeps its own id.
                {monster(19, 3, 20422101, 1012010), monster(22, 1, 20422102, 3013010)},
                {teleport(1026, {1, 1, 1}), teleport(1025, {-11220, 18870, 56450}, {0, 9, 0})}),
        // Another entry: its teleport 1025 places a second avatar group, its
        // props stay out.
        entryOf(20101, 2010101, {prop(5, 1, 12, 1)}, {}, {teleport(1025, {7, 8, 9})}),
    };
    cache.main_mission_config.main_mission_config = {{1000101}, {4030001}};
    // Floor 20422001 has two sets, and both are taken in config order; the set for floor 20101001
    // is left out.
    cache.saved_values_config.floor_saved_values = {
        savedValues(20422001, {{"FSV_ChestOpened", 3}, {"FSV_Tutorial", std::nullopt}}),
        savedValues(20101001, {{"Elsewhere", 1}}),
        savedValues(20422001, {{"", -2}}),
    };

    // Teleport 1025 exists in both entries, so two avatar groups are placed; teleport 1026 is not
    // asked for.
    auto scene = build(20422, 20422001, 2042201, 1025);

    EXPECT_EQ(scene.game_mode_type, 1u);
    EXPECT_EQ(scene.plane_id, 20422u);
    EXPECT_EQ(scene.floor_id, 20422001u);
    EXPECT_EQ(scene.entry_id, 2042201u);
    EXPECT_EQ(scene.world_id, 501u);
    EXPECT_EQ(scene.client_pos_version, 1u);
    // The leader is the first configured avatar, 8002, whose base id 8001 gives 100000 + 8001 =
    // 108001.
    EXPECT_EQ(scene.leader_entity_id, 108001u);
    ASSERT_TRUE(scene.scene_mission_info);
    EXPECT_EQ(scene.scene_mission_info->finished_main_mission_id_list, (Ids{1000101, 4030001}));
    EXPECT_TRUE(scene.scene_mission_info->unfinished_main_mission_id_list.empty());
    using Saved = std::vector<std::pair<std::string, std::int32_t>>;
    // The null saved value reads as 0, and the second 20422001 set follows the first.
    EXPECT_EQ(scene.floor_saved_data,
              (Saved{{"FSV_ChestOpened", 3}, {"FSV_Tutorial", 0}, {"", -2}}));
    EXPECT_EQ(scene.dimension_id, 0u);
    EXPECT_EQ(scene.content_id, 0u);

    // Two avatar groups, then the groups in the order their ids appear.
    EXPECT_EQ(groupIds(scene), (Ids{0, 0, 19, 20, 22}));
    expectOneGroupOrder(scene, 2);
    const auto& actors = scene.entity_group_list[0].entity_list;
    // The configured 8002, 1308 and 1224 become base ids 8001, 1308 and 1001, each plus 100000.
    EXPECT_EQ(entityIds(actors), (Ids{108001, 101308, 101001}));
    Ids bases;
    for (const auto& actor : actors) {
        EXPECT_EQ(actor.inst_id, 1u);
        EXPECT_EQ(actor.group_id, 0u);
        EXPECT_EQ(actor.motion,
                  (proto::MotionInfo{.rot = proto::Vector{.z = 0, .x = 0, .y = 9},
                                     .pos = proto::Vector{.z = 56450, .x = -11220, .y = 18870}}));
        const auto* info = std::get_if<proto::SceneEntityInfo::actor>(&actor.entity);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->value.avatar_type, proto::AvatarType::AVATAR_FORMAL_TYPE);
        EXPECT_EQ(info->value.uid, 0u);
        bases.push_back(info->value.base_avatar_id);
    }
    EXPECT_EQ(bases, (Ids{8001, 1308, 1001}));
    EXPECT_EQ(scene.entity_group_list[1].entity_list[0].motion->pos,
              (proto::Vector{.z = 9, .x = 7, .y = 8}));

    // Props count 1001 on; monsters share the counter unless they keep their id.
    EXPECT_EQ(entityIds(scene.entity_list), (Ids{1001, 1002, 4, 1003, 3013010}));
    // The three props take 1001 to 1003, and monster 1012010 takes the next value of the same
    // count, 4. So group 19 lists 1001, 1002 and 4 before group 20's 1003, and 3013010 keeps its
    // own id in group 22.
    const auto& first = scene.entity_list[0];
    EXPECT_EQ(first.inst_id, 1u);
    EXPECT_EQ(first.group_id, 19u);
    EXPECT_EQ(first.motion,
              (proto::MotionInfo{.rot = proto::Vector{},
                                 .pos = proto::Vector{.z = 51230, .x = -3920, .y = 18800}}));
    EXPECT_EQ(first.entity,
              (Entity{proto::SceneEntityInfo::prop{{.prop_state = 12, .prop_id = 60302}}}));
    // The kept monster carries its configured instance and event, with world_level 6.
    const auto& kept = scene.entity_list[4];
    EXPECT_EQ(kept.inst_id, 1u);
    EXPECT_EQ(kept.group_id, 22u);
    EXPECT_EQ(kept.entity, (Entity{proto::SceneEntityInfo::npc_monster{
                               {.monster_id = 3013010, .event_id = 20422102, .world_level = 6}}}));

    // The lit sections are the same list of 173 entries whatever the entry, as the unknown-entry
    // build below also shows.
    ASSERT_EQ(scene.lighten_section_list.size(), 173u);
    EXPECT_EQ(scene.lighten_section_list[100], 100u);
    EXPECT_EQ(scene.lighten_section_list[101], 10000u);
    EXPECT_EQ(scene.lighten_section_list[152], 20000u);
    EXPECT_EQ(scene.lighten_section_list.back(), 30019u);
}

// Many groups in a scattered order: every list keeps the same one.
TEST_F(SceneMgrTest, ManyGroupsKeepOneOrderInEveryList) {
    configureAvatars(cache, {1001});
    auto entry = entryOf(1, 2, {}, {}, {teleport(9, {})});
    for (std::uint32_t i = 0; i < 200; ++i) {
        // Taking ids modulo 61 and 53 scatters the 200 props and 200 monsters over many groups;
        // props and monsters share some group ids, and most groups are reached several times.
        entry.props.push_back(prop((i * 37) % 61, i, 0, 1));
        entry.monsters.push_back(monster((i * 11) % 53, i, 0, 1012000 + i));
    }
    // The same entry twice: one avatar group each, and the groups of the
    // second join those of the first.
    cache.res_config.scene_config = {entry, entry};
    auto scene = build(1, 0, 2, 9);
    // Two entries of 200 props and 200 monsters each give 800 entities.
    EXPECT_EQ(scene.entity_list.size(), 800u);
    expectOneGroupOrder(scene, 2);
    // Each group id once.
    Ids sorted = scene.LDDIGMLCGDB;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, no two neighbours are equal, so groups shared by props, monsters and both entries
    // are each listed once.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(SceneMgrTest, MissingDataGivesAnEmptierScene) {
    configureAvatars(cache, {1308, 8002});
    cache.res_config.scene_config = {
        entryOf(20422, 2042201, {prop(1, 1, 0, 1)}, {}, {teleport(1025, {})})};
    // Teleport 0 as the teleport command asks for: no avatars; the leader is
    // still the first configured avatar.
    auto scene = build(20422, 20422001, 2042201, 0);
    // Only prop group 1 remains, since teleport 0 matches no configured teleport and so no avatar
    // group is placed.
    EXPECT_EQ(groupIds(scene), (Ids{1}));
    // 1308 is its own base id, giving 101308.
    EXPECT_EQ(scene.leader_entity_id, 101308u);
    // An unknown entry: no props or monsters, no saved values; sections lit.
    scene = build(0, 0, 7, 1025);
    // Entry 7 matches no entry, yet teleport 1025 in entry 2042201 still places one avatar group.
    EXPECT_EQ(groupIds(scene), (Ids{0}));
    EXPECT_TRUE(scene.entity_list.empty());
    EXPECT_TRUE(scene.LDDIGMLCGDB.empty());
    EXPECT_TRUE(scene.floor_saved_data.empty());
    EXPECT_EQ(scene.lighten_section_list.size(), 173u);
}

// Without configured avatars the leader is 0 and the avatar group is empty.
TEST_F(SceneMgrTest, NoConfiguredAvatarGivesLeaderZeroAndEmptyAvatarGroups) {
    configureAvatars(cache, {});
    cache.res_config.scene_config = {entryOf(0, 0, {}, {}, {teleport(1025, {})})};
    auto scene = build(0, 0, 0, 1025);
    // With no avatars configured, the avatar group still exists but holds no entities.
    EXPECT_EQ(scene.leader_entity_id, 0u);
    ASSERT_EQ(scene.entity_group_list.size(), 1u);
    EXPECT_TRUE(scene.entity_group_list[0].entity_list.empty());
}

// Each build reads the configuration in force, and numbers from the start.
TEST_F(SceneMgrTest, EveryBuildUsesTheConfigurationInForce) {
    configureAvatars(cache, {1308});
    cache.res_config.scene_config = {entryOf(1, 1, {prop(1, 1, 0, 1)}, {}, {teleport(1, {})})};
    auto first = build(1, 1, 1, 1);
    configureAvatars(cache, {1224, 1308});
    auto second = build(1, 1, 1, 1);
    // The second configuration puts 1224 first, and its base id 1001 gives 101001.
    EXPECT_EQ(first.leader_entity_id, 101308u);
    EXPECT_EQ(second.leader_entity_id, 101001u);
    EXPECT_EQ(entityIds(second.entity_group_list[0].entity_list), (Ids{101001, 101308}));
    // Prop ids restart at 1001 on each build rather than continuing from the first build.
    EXPECT_EQ(entityIds(first.entity_list), entityIds(second.entity_list));
}

// Base ids fold 8008 into 8001 and 1224 into 1001, and leave 8000 and 8009 as they are. The entity
// id is 100000 plus the base id, held at 4294967295 where the sum would pass 32 bits: 4294867295 +
// 100000 is exactly that maximum, and 4294867296 would go one over.
TEST(SceneIdsTest, BaseAndEntityIdsOfAvatars) {
    struct Case {
        std::uint32_t id, base, entity;
    };
    const Case cases[] = {
        {8001, 8001, 108001},
        {8008, 8001, 108001},
        {8009, 8009, 108009},
        {8000, 8000, 108000},
        {1224, 1001, 101001},
        {1001, 1001, 101001},
        {1310, 1310, 101310},
        {0, 0, 100000},
        // Past 32 bits the entity id stays at the maximum.
        {4294867295, 4294867295, 4294967295},
        {4294867296, 4294867296, 4294967295},
        {4294967295, 4294967295, 4294967295},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data::getBaseAvatarId(c.id), c.base) << c.id;
        EXPECT_EQ(manager::avatarEntityId(c.id), c.entity) << c.id;
    }
}
