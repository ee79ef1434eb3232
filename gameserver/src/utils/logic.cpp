#include "gameserver/src/utils/logic.hpp"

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

} // namespace brisvane::gameserver::utils
