/*
 * Keeps per-session gameplay state. SavedPeakLineups stores avatar ids per peak id in lineups_ and
 * indexes them in by_age_ by a rising save counter, so the oldest save can be evicted once a cap
 * is passed. The two maps must change together: each stored peak has exactly one age key.
 * ChallengeState clears the fields of a challenge and traces them to the log.
 */
#include "gameserver/src/state/gameplay_state.hpp"

#include "common/log.hpp"

#include <fmt/ranges.h>

namespace brisvane::gameserver {

void SavedPeakLineups::save(std::uint32_t peak_id, std::span<const std::uint32_t> ids,
                            std::size_t max_peaks) {
    // try_emplace leaves an existing entry in place. In that case its old age key is removed
    // first, so the peak is not indexed twice.
    auto [at, added] = lineups_.try_emplace(peak_id);
    Entry& entry = at->second;
    if (!added) by_age_.erase(entry.saved_at);
    // Ids past kMaxChallengeAvatarIds are dropped, and an empty span stores an empty list.
    entry.ids.assign(ids.begin(), ids.begin() + std::min(ids.size(), kMaxChallengeAvatarIds));
    // The counter only rises, so by_age_.begin() always holds the oldest save, and saving a peak
    // again makes it the newest.
    entry.saved_at = next_save_++;
    by_age_.emplace(entry.saved_at, peak_id);
    // A cap of 0 is treated as 1. For example, with a cap of 2, saves of A, B and C evict A.
    // Saving A, B, A, C evicts B instead, because A was saved again.
    while (lineups_.size() > std::max<std::size_t>(max_peaks, 1)) {
        lineups_.erase(by_age_.begin()->second);
        by_age_.erase(by_age_.begin());
    }
}

// The pointer is valid until a later save evicts that peak.
const std::vector<std::uint32_t>* SavedPeakLineups::find(std::uint32_t peak_id) const {
    auto at = lineups_.find(peak_id);
    return at == lineups_.end() ? nullptr : &at->second.ids;
}

// Returns copies, ordered by peak id, so callers can keep them across later saves.
std::map<std::uint32_t, std::vector<std::uint32_t>> SavedPeakLineups::all() const {
    std::map<std::uint32_t, std::vector<std::uint32_t>> out;
    for (const auto& [peak_id, entry] : lineups_)
        out.emplace(peak_id, entry.ids);
    return out;
}

void ChallengeState::resetChallengeState() {
    on_challenge = false;
    challenge_mode = ChallengeMode::Moc;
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
    switch (challenge_mode) {
    case ChallengeMode::Moc: log::trace("CURRENT CHALLENGE: MOC"); break;
    case ChallengeMode::Pf: log::trace("CURRENT CHALLENGE: PF"); break;
    case ChallengeMode::As: log::trace("CURRENT CHALLENGE: AS"); break;
    }
    // Blessings are traced only outside Moc and only when at least two are held: the first two
    // entries.
    if (challenge_mode != ChallengeMode::Moc && challenge_blessing.size() >= 2)
        log::tracef("CURRENT CHALLENGE STAGE BLESSING ID:{}, SELECTED BLESSING ID:{}",
                    challenge_blessing[0], challenge_blessing[1]);
}

} // namespace brisvane::gameserver
