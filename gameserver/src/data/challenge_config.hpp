/*
 * Record types for the challenge tables and the four functions that parse them. Each config struct
 * wraps a vector of records in table order. The maze challenge keeps a monster list, an event list
 * and a group id for each of its two sets, while a peak record keeps one of each.
 */
#pragma once

// Challenge tables: resources/ChallengeMazeConfig.json and the three peak
// tables ChallengePeakConfig.json, ChallengePeakGroupConfig.json and
// ChallengePeakBossConfig.json.

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace brisvane::gameserver::data::challenge_config {

// One maze challenge with its two sets (nodes) 1 and 2.
struct ChallengeConfig {
    // Lists ending in 1 belong to set 1 and those ending in 2 to set 2, as filled by
    // parseChallengeConfig.
    std::vector<std::uint32_t> npc_monster_id_list1;
    std::vector<std::uint32_t> npc_monster_id_list2;
    std::vector<std::uint32_t> event_id_list1;
    std::vector<std::uint32_t> event_id_list2;
    std::uint32_t id = 0;
    std::uint32_t group_id = 0;
    // Empty when the entry has no Floor field.
    std::optional<std::uint32_t> floor;
    std::uint32_t map_entrance_id = 0;
    std::uint32_t map_entrance_id2 = 0;
    std::uint32_t maze_group_id1 = 0;
    // Empty when the entry has no MazeGroupID2, unlike maze_group_id1, which is required.
    std::optional<std::uint32_t> maze_group_id2;
    std::uint32_t maze_buff_id = 0;
};

struct ChallengeMazeConfig {
    std::vector<ChallengeConfig> challenge_config;
};

struct ChallengePeak {
    std::vector<std::uint32_t> npc_monster_id_list;
    std::vector<std::uint32_t> event_id_list;
    // TagList ids, kept in table order.
    std::vector<std::uint32_t> tag_list;
    std::uint32_t id = 0;
    std::uint32_t maze_group_id = 0;
    std::uint32_t map_entrance_id = 0;
};

struct ChallengePeakConfig {
    std::vector<ChallengePeak> challenge_peak;
};

struct ChallengePeakGroup {
    std::uint32_t id = 0;
    // The BossLevelID of this group, read as a plain number.
    std::uint32_t boss_level_id = 0;
};

struct ChallengePeakGroupConfig {
    std::vector<ChallengePeakGroup> challenge_peak_group;
};

struct ChallengePeakBoss {
    std::vector<std::uint32_t> hard_tag_list;
    std::vector<std::uint32_t> buff_list;
    std::uint32_t id = 0;
};

struct ChallengePeakBossConfig {
    // Named after its table key, unlike the challenge_peak and challenge_peak_group members of the
    // other peak configs.
    std::vector<ChallengePeakBoss> challenge_peak_boss_config;
};

Result<ChallengeMazeConfig> parseChallengeConfig(const nlohmann::json& root, FieldReader& reader);
Result<ChallengePeakConfig> parseChallengePeakConfig(const nlohmann::json& root,
                                                     FieldReader& reader);
Result<ChallengePeakGroupConfig> parseChallengePeakGroupConfig(const nlohmann::json& root,
                                                               FieldReader& reader);
Result<ChallengePeakBossConfig> parseChallengePeakBossConfig(const nlohmann::json& root,
                                                             FieldReader& reader);

} // namespace brisvane::gameserver::data::challenge_config
