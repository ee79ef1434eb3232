#pragma once

// The lineup builders: the normal lineup, the challenge and peak lineups, and
// the battle lineup that every build records.
//
// Every build records its first four ids in globals.selected_avatar_id (the
// battle lineup the battle builders read and the next save writes), mapped:
// the companion's first id (data::kCompanionIds) as its current one
// (companion_id), the main character's first (data::kMcIds) as its current one
// (getMcId); the rest unchanged, missing entries 0. The built record itself
// keeps the ids as given.

#include "protocol/lineup.pb.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brisvane::gameserver {
struct GameGlobals;
} // namespace brisvane::gameserver

namespace brisvane::gameserver::manager {

// One member per id in the given order (slot = position, formal type, hp
// 10000, sp 10000 of 10000); mp and max_mp 7 when an id is 1408, else 5; with
// no extra type the name "Tamsiel" and LINEUP_NONE, else the type and no name.
// Any number of ids, none included. Records the battle lineup.
proto::LineupInfo buildLineup(GameGlobals& globals, std::span<const std::uint32_t> ids,
                              std::optional<proto::ExtraLineupType> extra_type = std::nullopt);

// Builder of the normal lineup: LineupManager{globals}.createLineup().
struct LineupManager {
    GameGlobals& globals;

    // The fun-mode lineup when fun mode is on; else the non-zero entries of the
    // battle lineup, or the new-player defaults' lineup when all four are 0;
    // when that is still empty, up to four configured battle avatars (the
    // companion and the main character once each, by their current ids).
    // Built with no extra type.
    proto::LineupInfo createLineup() const;
};

// Builder of the challenge lineups.
struct ChallengeLineupManager {
    GameGlobals& globals;

    // LINEUP_CHALLENGE on the chat-selected first node, else
    // LINEUP_CHALLENGE_2.
    proto::LineupInfo createLineup(std::span<const std::uint32_t> ids) const;
    // Always LINEUP_CHALLENGE.
    proto::LineupInfo createPeakLineup(std::span<const std::uint32_t> ids) const;
};

// The configured battle avatars in their order, at most `limit` of them, with
// the companion's and the main character's forms counted once each under
// their current ids.
std::vector<std::uint32_t> configuredLineup(GameGlobals& globals, std::size_t limit);

// Replaces the fun-mode lineup with `ids`, in order.
void getFunModeAvatarId(GameGlobals& globals, std::span<const std::uint32_t> ids);

// The leader's slot for a lineup of `member_count` members: leader_slot when
// it names a member, else 0, so a stale or out-of-range choice never indexes
// past the lineup.
std::uint32_t leaderSlotFor(const GameGlobals& globals, std::size_t member_count);

} // namespace brisvane::gameserver::manager
