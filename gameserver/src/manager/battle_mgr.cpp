#include "gameserver/src/manager/battle_mgr.hpp"

#include "common/log.hpp"
#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/state/globals.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <string_view>

namespace brisvane::gameserver::manager {

namespace {

using data::avatar_config::Element;
using data::game_config::Avatar;
using data::game_config::Relic;

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
// Hit points and skill points are sent in hundredths.
constexpr std::uint32_t kPointScale = 100;
constexpr std::uint32_t kMaxSp = 10000;
// A buff in force in every wave.
constexpr std::uint32_t kAllWaves = kMaxU32;
// The owner index of a buff that belongs to no avatar.
constexpr std::uint32_t kNoOwner = kMaxU32;
constexpr std::uint32_t kGlobalPassiveAvatar = 1407;
constexpr std::uint32_t kGlobalPassiveBuff = 140703;
constexpr std::uint32_t kGlobalPassiveOwner = 1;
// Extra technique buff of the avatars whose technique starts with an attack.
constexpr std::uint32_t kTechniqueAttackBuff = 1000119;
constexpr std::array<std::uint32_t, 3> kTechniqueAttackAvatars{1006, 1308, 1317};

constexpr std::string_view kSkillIndex = "SkillIndex";

// A PF challenge is fought in fewer rounds than the other challenges.
constexpr std::uint32_t kPfRoundsLimit = 4;
constexpr std::uint32_t kChallengeRoundsLimit = 30;

// x * 100 (+ extra), held at the 32-bit maximum instead of wrapping.
constexpr std::uint32_t scaled(std::uint32_t x, std::uint32_t extra = 0) {
    const std::uint64_t v = std::uint64_t{x} * kPointScale + extra;
    return v > kMaxU32 ? kMaxU32 : static_cast<std::uint32_t>(v);
}

struct DynamicValue {
    std::string_view key;
    float value = 0;
};

struct RuleBuff {
    std::uint32_t id = 0;
    std::array<DynamicValue, 2> values{};
    std::size_t value_count = 1;
    bool owner_is_avatar = true;
};

struct BuffRule {
    std::uint32_t avatar_id = 0;
    std::array<RuleBuff, 3> buffs{};
    std::size_t buff_count = 0;
};

constexpr RuleBuff skillIndex(std::uint32_t id, float index, bool owner_is_avatar = true) {
    return RuleBuff{id, {DynamicValue{kSkillIndex, index}, DynamicValue{}}, 1, owner_is_avatar};
}

// The technique buffs of the avatars whose technique is not the plain
// "id x 100 + 1" buff; searched in this order.
constexpr std::array<BuffRule, 9> kTechniqueBuffRules{{
    {1208, {skillIndex(120801, 0), skillIndex(120802, 0)}, 2},
    {1224,
     {skillIndex(122402, 0), skillIndex(122403, 0),
      RuleBuff{122401, {DynamicValue{"#ADF_1", 3}, DynamicValue{"#ADF_2", 3}}, 2, true}},
     3},
    {1304, {skillIndex(130403, 3)}, 1},
    {1306, {skillIndex(130601, 0), skillIndex(130602, 0)}, 2},
    {1308, {skillIndex(130803, 0)}, 1},
    {1309, {skillIndex(130901, 0), skillIndex(130902, 0)}, 2},
    {1310, {skillIndex(131001, 0), skillIndex(131002, 0), skillIndex(1000112, 0)}, 3},
    {1412, {skillIndex(141201, 0), skillIndex(1000121, 0, false)}, 2},
    {1414, {skillIndex(141401, 0), skillIndex(1000121, 0, false)}, 2},
}};

// The opening-attack buff of a leader of each element, in Element order.
constexpr std::array<std::uint32_t, 8> kElementBuffIds{
    1000111, // Physical
    1000112, // Fire
    1000113, // Ice
    1000114, // Thunder
    1000115, // Wind
    1000116, // Quantum
    1000117, // Imaginary
    0,       // None
};

proto::BattleBuff makeBuff(std::uint32_t id, std::uint32_t owner_index,
                           std::span<const DynamicValue> values) {
    proto::BattleBuff buff;
    buff.id = id;
    buff.level = 1;
    buff.owner_index = owner_index;
    buff.wave_flag = kAllWaves;
    buff.target_index_list = {0};
    buff.dynamic_values.reserve(values.size());
    for (const auto& v : values)
        buff.dynamic_values.emplace_back(std::string(v.key), v.value);
    return buff;
}

proto::BattleBuff skillIndexBuff(std::uint32_t id, std::uint32_t owner_index, float index) {
    const DynamicValue value{kSkillIndex, index};
    return makeBuff(id, owner_index, {&value, 1});
}

proto::BattleRelic createBattleRelic(const Relic& relic) {
    proto::BattleRelic out;
    out.id = relic.id;
    out.level = relic.level;
    out.main_affix_id = relic.main_affix_id;
    // The slots that hold a stat; the relic's own sub_count is not trusted.
    const std::array<proto::RelicAffix, 4> slots{{
        {relic.stat1, relic.cnt1, relic.step1},
        {relic.stat2, relic.cnt2, relic.step2},
        {relic.stat3, relic.cnt3, relic.step3},
        {relic.stat4, relic.cnt4, relic.step4},
    }};
    for (const auto& affix : slots)
        if (affix.affix_id != 0) out.sub_affix_list.push_back(affix);
    return out;
}

proto::BattleAvatar createBattleAvatar(const GameGlobals& globals, const Avatar& configured) {
    proto::BattleAvatar avatar;
    avatar.avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE;
    // A main-character form keeps its own id here.
    avatar.id = configured.id;
    avatar.level = configured.level;
    avatar.rank = configured.rank;
    avatar.promotion = configured.promotion;
    avatar.hp = scaled(configured.hp);
    avatar.sp_bar = proto::SpBarInfo{.cur_sp = scaled(configured.sp), .max_sp = kMaxSp};
    avatar.enhanced_id = inList(globals.enhance_avatar_id, configured.id) ? 1 : 0;
    avatar.relic_list.reserve(configured.relics.size());
    for (const auto& relic : configured.relics)
        avatar.relic_list.push_back(createBattleRelic(relic));
    // One light cone, also an empty (id 0) one.
    const auto& cone = configured.lightcone;
    avatar.equipment_list.push_back(proto::BattleEquipment{
        .id = cone.id, .level = cone.level, .promotion = cone.promotion, .rank = cone.rank});
    return avatar;
}

// Every skill point of every battle avatar at its highest level, in table
// order: the rows whose level is their maximum. One pass over the table for
// all avatars, not one per avatar.
void addSkillTrees(const GameGlobals& globals, std::span<proto::BattleAvatar> avatars) {
    if (avatars.empty()) return;
    const auto& table =
        globals.global_game_config_cache.avatar_skill_config.avatar_skill_tree_config;
    for (const auto& row : table) {
        if (row.level != row.max_level) continue;
        for (auto& avatar : avatars)
            if (avatar.id == row.avatar_id)
                avatar.skilltree_list.push_back({.point_id = row.point_id, .level = row.level});
    }
}

// The main character's later forms share the first form's technique of their
// path; 8002 keeps its own.
std::uint32_t techniqueAvatarId(std::uint32_t id) {
    switch (id) {
    case 8004: return 8003;
    case 8006: return 8005;
    case 8008: return 8007;
    default: return id;
    }
}

void addTechniqueBuffs(const GameGlobals& globals, proto::SceneBattleInfo& battle,
                       std::uint32_t avatar_id, std::uint32_t avatar_index) {
    if (inList(kTechniqueAttackAvatars, avatar_id))
        battle.buff_list.push_back(skillIndexBuff(kTechniqueAttackBuff, avatar_index, 0));
    const auto rule = std::find_if(kTechniqueBuffRules.begin(), kTechniqueBuffRules.end(),
                                   [&](const BuffRule& r) { return r.avatar_id == avatar_id; });
    if (rule != kTechniqueBuffRules.end()) {
        for (std::size_t i = 0; i < rule->buff_count; ++i) {
            const RuleBuff& b = rule->buffs[i];
            const std::uint32_t owner = b.owner_is_avatar ? avatar_index : globals.leader_slot;
            battle.buff_list.push_back(
                makeBuff(b.id, owner, std::span(b.values).first(b.value_count)));
        }
        return;
    }
    battle.buff_list.push_back(
        skillIndexBuff(scaled(techniqueAvatarId(avatar_id), 1), avatar_index, 0));
}

void addMonsterWaves(const GameGlobals& globals, proto::SceneBattleInfo& battle,
                     std::span<const std::vector<std::uint32_t>> waves,
                     std::uint32_t monster_level) {
    // Read whether or not fun mode is on; 0 leaves the monsters their own hp.
    const std::uint32_t max_hp = globals.fun_mode_state.getHp();
    battle.monster_wave_list.reserve(battle.monster_wave_list.size() + waves.size());
    for (const auto& ids : waves) {
        // Built in place: a wave is a large record, and there may be thousands.
        auto& wave = battle.monster_wave_list.emplace_back();
        wave.monster_list.reserve(ids.size());
        for (std::uint32_t id : ids)
            wave.monster_list.push_back({.max_hp = max_hp, .monster_id = id});
        wave.monster_param.emplace().level = monster_level;
    }
}

// The leader's id: entry leader_slot of the lineup in force. The slot comes
// from the client and is not checked against the lineup when it is set, so a
// slot past the end (or any slot of an empty fun-mode lineup) names nobody: 0.
std::uint32_t leaderId(const GameGlobals& globals) {
    const std::uint32_t slot = globals.leader_slot;
    const auto lineup = battleLineup(globals);
    return slot < lineup.size() ? lineup[slot] : 0;
}

// The opening-attack buff of the leader's element; 0 for an avatar without a
// row in the avatar table.
std::uint32_t attackerBuffId(const GameGlobals& globals, std::uint32_t leader_id) {
    const auto& rows = globals.global_game_config_cache.avatar_config.avatar_config;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& r) { return r.avatar_id == leader_id; });
    if (row == rows.end()) return 0;
    const auto element = static_cast<std::size_t>(row->damage_type);
    return element < kElementBuffIds.size() ? kElementBuffIds[element] : 0;
}

