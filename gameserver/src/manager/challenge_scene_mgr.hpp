#pragma once

// The scene of a running challenge, built from the challenge state that the
// resolution has just written: the challenge lineup standing as actors, the
// monster and props of the challenge's group in the challenge plane, and where
// the lineup is placed after the start.

#include "gameserver/src/state/uid.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/scene.pb.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace brisvane::gameserver {
struct GameGlobals;
} // namespace brisvane::gameserver

namespace brisvane::gameserver::manager {

struct ChallengeSceneManager {
    const GameGlobals& globals;

    // A challenge scene (game mode 4) with one actor per id of `avatar_list`
    // at the origin in group 0, the group state of `maze_group_id`, the
    // finished missions and the floor's saved values. Actors take the entity
    // ids of ordinary scenes (avatarEntityId); the leader is the first actor,
    // or 0 without one.
    proto::SceneInfo createBaseScene(std::span<const std::uint32_t> avatar_list,
                                     std::uint32_t plane_id, std::uint32_t floor_id,
                                     std::uint32_t entry_id, std::optional<std::uint32_t> world_id,
                                     std::uint32_t maze_group_id) const;

    // For every scene-table entry of the scene's plane: the first monster of
    // `group_id`, standing for `monster_id` and `event_id`, then every prop of
    // the group, each in a group of its own and numbered by `generator`.
    void addChallengeEntities(proto::SceneInfo& scene, std::uint32_t group_id,
                              std::uint32_t monster_id, std::uint32_t event_id,
                              BaseUidGen& generator) const;

    // The scene of the resolved challenge, with its world.
    proto::SceneInfo createScene() const;
    // The scene of the resolved peak, without a world.
    proto::SceneInfo createPeakScene() const;

    // Where the lineup stands at `entry_id`: the first anchor of the first
    // anchor record of the entry; nothing without one.
    std::optional<proto::MotionInfo> getAnchorMotion(std::uint32_t entry_id) const;
};

} // namespace brisvane::gameserver::manager
