#pragma once

// The battle configuration: the battle to fight and the configured battle
// avatars, read from config.json (here) or from the shared player-data export
// (velbrook_adapter.hpp).

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace brisvane::gameserver::data::game_config {

struct Lightcone {
    std::uint32_t id = 0;
    std::uint32_t rank = 0;
    std::uint32_t level = 0;
    std::uint32_t promotion = 0;
    friend bool operator==(const Lightcone&, const Lightcone&) = default;
};

// A relic with up to four sub-affix slots; an empty slot holds 0, 0, 0.
// sub_count is the source's own count and is not compared with the slots.
struct Relic {
    std::uint32_t id = 0;
    std::uint32_t level = 0;
    std::uint32_t main_affix_id = 0;
    std::uint32_t sub_count = 0;
    std::uint32_t stat1 = 0, cnt1 = 0, step1 = 0;
    std::uint32_t stat2 = 0, cnt2 = 0, step2 = 0;
    std::uint32_t stat3 = 0, cnt3 = 0, step3 = 0;
    std::uint32_t stat4 = 0, cnt4 = 0, step4 = 0;
    friend bool operator==(const Relic&, const Relic&) = default;
};

// One parsed sub-affix "stat:count:step".
struct StatCount {
    std::uint32_t stat = 0;
    std::uint32_t count = 0;
    std::uint32_t step = 0;
    friend bool operator==(const StatCount&, const StatCount&) = default;
};

struct Avatar {
    std::vector<Relic> relics;
    std::uint32_t id = 0;
    std::uint32_t hp = 0;
    std::uint32_t sp = 0;
    std::uint32_t level = 0;
    std::uint32_t promotion = 0;
    std::uint32_t rank = 0;
    Lightcone lightcone;
    bool use_technique = false;
};

struct BattleConfig {
    std::vector<std::vector<std::uint32_t>> monster_wave; // empty waves are kept
    std::vector<std::uint32_t> blessings;
    std::uint32_t battle_id = 0;
    std::uint32_t stage_id = 0;
    std::uint32_t cycle_count = 0;
    std::uint32_t monster_level = 0;
};

struct GameConfig {
    BattleConfig battle_config;
    std::vector<Avatar> avatar_config;
};

// Parses config.json.
Result<GameConfig> parseConfig(const nlohmann::json& root, FieldReader& reader);

// Relic text "id,level,main_affix,sub_count,stat:cnt:step[,...]". Fewer than
// five pieces writes the "relic parsing critical error" line and fails with
// InsufficientTokens; see parseStatCount and parseRelicNumber for the rest.
Result<Relic> parseRelic(std::string_view text);
// "stat:count:step": a missing colon is InvalidFormat.
Result<StatCount> parseStatCount(std::string_view text);
// Base-10 u32 with one optional leading "+" (or "-" for zero) and "_" between
// digits: InvalidCharacter or Overflow otherwise.
Result<std::uint32_t> parseRelicNumber(std::string_view text);

} // namespace brisvane::gameserver::data::game_config
