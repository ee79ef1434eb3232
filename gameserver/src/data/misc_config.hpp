#pragma once

// The smaller resource tables: map entrances, maze planes, quests, activities,
// main missions, tutorial guides, tutorials, player icons, prop interactions
// and the named buffs of the challenge groups.

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisvane::gameserver::data::misc_config {

struct MapEntrance {
    std::vector<std::uint32_t> begin_main_mission_idlist;
    std::vector<std::uint32_t> finish_main_mission_idlist;
    std::vector<std::uint32_t> finish_sub_mission_idlist;
    std::uint32_t floor_id = 0;
    std::uint32_t id = 0;
    std::uint32_t plane_id = 0;
};

struct MapEntranceConfig {
    std::vector<MapEntrance> map_entrance_config;
};

struct MazePlane {
    std::vector<std::uint32_t> floor_id_list;
    std::uint32_t start_floor_id = 0;
    std::uint32_t challenge_plane_id = 0; // the file's "PlaneID"
    std::uint32_t world_id = 0;
};

struct MazePlaneConfig {
    std::vector<MazePlane> maze_plane_config;
};

struct Quest {
    std::uint32_t quest_id = 0;
};

struct QuestConfig {
    std::vector<Quest> quest_config;
};

struct Activity {
    std::vector<std::uint32_t> activity_module_list;
    std::uint32_t activity_id = 0;
    std::optional<std::uint32_t> panel_id;
};

struct ActivityConfig {
    std::vector<Activity> activity_config;
};

struct MainMission {
    std::uint32_t main_mission_id = 0;
};

struct MainMissionConfig {
    std::vector<MainMission> main_mission_config;
};

struct TutorialGuide {
    std::uint32_t guide_group_id = 0;
};

struct TutorialGuideConfig {
    std::vector<TutorialGuide> tutorial_guide_config;
};

struct Tutorial {
    std::uint32_t tutorial_id = 0;
};

struct TutorialConfig {
    std::vector<Tutorial> tutorial_config;
};

struct PlayerIcon {
    std::uint32_t id = 0;
};

struct PlayerIconConfig {
    std::vector<PlayerIcon> player_icon_config;
};

// One prop interaction. A state whose key is absent or null in the file is
// nullopt, which the chest test tells apart from an empty text; value_or("")
// gives the plain text.
struct InteractEntry {
    std::optional<std::string> src_state;
    std::optional<std::string> target_state;
    std::uint32_t interact_id = 0;
};

struct InteractConfig {
    std::vector<InteractEntry> interact_config;
};

struct BuffList {
    std::string name;
    std::uint32_t id = 0;
};

// The named buffs of one challenge group.
struct TextMap {
    std::vector<BuffList> buff_list1;
    std::vector<BuffList> buff_list2;
    std::uint32_t group_id = 0;
};

struct TextMapConfig {
    std::vector<TextMap> text_map_config;
};

Result<MapEntranceConfig> parseMapEntranceConfig(const nlohmann::json& root, FieldReader& reader);
Result<MazePlaneConfig> parseMazePlaneConfig(const nlohmann::json& root, FieldReader& reader);
Result<QuestConfig> parseQuestConfig(const nlohmann::json& root, FieldReader& reader);
Result<ActivityConfig> parseActivityConfig(const nlohmann::json& root, FieldReader& reader);
Result<MainMissionConfig> parseMainMissionConfig(const nlohmann::json& root, FieldReader& reader);
Result<TutorialGuideConfig> parseTutorialGuideConfig(const nlohmann::json& root,
                                                     FieldReader& reader);
Result<TutorialConfig> parseTutorialConfig(const nlohmann::json& root, FieldReader& reader);
Result<PlayerIconConfig> parsePlayerIconConfig(const nlohmann::json& root, FieldReader& reader);
// The root is a bare array; records without "InteractID" are left out.
Result<InteractConfig> parseInteractConfig(const nlohmann::json& root, FieldReader& reader);
// resources/BuffInfoConfig.json; the root key and the lists may be absent or null.
Result<TextMapConfig> parseTextMapConfig(const nlohmann::json& root, FieldReader& reader);

} // namespace brisvane::gameserver::data::misc_config
