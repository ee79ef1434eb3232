/*
 * Resolves a chosen challenge or peak into the challenge state by joining the challenge or peak
 * table with the map-entrance table and, for ordinary challenges, the maze-plane table.
 * createChallenge uses the node in force to pick the first or second set of entrance, group,
 * monster and event fields, and returns the record the challenge answers carry. Both resolvers
 * only append blessings and overwrite stage ids. So every matching combination of records adds
 * blessings again, and the last one processed decides the stage.
 */
#include "gameserver/src/manager/challenge_mgr.hpp"

#include "common/log.hpp"
#include "gameserver/src/state/globals.hpp"

#include <limits>
#include <optional>
#include <vector>

namespace brisvane::gameserver::manager {
namespace {

// Written as challenge_boss_const into the boss-buff list of every AS record.
constexpr std::uint32_t kBossBuffConst = 1;

} // namespace

// PF is tested before AS, so an id that both range checks accept counts as PF.
ChallengeMode challengeModeOf(std::uint32_t challenge_id) {
    if (ChallengeState::gameModePf(challenge_id)) return ChallengeMode::Pf;
    if (ChallengeState::gameModeAs(challenge_id)) return ChallengeMode::As;
    return ChallengeMode::Moc;
}

// Example: event 30001 on the hard king stage gives 30002, and 30001 elsewhere; 4294967295 comes
// back unchanged because adding 1 would wrap.
std::uint32_t calChallengePeakEventId(std::uint32_t event_id, bool hard_king_stage) {
    if (!hard_king_stage || event_id == std::numeric_limits<std::uint32_t>::max()) return event_id;
    return event_id + 1;
}

// The fields that need no table are set first, so an id with no matching record still yields a
// DOING record with its lineup type and score id.
proto::CurChallenge ChallengeManager::createChallenge(std::uint32_t challenge_id,
                                                      std::uint32_t buff_id) const {
    auto& state = globals.challenge_state;
    const auto& cache = globals.global_game_config_cache;
    const bool first_node = globals.custom_mode_state.firstNode();
    const ChallengeMode mode = challengeModeOf(challenge_id);

    proto::CurChallenge record;
    record.challenge_id = challenge_id;
    record.extra_lineup_type = first_node ? proto::ExtraLineupType::LINEUP_CHALLENGE
                                          : proto::ExtraLineupType::LINEUP_CHALLENGE_2;
    record.status = proto::ChallengeStatus::CHALLENGE_DOING;
    record.score_id = mode == ChallengeMode::Pf ? kPfScoreId : 0;

    // There is no break: every config record with this id is processed, and later matches
    // overwrite the stage ids that earlier ones wrote.
    for (const auto& config : cache.challenge_maze_config.challenge_config) {
        if (config.id != challenge_id) continue;
        log::tracef("TRACING CONFIG ID {} WITH CHALLENGE ID {}", challenge_id, challenge_id);

        const std::uint32_t entrance_id =
            first_node ? config.map_entrance_id : config.map_entrance_id2;
        // The first node's group is always present; the second node's may be absent, and then
        // every plane below is skipped.
        const std::optional<std::uint32_t> group_id =
            first_node ? std::optional(config.maze_group_id1) : config.maze_group_id2;
        const auto& monsters =
            first_node ? config.npc_monster_id_list1 : config.npc_monster_id_list2;
        const auto& events = first_node ? config.event_id_list1 : config.event_id_list2;

        for (const auto& entrance : cache.map_entrance_config.map_entrance_config) {
            if (entrance.id != entrance_id) continue;
            for (const auto& plane : cache.maze_config.maze_plane_config) {
                // A plane matches when its floor list holds the entrance's floor; each matching
                // plane resolves the challenge again.
                if (!inList(plane.floor_id_list, entrance.floor_id)) continue;
                // The plane is skipped before anything is written, so the state keeps its previous
                // stage.
                if (!group_id) {
                    log::tracef("THIS CHALLENGE ID: {} DOES NOT SUPPORT 2ND NODE. PLEASE DO "
                                "COMMAND /node TO SWITCH BACK TO FIRST NODE",
                                challenge_id);
                    continue;
                }
                // Without a monster and an event there is nothing to fight.
                if (monsters.empty() || events.empty()) continue;

                // MoC records no mode, appends no blessings and leaves stage_info empty; only the
                // stage ids are set.
                if (mode != ChallengeMode::Moc) {
                    // One list feeds both the blessings and the record's buff list, so both hold
                    // the same two ids in the same order; it is appended once per matching plane.
                    const std::vector<std::uint32_t> pair{config.maze_buff_id, buff_id};
                    for (std::uint32_t id : pair)
                        state.addBlessing(id);
                    if (mode == ChallengeMode::Pf) {
                        record.stage_info = proto::ChallengeCurBuffInfo{
                            .MLNEDDHOJGC = proto::ChallengeCurBuffInfo::cur_story_buffs{
                                proto::ChallengeStoryBuffList{.buff_list = pair}}};
                    } else {
                        record.stage_info = proto::ChallengeCurBuffInfo{
                            .MLNEDDHOJGC = proto::ChallengeCurBuffInfo::cur_boss_buffs{
                                proto::ChallengeBossBuffList{
                                    .buff_list = pair, .challenge_boss_const = kBossBuffConst}}};
                    }
                    state.setChallengeMode(mode);
                }
                // group_id holds a value here; the last entries of the node's monster and event
                // lists are the ones fought.
                state.setChallengeInfo(entrance.floor_id, plane.challenge_plane_id, entrance_id,
                                       *group_id, monsters.back(), events.back());
                // The world comes from the plane, and createScene later passes it to the scene.
                state.challenge_world_id = plane.world_id;
            }
        }
    }
    return record;
}

void ChallengeManager::createChallengePeak(std::uint32_t peak_id,
                                           std::uint32_t boss_buff_id) const {
    auto& state = globals.challenge_state;
    const auto& cache = globals.global_game_config_cache;
    // Hard tags and the shifted event need both flags; hard mode off the king stage resolves like
    // normal mode.
    const bool hard_king_stage = state.challenge_peak_hard && state.on_peak_king_stage;

    for (const auto& peak : cache.challenge_peak_config.challenge_peak) {
        if (peak.id != peak_id) continue;
        // Without a monster and an event there is nothing to fight.
        if (peak.npc_monster_id_list.empty() || peak.event_id_list.empty()) continue;
        for (const auto& entrance : cache.map_entrance_config.map_entrance_config) {
            if (entrance.id != peak.map_entrance_id) continue;
            // 0 means no boss buff and adds nothing.
            if (boss_buff_id != 0) state.addBlessing(boss_buff_id);
            if (hard_king_stage) {
                // Every boss record whose id equals the peak id adds its hard tags; the peak's own
                // tags are then left out.
                for (const auto& boss : cache.challenge_peak_boss_config.challenge_peak_boss_config)
                    if (boss.id == peak_id)
                        for (std::uint32_t tag : boss.hard_tag_list)
                            state.addBlessing(tag);
            } else {
                for (std::uint32_t tag : peak.tag_list)
                    state.addBlessing(tag);
            }
            // The plane comes straight from the entrance, and challenge_world_id is not touched,
            // which is why createPeakScene builds without a world.
            state.setChallengeInfo(
                entrance.floor_id, entrance.plane_id, peak.map_entrance_id, peak.maze_group_id,
                peak.npc_monster_id_list.back(),
                calChallengePeakEventId(peak.event_id_list.back(), hard_king_stage));
        }
    }
}

} // namespace brisvane::gameserver::manager