void addTriggerAttack(const GameGlobals& globals, proto::SceneBattleInfo& battle) {
    battle.buff_list.push_back(
        skillIndexBuff(attackerBuffId(globals, leaderId(globals)), globals.leader_slot, 1));
}

void addStageBlessings(proto::SceneBattleInfo& battle, std::span<const std::uint32_t> blessings) {
    for (std::uint32_t id : blessings)
        battle.buff_list.push_back(skillIndexBuff(id, kNoOwner, 0));
}

void addGlobalPassive(const GameGlobals& globals, proto::SceneBattleInfo& battle) {
    if (inList(globals.all_avatars, kGlobalPassiveAvatar))
        battle.buff_list.push_back(skillIndexBuff(kGlobalPassiveBuff, kGlobalPassiveOwner, 0));
}

bool inRange(std::uint32_t x, std::uint32_t low, std::uint32_t high) {
    return x >= low && x <= high;
}

proto::BattleTargetList targets(std::initializer_list<proto::BattleTarget> list) {
    return proto::BattleTargetList{.battle_target_list = list};
}

void addBattleTargets(const GameGlobals& globals, proto::SceneBattleInfo& battle) {
    const std::uint32_t stage = battle.stage_id;
    auto& info = battle.battle_target_info;
    if (inRange(stage, 30301000, 30319000) || inRange(stage, 30019000, 30019100) ||
        inRange(stage, 30021000, 30021100)) {
        proto::BattleTarget first{.id = 10002, .progress = 0, .total_progress = 80000};
        if (globals.challenge_state.on_challenge) {
            first.id = 10003;
            first.progress = globals.custom_mode_state.firstNode() ? 0 : 40000;
        }
        info.emplace_back(1, targets({first}));
        info.emplace_back(2, proto::BattleTargetList{});
        info.emplace_back(3, proto::BattleTargetList{});
        info.emplace_back(5, targets({{.id = 2001, .progress = 0, .total_progress = 0},
                                      {.id = 2002, .progress = 0, .total_progress = 0}}));
    } else if (inRange(stage, 420100, 420900)) {
        info.emplace_back(1, targets({{.id = 90005, .progress = 2000, .total_progress = 0}}));
    }
}

} // namespace

