/*
 * Builds the scene answer for a plane, floor and entry. Every configured main mission is listed as
 * finished, with the saved values of the floor. The scene also gets the leader entity of the first
 * configured avatar, an avatar group at the requested teleport, and the props and monsters of the
 * scene entries matching plane and entry. GroupMap sorts these by group id in two passes over the
 * same entries. One game-config snapshot and one entity-id counter serve the whole build, and the
 * lighten sections close it.
 */
#include "gameserver/src/manager/scene_mgr.hpp"

#include "common/saturating.hpp"
#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/state/uid.hpp"

#include <span>
#include <unordered_map>
#include <variant>

namespace brisvane::gameserver::manager {
namespace {

constexpr std::uint32_t kGameModeType = 1;
constexpr std::uint32_t kWorldId = 501;
constexpr std::uint32_t kClientPosVersion = 1;
constexpr std::uint32_t kPropEntityBase = 1000;
constexpr std::uint32_t kGroupState = 1;

proto::Vector toVector(const data::res_config::Vector& v) {
    return proto::Vector{.z = v.z, .x = v.x, .y = v.y};
}

proto::SceneEntityGroupInfo newGroup(std::uint32_t group_id) {
    proto::SceneEntityGroupInfo group;
    group.state = kGroupState;
    group.group_id = group_id;
    return group;
}

// The prop-and-monster groups of one build, in the order their ids first
// appear. Entities are placed in two passes over the same entries: the first
// finds each entity's group and counts the groups' sizes, the second builds
// every entity in place in its group, whose list is sized once.
class GroupMap {
public:
    // The group of `group_id`, made on its first call; its index in groups().
    std::size_t getOrCreateGroup(std::uint32_t group_id) {
        // Entities of one group mostly come one after another.
        if (!groups_.empty() && groups_[last_].group_id == group_id) return last_;
        // The empty check before this guards the fast path, since last_ starts at 0 with no group.
        // try_emplace offers the next free index; a known id keeps its old index and nothing is
        // appended, so the map, groups_ and sizes_ stay parallel.
        auto [it, inserted] = index_.try_emplace(group_id, groups_.size());
        if (inserted) {
            groups_.push_back(newGroup(group_id));
            sizes_.push_back(0);
        }
        return last_ = it->second;
    }

    void count(std::uint32_t group_id) {
        const std::size_t group = getOrCreateGroup(group_id);
        ++sizes_[group];
        // slots_ keeps the group of each entity in counting order, and place() consumes it through
        // next_. The placing pass must therefore visit the same entries in the same order as the
        // counting pass.
        slots_.push_back(static_cast<std::uint32_t>(group));
    }

    // Called once, after all counting and before the first place(), so each group's list is
    // allocated once at its final size.
    void reserve() {
        for (std::size_t i = 0; i < groups_.size(); ++i)
            groups_[i].entity_list.reserve(sizes_[i]);
    }

    // The next entity in the counting order, appended to its group as a copy
    // of `blank`. Valid until the next call.
    proto::SceneEntityInfo& place(const proto::SceneEntityInfo& blank) {
        return groups_[slots_[next_++]].entity_list.emplace_back(blank);
    }

