/*
 * Serves challenge requests: the challenge list and peak data shown as fully cleared, starting and
 * leaving a challenge or a peak, the current challenge, rewards, friend records and peak lineups.
 * The challenge state in the globals carries the challenge id, buff, avatar list, saved peak
 * lineups and the hard-mode flag between requests; starts fill it, the current-challenge query
 * reads it and both leave handlers reset it. Lineups, challenge records and scenes are built by
 * the challenge managers from that state, so a start sets the id, buff and avatars before building
 * anything. After a scene is sent, placeLineup moves each actor to the first anchor of the scene's
 * entry.
 */
#include "gameserver/src/services/challenge.hpp"

#include "common/log.hpp"
#include "gameserver/src/manager/challenge_mgr.hpp"
#include "gameserver/src/manager/challenge_scene_mgr.hpp"
#include "gameserver/src/manager/lineup_mgr.hpp"
#include "gameserver/src/manager/scene_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/gameplay_state.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/battle.pb.hpp"
#include "protocol/challenge.pb.hpp"
#include "protocol/challenge_service.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/scene.pb.hpp"
#include "protocol/social.pb.hpp"

#include <algorithm>
#include <map>
#include <variant>

namespace brisvane::gameserver::services::challenge {

namespace {

using manager::challengeModeOf;

// Every challenge in the list shows as cleared at the top of its ladder: the
// MoC ladder (ids below the first PF id) has twelve floors, the others (30000
// included) four; each ladder has its own reward display.
struct LadderTop {
    // Shown as the highest level reached in the history list.
    std::uint32_t level;
    std::uint32_t reward_display_type;
};
constexpr LadderTop kMocLadderTop{.level = 12, .reward_display_type = 101212};
constexpr LadderTop kShortLadderTop{.level = 4, .reward_display_type = 101404};
// All three stars of a challenge, one bit each.
constexpr std::uint32_t kAllThreeStars = 0b111;
// The rewards every challenge shows as taken, one bit each.
constexpr std::uint32_t kTakenRewardBits = 42;
// Reward groups from this id on show the stars of a four-level ladder
// (4 x 3), the groups below those of the twelve-floor one (12 x 3).
constexpr std::uint32_t kFirstShortLadderGroupId = 2001;
constexpr std::uint32_t kShortLadderStars = 12;
constexpr std::uint32_t kMocLadderStars = 36;
// The record every friend shows at a peak boss, and the overview's clearance.
constexpr std::uint32_t kRecordAvatarId = 1321;
constexpr std::uint32_t kRecordAvatarLevel = 80;

// The peak bosses by id; a later record with the same id replaces an earlier
// one. Valid while the configuration cache's tables are.
std::map<std::uint32_t, const data::challenge_config::ChallengePeakBoss*>
bossesById(const data::GameConfigCache& cache) {
    std::map<std::uint32_t, const data::challenge_config::ChallengePeakBoss*> bosses;
    for (const auto& boss : cache.challenge_peak_boss_config.challenge_peak_boss_config)
        bosses[boss.id] = &boss;
    return bosses;
}

// A boss whose buff list is empty in the data shows no buff.
std::uint32_t firstBuff(const data::challenge_config::ChallengePeakBoss& boss) {
    return boss.buff_list.empty() ? 0 : boss.buff_list.front();
}

// Sends one move per actor of `scene` to the first anchor of its entry; none
// when the entry has no anchor.
Status placeLineup(Session& session, const proto::SceneInfo& scene) {
    // The anchor is looked up once for the whole scene, so every actor gets the same motion.
    const auto motion =
        manager::ChallengeSceneManager{session.globals}.getAnchorMotion(scene.entry_id);
    if (!motion) return {};
    for (const auto& group : scene.entity_group_list) {
        for (const auto& entity : group.entity_list) {
            // Only actor entities move; entities of any other kind keep their place.
            if (!std::holds_alternative<proto::SceneEntityInfo::actor>(entity.entity)) continue;
            proto::SceneEntityMoveScNotify move;
            move.entity_id = entity.entity_id;
            move.motion = motion;
            move.entry_id = scene.entry_id;
            // The first failing send stops the rest and is returned; moves already sent stay sent.
            if (auto r = session.send(move); !r) return r;
        }
    }
    return {};
}

Status onGetChallenge(Session& session, const proto::GetChallengeCsReq&) {
    proto::GetChallengeScRsp answer;
    for (const auto& config : session.game_config_cache.challenge_maze_config.challenge_config) {
        // For example, an id below kFirstPfChallengeId shows level 12 with reward display 101212,
        // any other id level 4 with 101404.
        const LadderTop top = config.id < kFirstPfChallengeId ? kMocLadderTop : kShortLadderTop;
        answer.max_level_list.push_back(proto::ChallengeHistoryMaxLevel{
            .level = top.level, .reward_display_type = top.reward_display_type});
        // Only PF-mode challenges carry the PF score id, in both score fields; the others show 0.
        const std::uint32_t score =
            challengeModeOf(config.id) == ChallengeMode::Pf ? manager::kPfScoreId : 0;
        answer.challenge_list.push_back(proto::Challenge{.star = kAllThreeStars,
                                                         .taken_reward = kTakenRewardBits,
                                                         .score_two = score,
                                                         .challenge_id = config.id,
                                                         .score_id = score});
    }
    return session.send(answer);
}

Status onGetChallengeGroupStatistics(Session& session,
                                     const proto::GetChallengeGroupStatisticsCsReq& request) {
    proto::GetChallengeGroupStatisticsScRsp answer;
    // Only the group id is echoed; no statistics are sent.
    answer.group_id = request.group_id;
    return session.send(answer);
}

Status onStartChallenge(Session& session, const proto::StartChallengeCsReq& request) {
    auto& globals = session.globals;
    auto& state = globals.challenge_state;
    const auto& custom = globals.custom_mode_state;
    // Read once before the state changes; it picks both the buff and which of the request's two
    // lineups is used.
    const bool first_node = custom.firstNode();

    // In custom mode the selected challenge and buff replace the request's, and the request's buff
    // info is not read.
    if (custom.custom_mode) {
        state.setChallengeId(custom.selected_challenge_id);
        state.setChallengeBuffId(custom.selected_buff_id);
    } else {
        state.setChallengeId(request.challenge_id);
        // A request without stage info is read like one with empty buff info, which holds neither
        // a story nor a boss entry.
        const auto buffs = request.stage_info.value_or(proto::ChallengeBuffInfo{}).MLNEDDHOJGC;
        using Story = proto::ChallengeBuffInfo::story_info;
        using Boss = proto::ChallengeBuffInfo::boss_info;
        switch (challengeModeOf(request.challenge_id)) {
        case ChallengeMode::Pf: {
            // A start without the blessing of its mode takes none.
            const auto* story = std::get_if<Story>(&buffs);
            // The first node takes buff_one, any later one buff_two.
            state.setChallengeBuffId(
                story ? (first_node ? story->value.buff_one : story->value.buff_two) : 0);
            break;
        }
        case ChallengeMode::As: {
            const auto* boss = std::get_if<Boss>(&buffs);
            state.setChallengeBuffId(
                boss ? (first_node ? boss->value.buff_one : boss->value.buff_two) : 0);
            break;
        }
        // MoC starts set no buff here.
        case ChallengeMode::Moc: break;
        }
    }

    // The first or second lineup of the request is chosen by first_node, and its ids are added to
    // the state one by one.
    for (std::uint32_t id : first_node ? request.first_lineup : request.second_lineup)
        state.addAvatar(id);
    // Lineup and record are built only after id, buff and avatars are set, so they reflect this
    // start.
    auto lineup = manager::ChallengeLineupManager{globals}.createLineup(state.avatar_list);
    auto record = manager::ChallengeManager{globals}.createChallenge(state.challenge_id,
                                                                     state.challenge_buff_id);

    proto::StartChallengeScRsp answer;
    answer.scene = manager::ChallengeSceneManager{globals}.createScene();
    answer.lineup_list.push_back(std::move(lineup));
    answer.cur_challenge = std::move(record);

    state.setChallenge(true);
    // The actors are placed only after the answer is sent, so the client has the scene before any
    // of them moves.
    if (auto r = session.send(answer); !r) return r;
    state.getCurSceneStatus();
    return placeLineup(session, *answer.scene);
}

Status onGetCurChallenge(Session& session, const proto::GetCurChallengeCsReq&) {
    auto& globals = session.globals;
    auto& state = globals.challenge_state;
    const bool on_challenge = state.on_challenge;

    proto::GetCurChallengeScRsp answer;
    // The lineup is added only during a challenge, while the record is built in either case and
    // sent only when a challenge runs.
    if (on_challenge)
        answer.lineup_list.push_back(
            manager::ChallengeLineupManager{globals}.createLineup(state.avatar_list));
    auto record = manager::ChallengeManager{globals}.createChallenge(state.challenge_id,
                                                                     state.challenge_buff_id);
    if (on_challenge) {
        answer.cur_challenge = std::move(record);
        state.getCurChallengeStatus();
    } else {
        log::trace("NOT ON CHALLENGE");
    }
    return session.send(answer);
}

// Both leaves send the player home with the normal lineup, end the challenge
// and give their empty answer, whether or not a challenge or a battle runs.
template <typename Answer> Status leaveChallenge(Session& session) {
    auto& globals = session.globals;
    auto lineup = manager::LineupManager{globals}.createLineup();
    auto scene = manager::SceneManager{session.game_config_cache}.createScene(manager::kHomeScene);
    // If the home scene cannot be built, nothing is sent and the challenge state stays as it was.
    if (!scene) return fail(scene.error());
    // Quit-battle notify, then the move home, then the reset, and the empty answer last; a failing
    // send stops the rest, leaving the state unreset.
    if (auto r = session.send(proto::QuitBattleScNotify{}); !r) return r;
    proto::EnterSceneByServerScNotify enter;
    enter.reason = proto::EnterSceneReason::ENTER_SCENE_REASON_NONE;
    enter.lineup = std::move(lineup);
    enter.scene = std::move(*scene);
    if (auto r = session.send(enter); !r) return r;
    globals.challenge_state.resetChallengeState();
    return session.send(Answer{});
}

Status onLeaveChallenge(Session& session, const proto::LeaveChallengeCsReq&) {
    return leaveChallenge<proto::LeaveChallengeScRsp>(session);
}

Status onLeaveChallengePeak(Session& session, const proto::LeaveChallengePeakCsReq&) {
    return leaveChallenge<proto::LeaveChallengePeakScRsp>(session);
}

Status onTakeChallengeReward(Session& session, const proto::TakeChallengeRewardCsReq& request) {
    proto::TakeChallengeRewardScRsp answer;
    answer.group_id = request.group_id;
    // One reward entry per request: group 2001 or higher shows 12 stars taken, group 2000 or lower
    // 36.
    answer.taken_reward_list.push_back(proto::TakenChallengeRewardInfo{
        .star_count =
            request.group_id >= kFirstShortLadderGroupId ? kShortLadderStars : kMocLadderStars});
    return session.send(answer);
}

Status onGetFriendBattleRecordDetail(Session& session,
                                     const proto::GetFriendBattleRecordDetailCsReq& request) {
    const auto& cache = session.game_config_cache;
    // Groups whose boss level id names no boss are skipped, so a record lists only groups with a
    // configured boss.
    const auto bosses = bossesById(cache);
    proto::GetFriendBattleRecordDetailScRsp answer;
    answer.uid = request.uid;
    for (const auto& group : cache.challenge_peak_group_config.challenge_peak_group) {
        const auto boss = bosses.find(group.boss_level_id);
        if (boss == bosses.end()) continue;
        proto::PlayerChallengePeakRecordBossData record;
        record.DCBDFGCJPJD = true;
        // Every group shows the same one-avatar lineup at the record level, whatever uid was asked
        // for.
        record.lineup = proto::ChallengeLineupList{
            .avatar_list = {proto::ChallengeAvatarInfo{
                .BLEHKKONEHP = 0,
                .avatar_type = proto::AvatarType::AVATAR_UPGRADE_AVAILABLE_TYPE,
                .id = kRecordAvatarId,
                .index = 0,
                .level = kRecordAvatarLevel}}};
        record.peak_id = group.boss_level_id;
        record.buff_id = firstBuff(*boss->second);
        record.EOJFDBCGCOP = true;
        answer.PLCGIEMKGNA.push_back(
            proto::EJHAMBODINL{.group_id = group.id, .OFAOOKEDCGB = std::move(record)});
    }
    return session.send(answer);
}

Status onGetChallengePeakData(Session& session, const proto::GetChallengePeakDataCsReq&) {
    const auto& cache = session.game_config_cache;
    const auto bosses = bossesById(cache);
    proto::GetChallengePeakDataScRsp answer;
    for (const auto& group : cache.challenge_peak_group_config.challenge_peak_group) {
        const auto boss = bosses.find(group.boss_level_id);
        if (boss == bosses.end()) continue;
        proto::ChallengePeakGroup message;
        // Each group shows 9 stars over 3 peaks, and all twelve star rewards, 1 to 12, as taken.
        message.obtained_stars = 9;
        message.peak_group_id = group.id;
        message.count_of_peaks = 3;
        for (std::uint32_t reward = 1; reward <= 12; ++reward)
            message.taken_star_rewards.push_back(reward);
        message.peak_boss = proto::ChallengePeakBoss{
            .hard_mode_has_passed = true,
            .hard_mode =
                proto::ChallengePeakBossClearance{.has_passed = true,
                                                  .IDHOKMBMKNJ = {kRecordAvatarId},
                                                  .buff_id = firstBuff(*boss->second),
                                                  .peak_avatar_id_list = {kRecordAvatarId}},
            .finished_target_list = {3003, 3004, 3005},
        };
        // Overwritten for every kept group, so the current group is the last kept one in table
        // order; with none kept it stays at its default.
        answer.current_peak_group_id = group.id;
        answer.challenge_peak_groups.push_back(std::move(message));
    }
    return session.send(answer);
}

Status onGetCurChallengePeak(Session& session, const proto::GetCurChallengePeakCsReq&) {
    return session.send(proto::GetCurChallengePeakScRsp{});
}

Status onReStartChallengePeak(Session& session, const proto::ReStartChallengePeakCsReq&) {
    return session.send(proto::ReStartChallengePeakScRsp{});
}

Status
onSetChallengePeakMobLineupAvatar(Session& session,
                                  const proto::SetChallengePeakMobLineupAvatarCsReq& request) {
    // Saved lineups stay in the challenge state across requests, keyed by peak id, and are read
    // back by a peak start that names no avatars.
    auto& saved = session.globals.challenge_state.saved_peak_lineups;
    // Room for a lineup of every peak the data knows, and more.
    const std::size_t max_peaks =
        std::max(SavedPeakLineups::kMinPeaks,
                 session.game_config_cache.challenge_peak_config.challenge_peak.size());
    // The notify echoes the request's lineups under the requested group, with the same fixed 9
    // stars and 3 peaks as the peak data.
    proto::ChallengePeakGroup group;
    group.obtained_stars = 9;
    group.peak_group_id = request.peak_group_id;
    group.count_of_peaks = 3;
    for (const auto& lineup : request.lineup_list) {
        saved.save(lineup.peak_id, lineup.peak_avatar_id_list, max_peaks);
        group.peaks.push_back(proto::ChallengePeak{
            .peak_avatar_id_list = lineup.peak_avatar_id_list, .peak_id = lineup.peak_id});
    }
    proto::ChallengePeakGroupDataUpdateScNotify notify;
    notify.challenge_peak_group = std::move(group);
    if (auto r = session.send(notify); !r) return r;
    return session.send(proto::SetChallengePeakMobLineupAvatarScRsp{});
}

Status onSetChallengePeakBossHardMode(Session& session,
                                      const proto::SetChallengePeakBossHardModeCsReq& request) {
    // Only the hard-mode flag is stored; the answer echoes the group and the flag.
    session.globals.challenge_state.challenge_peak_hard = request.is_hard_mode;
    proto::SetChallengePeakBossHardModeScRsp answer;
    answer.peak_group_id = request.peak_group_id;
    answer.is_hard_mode = request.is_hard_mode;
    return session.send(answer);
}

Status onStartChallengePeak(Session& session, const proto::StartChallengePeakCsReq& request) {
    auto& globals = session.globals;
    auto& state = globals.challenge_state;
    // A non-empty avatar list marks the king stage and is used directly; an empty one falls back
    // to the lineup saved for this peak, and with none saved no avatars are added.
    if (!request.peak_avatar_id_list.empty()) {
        state.on_peak_king_stage = true;
        for (std::uint32_t id : request.peak_avatar_id_list)
            state.addAvatar(id);
    } else {
        state.on_peak_king_stage = false;
        if (const auto* saved = state.saved_peak_lineups.find(request.peak_id))
            for (std::uint32_t id : *saved)
                state.addAvatar(id);
    }
    auto lineup = manager::ChallengeLineupManager{globals}.createPeakLineup(state.avatar_list);
    manager::ChallengeManager{globals}.createChallengePeak(request.peak_id, request.boss_buff_id);

    proto::EnterSceneByServerScNotify enter;
    enter.reason = proto::EnterSceneReason::ENTER_SCENE_REASON_NONE;
    enter.lineup = std::move(lineup);
    enter.scene = manager::ChallengeSceneManager{globals}.createPeakScene();
    // The peak scene goes out as an enter-scene notify before the state is marked, and the empty
    // answer comes only after the actors are placed.
    if (auto r = session.send(enter); !r) return r;

    state.setChallenge(true);
    state.getCurSceneStatus();
    if (auto r = placeLineup(session, *enter.scene); !r) return r;
    return session.send(proto::StartChallengePeakScRsp{});
}

} // namespace

std::span<const Route> routes() {
    // Each handler is registered over its decoded request, so its route id is that request's own
    // command id.
    static constexpr Route table[] = {
        route<onGetChallenge>(),
        route<onGetChallengeGroupStatistics>(),
        route<onStartChallenge>(),
        route<onGetCurChallenge>(),
        route<onLeaveChallenge>(),
        route<onLeaveChallengePeak>(),
        route<onTakeChallengeReward>(),
        route<onGetFriendBattleRecordDetail>(),
        route<onGetChallengePeakData>(),
        route<onGetCurChallengePeak>(),
        route<onReStartChallengePeak>(),
        route<onSetChallengePeakMobLineupAvatar>(),
        route<onSetChallengePeakBossHardMode>(),
        route<onStartChallengePeak>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::challenge