std::uint32_t logicRandomSeed(std::uint64_t unix_seconds) {
    return static_cast<std::uint32_t>(unix_seconds % kMaxU32);
}

proto::SceneBattleInfo createBattleInfo(std::uint32_t rounds_limit, std::uint32_t battle_id,
                                        std::uint32_t stage_id, std::uint32_t monster_wave_length) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    proto::SceneBattleInfo battle;
    battle.logic_random_seed = logicRandomSeed(now > 0 ? static_cast<std::uint64_t>(now) : 0);
    battle.rounds_limit = rounds_limit;
    battle.battle_id = battle_id;
    battle.stage_id = stage_id;
    battle.monster_wave_length = monster_wave_length;
    battle.world_level = kBattleWorldLevel;
    return battle;
}

std::span<const std::uint32_t> battleLineup(const GameGlobals& globals) {
    if (globals.fun_mode_state.on_funmode) return globals.funmode_avatar_id;
    return globals.selected_avatar_id;
}

Status commonBattleSetup(const GameGlobals& globals, proto::SceneBattleInfo& battle,
                         const BattleSetup& setup) {
    // Room for the usual count: up to four technique buffs per lineup entry,
    // the opening attack, the blessings and the passive.
    battle.buff_list.reserve(battle.buff_list.size() + 4 * setup.lineup.size() + 2 +
                             setup.blessings.size());
    const std::size_t first_avatar = battle.battle_avatar_list.size();
    std::uint32_t avatar_index = 0;
    for (std::uint32_t id : setup.lineup) {
        for (const Avatar& configured : setup.avatars) {
            if (configured.id != id) continue;
            auto avatar = createBattleAvatar(globals, configured);
            if (configured.use_technique)
                addTechniqueBuffs(globals, battle, configured.id, avatar_index);
            battle.battle_avatar_list.push_back(std::move(avatar));
            ++avatar_index;
        }
    }
    addSkillTrees(globals, std::span(battle.battle_avatar_list).subspan(first_avatar));
    addMonsterWaves(globals, battle, setup.monster_waves, setup.monster_level);
    addTriggerAttack(globals, battle);
    addStageBlessings(battle, setup.blessings);
    addGlobalPassive(globals, battle);
    addBattleTargets(globals, battle);
    return {};
}

