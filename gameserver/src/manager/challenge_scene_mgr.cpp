/*
 * Builds the challenge scene in two passes. createBaseScene lays out the scene header, the maze
 * group's state, the mission and saved-value data and one group of lineup actors.
 * addChallengeEntities then appends the challenge group's monster and props from the plane's scene
 * table. createScene and createPeakScene feed both passes from the challenge state and differ only
 * in whether its world id is set. getAnchorMotion separately finds where the lineup stands for an
 * entry.
 */
#include "gameserver/src/manager/challenge_scene_mgr.hpp"

#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/manager/scene_mgr.hpp"
#include "gameserver/src/state/globals.hpp"

namespace brisvane::gameserver::manager {
namespace {

// Written as game_mode_type of every scene built here.
constexpr std::uint32_t kChallengeGameMode = 4;
// The group of every lineup actor, which is the scene's first entity group.
constexpr std::uint32_t kLineupGroupId = 0;

// One entity standing alone in its group.
proto::SceneEntityGroupInfo groupOf(proto::SceneEntityInfo entity) {
    proto::SceneEntityGroupInfo group;
    group.state = 1;
    group.group_id = entity.group_id;
    group.entity_list.push_back(std::move(entity));
    return group;
}

} // namespace

proto::SceneInfo ChallengeSceneManager::createBaseScene(std::span<const std::uint32_t> avatar_list,
                                                        std::uint32_t plane_id,
                                                        std::uint32_t floor_id,
                                                        std::uint32_t entry_id,
                                                        std::optional<std::uint32_t> world_id,
                                                        std::uint32_t maze_group_id) const {
    proto::SceneInfo scene;
    scene.game_mode_type = kChallengeGameMode;
    scene.plane_id = plane_id;
    scene.floor_id = floor_id;
    scene.entry_id = entry_id;
    // Without a world id, the scene's world id stays at its default.
    if (world_id) scene.world_id = *world_id;

    // Only the maze group gets a group state; the entity groups added later carry their own group
    // ids.
    scene.group_state_list.push_back(
        proto::SceneGroupState{.state = 0, .is_default = true, .group_id = maze_group_id});

    addFinishedMissionsAndSavedValues(scene, globals.global_game_config_cache, floor_id);

    proto::SceneEntityGroupInfo lineup;
    lineup.state = 1;
    lineup.group_id = kLineupGroupId;
    for (std::uint32_t avatar_id : avatar_list) {
        proto::SceneEntityInfo actor;
        // Every actor has instance 1 and actors differ only by entity id, so a repeated avatar id
        // gives two actors with the same entity id.
        actor.inst_id = 1;
        actor.entity_id = avatarEntityId(avatar_id);
        actor.group_id = kLineupGroupId;
        actor.motion = toMotion({}, {});
        actor.entity = proto::SceneEntityInfo::actor{proto::SceneActorInfo{
            .uid = 1,
            .map_layer = 0,
            .avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE,
            .base_avatar_id = data::getBaseAvatarId(avatar_id),
        }};
        lineup.entity_list.push_back(std::move(actor));
    }
    // The client's request may carry no lineup at all: then no actor leads.
    scene.leader_entity_id = avatar_list.empty() ? 0 : avatarEntityId(avatar_list.front());
    // Pushed before addChallengeEntities runs, so the lineup group comes before the monster and
    // prop groups.
    scene.entity_group_list.push_back(std::move(lineup));
    return scene;
}

void ChallengeSceneManager::addChallengeEntities(proto::SceneInfo& scene, std::uint32_t group_id,
                                                 std::uint32_t monster_id, std::uint32_t event_id,
                                                 BaseUidGen& generator) const {
    // Every scene-table entry of the plane contributes, so two entries for the plane yield two
    // monsters.
    for (const auto& entry : globals.global_game_config_cache.res_config.scene_config) {
        if (entry.plane_id != scene.plane_id) continue;
        for (const auto& monster : entry.monsters) {
            // Only the table monster's instance, position and rotation are kept; the challenge's
            // monster and event ids replace its identity.
            if (monster.group_id != group_id) continue;
            proto::SceneEntityInfo entity;
            entity.inst_id = monster.inst_id;
            // Monsters and props draw from one generator, so their entity ids are distinct within
            // a call and follow table order, with each entry's monster first.
            entity.entity_id = generator.nextId();
            entity.group_id = group_id;
            entity.motion = toMotion(monster.pos, monster.rot);
            entity.entity = proto::SceneEntityInfo::npc_monster{proto::SceneNpcMonsterInfo{
                .monster_id = monster_id,
                .event_id = event_id,
                .world_level = kMonsterWorldLevel,
            }};
            scene.entity_group_list.push_back(groupOf(std::move(entity)));
            break; // one monster per entry: the challenge's own
        }
        for (const auto& prop : entry.props) {
            if (prop.group_id != group_id) continue;
            proto::SceneEntityInfo entity;
            entity.inst_id = prop.inst_id;
            entity.entity_id = generator.nextId();
            entity.group_id = group_id;
            entity.motion = toMotion(prop.pos, prop.rot);
            entity.entity = proto::SceneEntityInfo::prop{
                proto::ScenePropInfo{.prop_state = prop.prop_state, .prop_id = prop.prop_id}};
            scene.entity_group_list.push_back(groupOf(std::move(entity)));
        }
    }
}

namespace {

// The scene of the challenge state, with `world_id` when given.
proto::SceneInfo sceneOfState(const ChallengeSceneManager& manager,
                              std::optional<std::uint32_t> world_id) {
    const auto& state = manager.globals.challenge_state;
    auto scene = manager.createBaseScene(state.avatar_list, state.challenge_plane_id,
                                         state.challenge_floor_id, state.challenge_entry_id,
                                         world_id, state.challenge_maze_group_id);
    // A fresh generator for each build, so entity numbering starts over every time a scene is
    // built.
    BaseUidGen generator;
    // Entities use challenge_group_id, while the group state uses challenge_maze_group_id.
    manager.addChallengeEntities(scene, state.challenge_group_id, state.challenge_monster_id,
                                 state.challenge_event_id, generator);
    return scene;
}

} // namespace

proto::SceneInfo ChallengeSceneManager::createScene() const {
    return sceneOfState(*this, globals.challenge_state.challenge_world_id);
}

proto::SceneInfo ChallengeSceneManager::createPeakScene() const {
    // Peak resolution sets no world id, so none is passed.
    return sceneOfState(*this, std::nullopt);
}

std::optional<proto::MotionInfo>
ChallengeSceneManager::getAnchorMotion(std::uint32_t entry_id) const {
    for (const auto& record : globals.global_game_config_cache.anchor_config.anchor_config) {
        if (record.entry_id != entry_id) continue;
        // Only the first record of the entry counts, even when it is empty.
        if (record.anchor.empty()) return std::nullopt;
        // Only the record's first anchor is used; any further anchors are ignored.
        return toMotion(record.anchor.front().pos, record.anchor.front().rot);
    }
    return std::nullopt;
}

} // namespace brisvane::gameserver::manager
