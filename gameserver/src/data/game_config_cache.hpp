#pragma once

// The configuration cache: the battle configuration and the resource tables
// (one member each in GameConfigCache), loaded from a working folder, and the
// two reloads of the battle configuration.

#include "common/error.hpp"
#include "gameserver/src/data/avatar_config.hpp"
#include "gameserver/src/data/challenge_config.hpp"
#include "gameserver/src/data/game_config.hpp"
#include "gameserver/src/data/json_file.hpp"
#include "gameserver/src/data/misc_config.hpp"
#include "gameserver/src/data/res_config.hpp"
#include "gameserver/src/data/stage_config.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace brisvane::gameserver::data {

// Modification time in nanoseconds since 1970-01-01.
using MtimeNs = __int128;

using GameConfigPtr = std::shared_ptr<const game_config::GameConfig>;

// Loads one data file `rel_path` of `workdir` with its parser (read whole,
// strict JSON, convert). Failures are logged with the path and returned.
template <typename T>
Result<T> loadConfig(const std::filesystem::path& workdir, std::string_view rel_path,
                     TableParser<T> parser) {
    return loadDataFileAs<T>(workdir / rel_path, rel_path, parser);
}

// The battle configuration from its preferred source: velbrook-data.json when
// it exists (a broken one is an error, not a fall-back), else config.json.
// Logs "Loaded velbrook-data.json" or "Loaded config.json".
Result<game_config::GameConfig> loadGameConfigAuto(const std::filesystem::path& workdir);

// Modification time of a file without opening it (FileNotFound when absent).
Result<MtimeNs> modificationTime(const std::filesystem::path& path);

class GameConfigCache {
public:
    // An empty cache: no tables and an empty battle configuration.
    GameConfigCache();

    // Loads the battle configuration, then the resource tables one after the
    // other, from `workdir`. The first failure is returned and nothing stays
    // loaded.
    static Result<GameConfigCache> init(const std::filesystem::path& workdir = ".");
    // Releases every table and the cache's reference to the battle
    // configuration; snapshots taken before stay valid.
    void deinit();

    // The battle configuration in force, as a snapshot: a reload replaces the
    // cache's reference but never frees what a caller still holds.
    GameConfigPtr gameConfig() const noexcept { return game_config_; }
    void setGameConfig(GameConfigPtr config) noexcept { game_config_ = std::move(config); }

    const std::filesystem::path& workdir() const noexcept { return workdir_; }

    // config.json's modification time when the configuration in force was
    // loaded; 0 when none has been recorded.
    MtimeNs game_config_mtime = 0;

    res_config::SceneConfig res_config;
    res_config::FloorSavedValuesConfig saved_values_config;
    avatar_config::AvatarSkillTreeConfig avatar_skill_config;
    avatar_config::AvatarConfig avatar_config;
    misc_config::MapEntranceConfig map_entrance_config;
    misc_config::MazePlaneConfig maze_config;
    stage_config::StageConfig stage_config;
    res_config::SceneAnchorConfig anchor_config;
    misc_config::QuestConfig quest_config;
    challenge_config::ChallengeMazeConfig challenge_maze_config;
    challenge_config::ChallengePeakConfig challenge_peak_config;
    challenge_config::ChallengePeakGroupConfig challenge_peak_group_config;
    challenge_config::ChallengePeakBossConfig challenge_peak_boss_config;
    misc_config::ActivityConfig activity_config;
    misc_config::MainMissionConfig main_mission_config;
    misc_config::TutorialGuideConfig tutorial_guide_config;
    misc_config::TutorialConfig tutorial_config;
    misc_config::PlayerIconConfig player_icon_config;
    misc_config::InteractConfig interact_config;
    misc_config::TextMapConfig buff_info_config;

private:
    std::filesystem::path workdir_{"."};
    GameConfigPtr game_config_;
};

// Reloads config.json when its modification time is later than the recorded
// one; a failed load keeps the configuration in force and the recorded time.
// Without config.json it fails with FileNotFound, unless velbrook-data.json
// exists: then the configuration in force (from the export) is kept.
Status updateGameConfig(GameConfigCache& cache);

// Reloads the battle configuration from its preferred source; a failure keeps
// the configuration in force.
Status reloadGameConfig(GameConfigCache& cache);

} // namespace brisvane::gameserver::data
