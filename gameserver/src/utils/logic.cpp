#include "gameserver/src/utils/logic.hpp"

namespace brisvane::gameserver::utils {

void ChallengeState::resetChallengeState() {
    on_challenge = false;
    challenge_mode = 0;
    challenge_planeID = 0;
    challenge_floorID = 0;
    challenge_entryID = 0;
    challenge_worldID = 0;
    challenge_monsterID = 0;
    challenge_eventID = 0;
    challenge_groupID = 0;
    challenge_maze_groupID = 0;
    challenge_stageID = 0;
    challengeID = 0;
    challenge_buffID = 0;
    // clear() keeps the storage for the next challenge.
    challenge_blessing.clear();
    avatar_list.clear();
}

} // namespace brisvane::gameserver::utils