Result<proto::SceneBattleInfo> BattleManager::createBattle() const {
    if (auto r = data::updateGameConfig(globals.global_game_config_cache); !r)
        return fail(r.error());
    // Held for the whole build: a reload elsewhere never frees it under us.
    const data::GameConfigPtr config = globals.global_game_config_cache.gameConfig();
    const auto& battle_config = config->battle_config;
    auto battle =
        createBattleInfo(battle_config.cycle_count, battle_config.battle_id, battle_config.stage_id,
                         static_cast<std::uint32_t>(battle_config.monster_wave.size()));
    const auto lineup = battleLineup(globals);
    if (auto r = commonBattleSetup(globals, battle,
                                   BattleSetup{.lineup = lineup,
                                               .avatars = config->avatar_config,
                                               .monster_waves = battle_config.monster_wave,
                                               .monster_level = battle_config.monster_level,
                                               .blessings = battle_config.blessings});
        !r)
        return fail(r.error());
    return battle;
}

Result<proto::SceneBattleInfo> ChallengeStageManager::createChallengeStage() const {
    const auto& state = globals.challenge_state;
    const std::uint32_t stage_id = state.challenge_stage_id;
    if (stage_id == 0) {
        log::info("Challenge stage ID is 0, skipping challenge battle creation and returning an "
                  "empty battle info.");
        return proto::SceneBattleInfo{};
    }
    auto& cache = globals.global_game_config_cache;
    if (auto r = data::updateGameConfig(cache); !r) return fail(r.error());

    const auto& stages = cache.stage_config.stage_config;
    const auto stage = std::find_if(stages.begin(), stages.end(),
                                    [&](const auto& s) { return s.stage_id == stage_id; });
    if (stage == stages.end()) {
        log::errorf("Challenge stage with ID {} not found in config.", stage_id);
        return proto::SceneBattleInfo{};
    }
    // Held for the whole build: a reload elsewhere never frees it under us.
    const data::GameConfigPtr config = cache.gameConfig();
    auto battle = createBattleInfo(
        state.challenge_mode == ChallengeMode::Pf ? kPfRoundsLimit : kChallengeRoundsLimit,
        config->battle_config.battle_id, stage_id,
        static_cast<std::uint32_t>(stage->monster_list.size()));
    const auto lineup = battleLineup(globals);
    if (auto r = commonBattleSetup(globals, battle,
                                   BattleSetup{.lineup = lineup,
                                               .avatars = config->avatar_config,
                                               .monster_waves = stage->monster_list,
                                               .monster_level = stage->level,
                                               .blessings = state.challenge_blessing});
        !r)
        return fail(r.error());
    return battle;
}

} // namespace brisvane::gameserver::manager
