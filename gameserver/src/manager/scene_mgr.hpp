#pragma once

// The scene builder: four numbers (plane, floor, entry, teleport) turned into
// the whole scene record the client enters. It is the one place where scene
// entities get their entity ids:
//   - an avatar's is 100000 + its base id (data::getBaseAvatarId);
//   - a prop's is 1000 + the build's entity counter;
//   - a monster's is the same counter, or the monster id itself when the
//     quotient of the monster id by 1000 ends in the digit 3.
// The counter starts at 0 in every build and props and monsters draw from it
// in table order. Ids saturate at 4294967295 instead of wrapping. The
// cast-skill rules and the challenge scene rely on these ranges.
//
// Callers: the scene handlers (current scene, scene entry), leaving a
// challenge (which re-enters kHomeScene) and the chat teleport commands.

#include "common/error.hpp"
#include "gameserver/src/data/res_config.hpp"
#include "protocol/scene.pb.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace brisvane::gameserver::data {
class GameConfigCache;
}

namespace brisvane::gameserver::manager {

struct SceneIds {
    std::uint32_t plane_id = 0;
    std::uint32_t floor_id = 0;
    std::uint32_t entry_id = 0;
    std::uint32_t teleport_id = 0;
};

// Where the current-scene request and leaving a challenge put the player.
inline constexpr SceneIds kHomeScene{20422, 20422001, 2042201, 1025};

// Half-open ranges of section ids, every one of them lit in every scene and in
// every floor of the map answer: 173 ids.
struct SectionRange {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};
inline constexpr std::array<SectionRange, 4> kLightenSectionRanges{
    {{0, 101}, {10000, 10051}, {20000, 20001}, {30000, 30020}}};

// Appends the lit section ids, range after range, each ascending.
void appendLightenSections(std::vector<std::uint32_t>& out);

// 100000 + data::getBaseAvatarId(avatar_id), at most 4294967295.
std::uint32_t avatarEntityId(std::uint32_t avatar_id);

// The world level every scene monster stands at.
inline constexpr std::uint32_t kMonsterWorldLevel = 6;

// A table position and rotation as the scene's motion record.
proto::MotionInfo toMotion(const data::res_config::Vector& pos,
                           const data::res_config::Vector& rot);

// What every scene carries of the tables: all main missions as finished, and
// the saved values of `floor_id` (a value without a maximum as 0).
void addFinishedMissionsAndSavedValues(proto::SceneInfo& scene, const data::GameConfigCache& cache,
                                       std::uint32_t floor_id);

// Builder of ordinary scenes: SceneManager{cache}.createScene(...). Reads the
// scene table, the floor saved values, the main missions and the configured
// battle avatars of `cache` at the moment of the call; reads no player state
// or gameplay variable, writes nothing, sends nothing.
struct SceneManager {
    const data::GameConfigCache& cache;

    // The scene record, with game mode 1, world 501 and position version 1:
    //   - entity_group_list: first one avatar group (group 0, state 1) per
    //     scene-table entry that has a teleport `teleport_id`, holding one
    //     actor per configured avatar at that teleport; then one group
    //     (state 1) per group id of the props and monsters of the entry
    //     (`plane_id`, `entry_id`), in the order the ids first appear,
    //     each entry's props before its monsters;
    //   - entity_list, LDDIGMLCGDB, custom_data_list and group_state_list:
    //     the prop-and-monster groups only, in that same order;
    //   - leader_entity_id: the first configured avatar's entity id, 0 when no
    //     avatar is configured (the avatar groups are then empty);
    //   - scene_mission_info: every main mission as finished;
    //   - floor_saved_data: the values of every saved-values entry of
    //     `floor_id`, in table order (no name: "", no maximum: 0);
    //   - lighten_section_list: kLightenSectionRanges.
    // Missing data is no error: no teleport gives no avatars, no matching
    // entry no props or monsters. Fails only with OutOfMemory.
    Result<proto::SceneInfo> createScene(std::uint32_t plane_id, std::uint32_t floor_id,
                                         std::uint32_t entry_id, std::uint32_t teleport_id) const;
    Result<proto::SceneInfo> createScene(const SceneIds& ids) const {
        return createScene(ids.plane_id, ids.floor_id, ids.entry_id, ids.teleport_id);
    }
};

} // namespace brisvane::gameserver::manager
