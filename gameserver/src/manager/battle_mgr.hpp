#pragma once

// The battle builders: the battle record (`SceneBattleInfo`) with which the
// client starts a fight, built from the battle configuration in force, the
// resource tables and the gameplay variables.
//
// BattleManager::createBattle builds the normal battle: the configured stage,
// rounds and waves, fought by the battle lineup. ChallengeStageManager::
// createChallengeStage builds the challenge battle: the stage the challenge
// state records, with its own waves, level and the challenge blessings, over
// the same battleLineup. Both start their record with createBattleInfo and
// fill it with commonBattleSetup; they differ only in what they pass.
//
// Nothing here changes state, except that both builders first reload a
// changed config.json (updateGameConfig).

#include "common/error.hpp"
#include "gameserver/src/data/game_config.hpp"
#include "protocol/battle.pb.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace brisvane::gameserver {
struct GameGlobals;
} // namespace brisvane::gameserver

namespace brisvane::gameserver::manager {

// Every battle is fought at this world level.
inline constexpr std::uint32_t kBattleWorldLevel = 6;

// Random seed for a battle started at `unix_seconds`. The client expects the
// seconds reduced modulo 4294967295, so 4294967295 maps to 0 and 4294967296
// to 1.
std::uint32_t logicRandomSeed(std::uint64_t unix_seconds);

// Starts a SceneBattleInfo with only its top-level fields set: the clock
// seed, the round limit, battle and stage ids, wave count and world level 6.
// Avatars, monsters and buffs are added by commonBattleSetup.
proto::SceneBattleInfo createBattleInfo(std::uint32_t rounds_limit, std::uint32_t battle_id,
                                        std::uint32_t stage_id, std::uint32_t monster_wave_length);

// The lineup that fights: every fun-mode id in order when fun mode is on,
// else the four battle-lineup entries, empty slots (0) included. A view into
// the globals, valid until either lineup changes.
std::span<const std::uint32_t> battleLineup(const GameGlobals& globals);

// What commonBattleSetup fills a battle from. The spans are borrowed for the
// call only.
struct BattleSetup {
    std::span<const std::uint32_t> lineup;
    std::span<const data::game_config::Avatar> avatars; // the configured battle avatars
    std::span<const std::vector<std::uint32_t>> monster_waves;
    std::uint32_t monster_level = 0;
    std::span<const std::uint32_t> blessings;
};

// Appends to the four lists of `battle` (whose stage_id must already be set:
// the battle targets depend on it), and sets nothing else:
// - battle_avatar_list: for each lineup id in order, one battle avatar per
//   configured avatar of that id (every match, none for an unconfigured id or
//   an empty slot), with relics, light cone and skill trees;
// - buff_list: the technique buffs of the avatars that use their technique,
//   in avatar order; the leader's opening attack (always, id 0 when the
//   leader has no element or leader_slot names no lineup entry); the
//   blessings in order; 140703 when avatar 1407 is playable;
// - monster_wave_list: one wave per configured wave, empty ones too;
// - battle_target_info: by the stage id's range.
// Hit points, skill points and technique buff ids that would overflow 32 bits
// after scaling saturate at 4294967295. Fails only with OutOfMemory, leaving
// `battle` partly filled.
Status commonBattleSetup(const GameGlobals& globals, proto::SceneBattleInfo& battle,
                         const BattleSetup& setup);

// Builder of the normal battle: BattleManager{globals}.createBattle().
struct BattleManager {
    GameGlobals& globals;

    // Reloads config.json when it changed (its error is returned and nothing is
    // built), then builds the configured battle for the battle lineup from the
    // configuration in force. OutOfMemory is the only other error.
    Result<proto::SceneBattleInfo> createBattle() const;
};

// Builder of the challenge battle: ChallengeStageManager{globals}
// .createChallengeStage(). The battle-in-progress and cast-skill requests hand
// it out while a challenge runs.
struct ChallengeStageManager {
    GameGlobals& globals;

    // The battle of the stage in the challenge state: the stage's waves at its
    // level, 4 rounds while the challenge mode is 1 (PF) and 30 otherwise, the
    // configured battle's id (not the stage's), fought by the battle lineup
    // with every challenge blessing in order, repeats included.
    // - No stage (0): an empty battle and an info line; nothing is reloaded.
    // - A stage the stage table lacks: an empty battle and an error line.
    // Otherwise a changed config.json is reloaded first; its error is returned
    // and nothing is built. OutOfMemory is the only other error.
    Result<proto::SceneBattleInfo> createChallengeStage() const;
};

} // namespace brisvane::gameserver::manager
