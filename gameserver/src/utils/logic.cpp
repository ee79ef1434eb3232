/*
 * Resets and traces the challenge that ChallengeState tracks. resetChallengeState zeroes every
 * challenge id and empties the lineup and blessing lists; it leaves the peak fields untouched. The
 * two status methods only write trace lines from the current fields and change nothing, so they
 * can be called at any point, before or after a reset.
 */
#include "gameserver/src/utils/logic.hpp"

#include "common/log.hpp"

#include <fmt/ranges.h>

namespace brisvane::gameserver::utils {

void ChallengeState::resetChallengeState() {
    on_challenge = false;
    challenge_mode = 0;
    challenge_plane_id = 0;
    challenge_floor_id = 0;
    challenge_entry_id = 0;
    challenge_world_id = 0;
    challenge_monster_id = 0;
    challenge_event_id = 0;
    challenge_group_id = 0;
    challenge_maze_group_id = 0;
    challenge_stage_id = 0;
    challenge_id = 0;
    challenge_buff_id = 0;
    // clear() keeps the storage for the next challenge.
    challenge_blessing.clear();
    avatar_list.clear();
}

void ChallengeState::getCurSceneStatus() const {
    log::tracef("SEND PLANE ID {} FLOOR ID {} ENTRY ID {} GROUP ID {} MAZE GROUP ID {}",
                challenge_plane_id, challenge_floor_id, challenge_entry_id, challenge_group_id,
                challenge_maze_group_id);
}

void ChallengeState::getCurChallengeStatus() const {
    log::tracef("CURRENT CHALLENGE STAGE ID:{}", challenge_stage_id);
    log::tracef("CURRENT CHALLENGE LINEUP AVATAR ID:{}", avatar_list);
    log::tracef("CURRENT CHALLENGE MONSTER ID:{}", challenge_monster_id);
    // Mode 0 is traced as MoC and 1 as PF; every other value, not just 2, is traced as AS.
    switch (challenge_mode) {
    case 0: log::trace("CURRENT CHALLENGE: MOC"); break;
    case 1: log::trace("CURRENT CHALLENGE: PF"); break;
    default: log::trace("CURRENT CHALLENGE: AS"); break;
    }
    // Blessings are traced only outside mode 0, and only when at least two are stored: entry 0 is
    // the stage blessing and entry 1 the selected one.
    if (challenge_mode != 0 && challenge_blessing.size() >= 2)
        log::tracef("CURRENT CHALLENGE STAGE BLESSING ID:{}, SELECTED BLESSING ID:{}",
                    challenge_blessing[0], challenge_blessing[1]);
}

} // namespace brisvane::gameserver::utils
