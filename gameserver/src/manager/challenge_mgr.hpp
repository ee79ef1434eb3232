#pragma once

// Challenge resolution: a challenge id (or a peak) and the blessing chosen for
// it, for the node in force, written into the challenge state
// (globals.challenge_state) from the challenge, entrance and maze-plane
// tables.

#include "gameserver/src/state/gameplay_state.hpp"
#include "protocol/challenge.pb.hpp"

#include <cstdint>

namespace brisvane::gameserver {
struct GameGlobals;
} // namespace brisvane::gameserver

namespace brisvane::gameserver::manager {

// A challenge's mode, told by the challenge id's range as
// ChallengeState::gameModePf and gameModeAs tell them; MoC is the rest.
ChallengeMode challengeModeOf(std::uint32_t challenge_id);

// The score a PF challenge shows, in the challenge list and in the challenge
// in progress alike; the other modes show 0.
inline constexpr std::uint32_t kPfScoreId = 40000;

// The stage of a peak's event: hard mode on the king stage fights the event
// after it. The last id keeps its value rather than wrap to 0.
std::uint32_t calChallengePeakEventId(std::uint32_t event_id, bool hard_king_stage);

struct ChallengeManager {
    GameGlobals& globals;

    // Resolves every challenge record of `challenge_id` for the node in force:
    // per maze plane listing the entrance's floor, the state gets floor,
    // world, plane, entry, maze group, the last monster and the last event
    // (also as stage), and a PF or AS challenge appends the pair
    // [maze_buff_id, buff_id] to the blessings and records its mode. A record
    // without a monster or an event for the node is skipped. Returns the
    // record the challenge answers carry; nothing matched leaves the state
    // as it was and the record without stage_info.
    proto::CurChallenge createChallenge(std::uint32_t challenge_id, std::uint32_t buff_id) const;

    // Resolves the peak `peak_id` per entrance of its: appends `boss_buff_id`
    // (unless 0) and the peak's tags, or the boss's hard tags in hard mode on
    // the king stage, and sets the peak's ids. A peak without a monster or an
    // event is skipped.
    void createChallengePeak(std::uint32_t peak_id, std::uint32_t boss_buff_id) const;
};

} // namespace brisvane::gameserver::manager
