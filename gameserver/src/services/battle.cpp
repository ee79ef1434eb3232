/*
 * Serves battle requests: starting a battle from cocoons, farm elements or the battle college,
 * ending it, answering skills cast at monsters and reporting the battle in progress. Normal
 * battles come from the battle manager, challenge battles from the challenge stage manager, both
 * built from the session's globals. The globals' on_battle flag is set when a normal battle is
 * handed out, cleared by the battle result and read by the current-battle query. A skill cast
 * passes each hit monster through keepHit and getBattleType, and its answer carries a battle only
 * when some kept hit triggers one.
 */
#include "gameserver/src/services/battle.hpp"

#include "common/log.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/manager/battle_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/battle_result.pb.hpp"
#include "protocol/battle_service.pb.hpp"
#include "protocol/motion.pb.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

namespace brisvane::gameserver::services::battle {

namespace {

using proto::MonsterBattleType;

// Hands out the configured battle and marks it as in progress.
Result<proto::SceneBattleInfo> startBattle(Session& session) {
    // on_battle is set only when building succeeds; a failing build leaves the flag as it was and
    // its error goes back to the handler, which ends the session.
    auto battle = manager::BattleManager{session.globals}.createBattle();
    if (battle) session.globals.on_battle = true;
    return battle;
}

// The battle of the challenge in progress; empty while no challenge stage is
// set.
Result<proto::SceneBattleInfo> challengeBattle(Session& session) {
    return manager::ChallengeStageManager{session.globals}.createChallengeStage();
}

// Skills cast by these avatars' entities never start a fight.
constexpr std::array<std::uint32_t, 9> kNoBattleAttackers{101217, 101225, 101302, 101305, 101312,
                                                          101314, 101404, 101405, 101414};
// Outside a challenge their skill defeats a monster with an entity id below
// kFirstSurvivingMonster without a fight.
constexpr std::array<std::uint32_t, 2> kDirectDieAttackers{101308, 101408};
constexpr std::uint32_t kFirstSurvivingMonster = 1000001;

// Only skill index 1 from an entity id at or above kAvatarEntityBase can do anything but trigger a
// battle, so skill index 2 always triggers. The no-battle list is checked before the direct-die
// list, and direct die also needs no challenge and a monster below kFirstSurvivingMonster: 101308
// hitting monster 1000001 still triggers.
MonsterBattleType getBattleType(std::uint32_t skill_index, std::uint32_t attacker,
                                std::uint32_t monster, bool on_challenge) {
    if (skill_index != 1 || attacker < data::kAvatarEntityBase)
        return MonsterBattleType::MONSTER_BATTLE_TYPE_TRIGGER_BATTLE;
    if (inList(kNoBattleAttackers, attacker))
        return MonsterBattleType::MONSTER_BATTLE_TYPE_NO_BATTLE;
    if (inList(kDirectDieAttackers, attacker) && !on_challenge && monster < kFirstSurvivingMonster)
        return MonsterBattleType::MONSTER_BATTLE_TYPE_DIRECT_DIE_SKIP_BATTLE;
    return MonsterBattleType::MONSTER_BATTLE_TYPE_TRIGGER_BATTLE;
}

bool inRange(std::uint32_t x, std::uint32_t low, std::uint32_t high) {
    // Both bounds are inclusive.
    return x >= low && x <= high;
}

// Whether a hit is answered at all. In a challenge: by an attacker id up to
// 1000 or on a monster id below 1000. Outside one: all but those by an
// attacker id from 1001 to 1000000 on a monster id from 1000 to 1000000.
bool keepHit(std::uint32_t attacker, std::uint32_t monster, bool on_challenge) {
    // For example, in a challenge attacker 2000 on monster 1500 is dropped while attacker 500 on
    // any monster is kept; outside one, attacker 5000 on monster 2000 is dropped while attacker
    // 5000 on monster 999 or 1000001 is kept.
    if (on_challenge) return attacker <= 1000 || monster < 1000;
    return !(inRange(attacker, 1001, 1000000) && inRange(monster, 1000, 1000000));
}

std::string battleTypeName(MonsterBattleType type) {
    // Gives the qualified enum value name for the trace; a value outside the five cases falls
    // through to the number, so 7 prints the enum name followed by (7).
    constexpr std::string_view kEnum = "protocol.pb.MonsterBattleType";
    switch (type) {
    case MonsterBattleType::MONSTER_BATTLE_TYPE_NONE:
        return fmt::format("{}.MONSTER_BATTLE_TYPE_NONE", kEnum);
    case MonsterBattleType::MONSTER_BATTLE_TYPE_TRIGGER_BATTLE:
        return fmt::format("{}.MONSTER_BATTLE_TYPE_TRIGGER_BATTLE", kEnum);
    case MonsterBattleType::MONSTER_BATTLE_TYPE_DIRECT_DIE_SIMULATE_BATTLE:
        return fmt::format("{}.MONSTER_BATTLE_TYPE_DIRECT_DIE_SIMULATE_BATTLE", kEnum);
    case MonsterBattleType::MONSTER_BATTLE_TYPE_DIRECT_DIE_SKIP_BATTLE:
        return fmt::format("{}.MONSTER_BATTLE_TYPE_DIRECT_DIE_SKIP_BATTLE", kEnum);
    case MonsterBattleType::MONSTER_BATTLE_TYPE_NO_BATTLE:
        return fmt::format("{}.MONSTER_BATTLE_TYPE_NO_BATTLE", kEnum);
    }
    return fmt::format("{}({})", kEnum, static_cast<std::int32_t>(type));
}

// The cast-skill lines stand out in yellow.
void highlight(std::string_view text) {
    log::trace(fmt::format("\x1b[33m{}\x1b[0m", text));
}

// The answer echoes the request's entity, cocoon and wave around the battle; nothing from the
// request shapes the battle, which is built from the globals alone.
Status onStartCocoonStage(Session& session, const proto::StartCocoonStageCsReq& request) {
    auto battle = startBattle(session);
    if (!battle) return fail(battle.error());
    proto::StartCocoonStageScRsp answer;
    answer.prop_entity_id = request.prop_entity_id;
    answer.cocoon_id = request.cocoon_id;
    answer.battle_info = std::move(*battle);
    answer.wave = request.wave;
    return session.send(answer);
}

Status onQuickStartCocoonStage(Session& session, const proto::QuickStartCocoonStageCsReq& request) {
    // Same as a cocoon start, without the prop entity in the answer.
    auto battle = startBattle(session);
    if (!battle) return fail(battle.error());
    proto::QuickStartCocoonStageScRsp answer;
    answer.wave = request.wave;
    answer.cocoon_id = request.cocoon_id;
    answer.battle_info = std::move(*battle);
    return session.send(answer);
}

Status onQuickStartFarmElement(Session& session, const proto::QuickStartFarmElementCsReq& request) {
    // World level and LOFAFGIPDFP are copied back unchanged next to the battle.
    auto battle = startBattle(session);
    if (!battle) return fail(battle.error());
    proto::QuickStartFarmElementScRsp answer;
    answer.battle_info = std::move(*battle);
    answer.world_level = request.world_level;
    answer.LOFAFGIPDFP = request.LOFAFGIPDFP;
    return session.send(answer);
}

Status onStartBattleCollege(Session& session, const proto::StartBattleCollegeCsReq& request) {
    // Only the request's id is echoed next to the battle.
    auto battle = startBattle(session);
    if (!battle) return fail(battle.error());
    proto::StartBattleCollegeScRsp answer;
    answer.id = request.id;
    answer.battle_info = std::move(*battle);
    return session.send(answer);
}

// Won, lost or quit, a battle ends the same way: nothing is granted or kept.
Status onPVEBattleResult(Session& session, const proto::PVEBattleResultCsReq& request) {
    // Once cleared, the current-battle query sends no normal battle until another start or a skill
    // that triggers one.
    session.globals.on_battle = false;
    proto::PVEBattleResultScRsp answer;
    answer.battle_id = request.battle_id;
    answer.end_status = request.end_status;
    answer.stage_id = request.stage_id;
    return session.send(answer);
}

// Both battles are built before the body is decoded, so that every cast skill
// reloads a changed configuration, a malformed one included.
Status onSceneCastSkill(Session& session, std::span<const std::uint8_t> body) {
    // A failure to build either battle ends the handler before the request is even read.
    auto normal = manager::BattleManager{session.globals}.createBattle();
    if (!normal) return fail(normal.error());
    auto challenge = challengeBattle(session);
    if (!challenge) return fail(challenge.error());
    auto request = proto::decode<proto::SceneCastSkillCsReq>(body);
    if (!request) return fail(request.error());

    const std::uint32_t attacker = request->attacked_by_entity_id;
    highlight(fmt::format("SKILL INDEX: {}", request->skill_index));
    highlight(fmt::format("ATTACKED BY ENTITY ID: {}", attacker));

    // Read once, so every hit in this request is judged by the same challenge state.
    const bool on_challenge = session.globals.challenge_state.on_challenge;
    proto::SceneCastSkillScRsp answer;
    answer.cast_entity_id = request->cast_entity_id;
    // One triggering hit is enough: the battle is attached once, whichever monster caused it,
    // while hits of other types only add their own entry.
    bool triggered = false;
    for (std::uint32_t monster : request->assist_monster_entity_id_list) {
        // Dropped hits get no entry at all in the answer.
        if (!keepHit(attacker, monster, on_challenge)) continue;
        const auto type = getBattleType(request->skill_index, attacker, monster, on_challenge);
        highlight(fmt::format("{}, MONSTER ENTITY ID: {} -> {}",
                              on_challenge ? "CHALLENGE" : "BATTLE", monster,
                              battleTypeName(type)));
        answer.monster_battle_info.push_back(proto::HitMonsterBattleInfo{
            .monster_battle_type = type, .target_monster_entity_id = monster});
        if (type == MonsterBattleType::MONSTER_BATTLE_TYPE_TRIGGER_BATTLE) triggered = true;
    }
    if (triggered) {
        // In a challenge the challenge battle is sent and on_battle stays untouched; outside one
        // the normal battle is sent and marks a battle in progress.
        if (on_challenge) {
            answer.battle_info = std::move(*challenge);
        } else {
            answer.battle_info = std::move(*normal);
            session.globals.on_battle = true;
        }
    }
    return session.send(answer);
}

Status onSceneCastSkillCostMp(Session& session, const proto::SceneCastSkillCostMpCsReq& request) {
    // Only the caster is echoed; no cost is applied.
    proto::SceneCastSkillCostMpScRsp answer;
    answer.cast_entity_id = request.cast_entity_id;
    return session.send(answer);
}

// Both battles are built on every request (so this too reloads a changed
// configuration); the one that applies is sent.
Status onGetCurBattleInfo(Session& session, const proto::GetCurBattleInfoCsReq&) {
    auto normal = manager::BattleManager{session.globals}.createBattle();
    if (!normal) return fail(normal.error());
    auto challenge = challengeBattle(session);
    if (!challenge) return fail(challenge.error());
    proto::GetCurBattleInfoScRsp answer;
    // A running challenge takes precedence over on_battle; with neither, the answer carries no
    // battle.
    if (session.globals.challenge_state.on_challenge)
        answer.battle_info = std::move(*challenge);
    else if (session.globals.on_battle)
        answer.battle_info = std::move(*normal);
    return session.send(answer);
}

Status onSyncClientResVersion(Session& session, const proto::SyncClientResVersionCsReq& request) {
    // The version is logged and echoed back, not checked.
    log::trace(fmt::format("CLIENT RES VERSION: {}", request.client_res_version));
    proto::SyncClientResVersionScRsp answer;
    answer.client_res_version = request.client_res_version;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    // The skill cast is registered over the raw body so that both battles are built before
    // decoding; every other handler takes its decoded request.
    static constexpr Route table[] = {
        route<onStartCocoonStage>(),
        route<onQuickStartCocoonStage>(),
        route<onQuickStartFarmElement>(),
        route<onStartBattleCollege>(),
        route<onPVEBattleResult>(),
        routeRawBody<proto::SceneCastSkillCsReq, onSceneCastSkill>(),
        route<onSceneCastSkillCostMp>(),
        route<onGetCurBattleInfo>(),
        route<onSyncClientResVersion>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::battle