    std::vector<proto::SceneEntityGroupInfo>& groups() { return groups_; }

private:
    std::unordered_map<std::uint32_t, std::size_t> index_;
    std::vector<proto::SceneEntityGroupInfo> groups_;
    std::vector<std::size_t> sizes_;
    std::vector<std::uint32_t> slots_; // group index of each entity, in order
    std::size_t last_ = 0;
    std::size_t next_ = 0;
};

proto::SceneEntityInfo actorEntity(std::uint32_t avatar_id, const data::res_config::Teleports& at) {
    proto::SceneEntityInfo entity;
    entity.inst_id = 1;
    entity.entity_id = avatarEntityId(avatar_id);
    entity.motion = toMotion(at.pos, at.rot);
    entity.entity = proto::SceneEntityInfo::actor{proto::SceneActorInfo{
        .avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE,
        .base_avatar_id = data::getBaseAvatarId(avatar_id),
    }};
    return entity;
}

// One avatar group at the first teleport of `res` with `teleport_id`, if any.
void addAvatarEntities(proto::SceneInfo& scene, const data::res_config::ResConfig& res,
                       std::uint32_t teleport_id,
                       std::span<const data::game_config::Avatar> avatars) {
    // Called for every scene entry, before the plane and entry filter. Each entry with a teleport
    // of this id adds its own group 0, and within one entry only the first matching teleport
    // counts.
    for (const auto& teleport : res.teleports) {
        if (teleport.teleport_id != teleport_id) continue;
        auto group = newGroup(0);
        group.entity_list.reserve(avatars.size());
        for (const auto& avatar : avatars)
            group.entity_list.push_back(actorEntity(avatar.id, teleport));
        scene.entity_group_list.push_back(std::move(group));
        return;
    }
}

bool keepsOwnEntityId(std::uint32_t monster_id) {
    // True when the thousands digit is 3: for 1003020, 1003020 / 1000 is 1003, and 1003 % 10 is 3.
    return (monster_id / 1000) % 10 == 3;
}

// Props first, then monsters: the order of the counter.
void countEntities(GroupMap& groups, const data::res_config::ResConfig& res) {
    for (const auto& prop : res.props)
        groups.count(prop.group_id);
    for (const auto& monster : res.monsters)
        groups.count(monster.group_id);
}

// An entity of the given kind with a motion, the rest at its defaults:
// copying it is cheaper than building each entity from nothing.
template <typename Kind> const proto::SceneEntityInfo& blankEntity() {
    // Built once per Kind, on first use; each copy then sets only the fields that vary.
    static const proto::SceneEntityInfo blank = [] {
        proto::SceneEntityInfo entity;
        entity.motion.emplace();
        entity.entity.emplace<Kind>();
        return entity;
    }();
    return blank;
}

void setMotion(proto::MotionInfo& motion, const data::res_config::Vector& pos,
               const data::res_config::Vector& rot) {
    motion.rot = toVector(rot);
    motion.pos = toVector(pos);
}

void addPropEntities(GroupMap& groups, const data::res_config::ResConfig& res,
                     BaseUidGen& counter) {
    const auto& blank = blankEntity<proto::SceneEntityInfo::prop>();
    for (const auto& prop : res.props) {
        auto& entity = groups.place(blank);
        entity.inst_id = prop.inst_id;
        // Props take the base plus the shared counter. Monsters without their own id take the
        // counter bare, and both draw from one counter, props before monsters in each entry.
        entity.entity_id = saturatingAdd(kPropEntityBase, counter.nextId());
        entity.group_id = prop.group_id;
        setMotion(*entity.motion, prop.pos, prop.rot);
        // The blank already holds this alternative, so std::get finds it.
        auto& info = std::get<proto::SceneEntityInfo::prop>(entity.entity).value;
        info.prop_state = prop.prop_state;
        info.prop_id = prop.prop_id;
    }
}

void addMonsterEntities(GroupMap& groups, const data::res_config::ResConfig& res,
                        BaseUidGen& counter) {
    const auto& blank = blankEntity<proto::SceneEntityInfo::npc_monster>();
    for (const auto& monster : res.monsters) {
        auto& entity = groups.place(blank);
        entity.inst_id = monster.inst_id;
        entity.entity_id =
            keepsOwnEntityId(monster.monster_id) ? monster.monster_id : counter.nextId();
        entity.group_id = monster.group_id;
        setMotion(*entity.motion, monster.pos, monster.rot);
        auto& info = std::get<proto::SceneEntityInfo::npc_monster>(entity.entity).value;
        info.monster_id = monster.monster_id;
        info.event_id = monster.event_id;
        info.world_level = kMonsterWorldLevel;
    }
}

// Appends the prop-and-monster groups with the same order in all five lists.
void addGroups(proto::SceneInfo& scene, std::vector<proto::SceneEntityGroupInfo>& groups) {
    // Counts first so entity_list is allocated once. entity_group_list already holds the avatar
    // groups, so its reserve adds to the current size.
    std::size_t entity_count = 0;
    for (const auto& group : groups)
        entity_count += group.entity_list.size();
    scene.entity_list.reserve(entity_count);
    scene.LDDIGMLCGDB.reserve(groups.size());
    scene.custom_data_list.reserve(groups.size());
    scene.group_state_list.reserve(groups.size());
    scene.entity_group_list.reserve(scene.entity_group_list.size() + groups.size());
    for (auto& group : groups) {
        // The entities are copied into the flat list before the group is moved below; in the other
        // order the copy would come from a moved-from list.
        scene.entity_list.insert(scene.entity_list.end(), group.entity_list.begin(),
                                 group.entity_list.end());
        scene.LDDIGMLCGDB.push_back(group.group_id);
        scene.custom_data_list.push_back(proto::CustomSaveData{.group_id = group.group_id});
        scene.group_state_list.push_back(
            proto::SceneGroupState{.state = 0, .is_default = true, .group_id = group.group_id});
        scene.entity_group_list.push_back(std::move(group));
    }
}

proto::SceneInfo buildScene(const data::GameConfigCache& cache, std::uint32_t plane_id,
                            std::uint32_t floor_id, std::uint32_t entry_id,
                            std::uint32_t teleport_id) {
    proto::SceneInfo scene;
    scene.game_mode_type = kGameModeType;
    scene.plane_id = plane_id;
    scene.floor_id = floor_id;
    scene.entry_id = entry_id;

    addFinishedMissionsAndSavedValues(scene, cache, floor_id);

    // One snapshot for the whole build: a reload meanwhile cannot split the
    // leader from the actors.
    const auto config = cache.gameConfig();
    std::span<const data::game_config::Avatar> avatars;
    // Without a config the avatar span stays empty: leader_entity_id is 0 and each avatar group is
    // added with no members.
    if (config) avatars = config->avatar_config;
    scene.leader_entity_id = avatars.empty() ? 0 : avatarEntityId(avatars.front().id);
    scene.world_id = kWorldId;
    scene.client_pos_version = kClientPosVersion;

    GroupMap groups;
    std::vector<const data::res_config::ResConfig*> entries;
    for (const auto& res : cache.res_config.scene_config) {
        addAvatarEntities(scene, res, teleport_id, avatars);
        // Only entries whose plane and entry both match add props and monsters. Their addresses
        // are kept so the second pass visits exactly those entries, in the same order.
        if (res.plane_id != plane_id || res.entry_id != entry_id) continue;
        countEntities(groups, res);
        entries.push_back(&res);
    }
    groups.reserve();
    // The counter starts anew with each build.
    BaseUidGen counter;
    for (const auto* res : entries) {
        addPropEntities(groups, *res, counter);
        addMonsterEntities(groups, *res, counter);
    }
    addGroups(scene, groups.groups());
    appendLightenSections(scene.lighten_section_list);
    return scene;
}

} // namespace

void appendLightenSections(std::vector<std::uint32_t>& out) {
    std::size_t count = 0;
    // Ranges are half-open: first 5 and end 8 give 5, 6 and 7. This first pass sizes the reserve.
    for (const auto& range : kLightenSectionRanges)
        count += range.end - range.first;
    out.reserve(out.size() + count);
    for (const auto& range : kLightenSectionRanges)
        for (std::uint32_t id = range.first; id < range.end; ++id)
            out.push_back(id);
}

std::uint32_t avatarEntityId(std::uint32_t avatar_id) {
    // Saturating, so a large base avatar id gives the type's maximum rather than wrapping around.
    return saturatingAdd(data::kAvatarEntityBase, data::getBaseAvatarId(avatar_id));
}

proto::MotionInfo toMotion(const data::res_config::Vector& pos,
                           const data::res_config::Vector& rot) {
    return proto::MotionInfo{.rot = toVector(rot), .pos = toVector(pos)};
}

void addFinishedMissionsAndSavedValues(proto::SceneInfo& scene, const data::GameConfigCache& cache,
                                       std::uint32_t floor_id) {
    auto& missions = scene.scene_mission_info.emplace();
    // Every configured main mission is listed as finished, whatever the floor.
    for (const auto& mission : cache.main_mission_config.main_mission_config)
        missions.finished_main_mission_id_list.push_back(mission.main_mission_id);

    for (const auto& floor : cache.saved_values_config.floor_saved_values) {
        if (floor.floor_id != floor_id) continue;
        for (const auto& value : floor.saved_values)
            scene.floor_saved_data.emplace_back(value.name, value.max_value.value_or(0));
    }
}

Result<proto::SceneInfo> SceneManager::createScene(std::uint32_t plane_id, std::uint32_t floor_id,
                                                   std::uint32_t entry_id,
                                                   std::uint32_t teleport_id) const {
    return buildScene(cache, plane_id, floor_id, entry_id, teleport_id);
}

} // namespace brisvane::gameserver::manager
