/*
 * Holds the loaded game data: the battle configuration behind a shared pointer, plus every
 * resource table, which init loads once. The battle configuration comes from the velbrook export
 * when that exists, else from config.json. The cache records config.json's modification time in
 * nanoseconds. updateGameConfig reloads config.json only once that time has passed the recorded
 * one, while reloadGameConfig always reloads from the source that loadGameConfigAuto picks. deinit
 * clears everything but the working folder.
 */
#include "gameserver/src/data/game_config_cache.hpp"

#include "common/log.hpp"
#include "gameserver/src/data/velbrook_adapter.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace brisvane::gameserver::data {

using game_config::GameConfig;

namespace {

constexpr std::string_view kConfigJson = "config.json";

std::filesystem::path velbrookPath(const std::filesystem::path& workdir) {
    return workdir / data::velbrook_adapter::kFileName;
}

bool fileExists(const std::filesystem::path& path) {
    // Existence test only: any stat failure, not just a missing file, reads as absent.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// config.json's time as it stands before a load, so that a change made during
// the load is still seen as newer by the next check.
std::optional<MtimeNs> configJsonTime(const std::filesystem::path& workdir) {
    // Any error, not only a missing file, becomes an empty time.
    auto t = modificationTime(workdir / kConfigJson);
    return t ? std::optional<MtimeNs>(*t) : std::nullopt;
}

} // namespace

Result<MtimeNs> modificationTime(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(errno == ENOENT ? Error::FileNotFound : fromErrno(errno));
    // Seconds and nanoseconds are merged into one count: 5 s and 250 ns give 5000000250.
    return static_cast<MtimeNs>(st.st_mtim.tv_sec) * 1000000000 +
           static_cast<MtimeNs>(st.st_mtim.tv_nsec);
}

Result<GameConfig> loadGameConfigAuto(const std::filesystem::path& workdir) {
    // Two layers: an outer error means the export exists but failed to load, and an empty inner
    // value means there is no export, so config.json is read instead.
    auto exported = data::velbrook_adapter::loadFromVelbrook(workdir);
    if (!exported) return fail(exported.error());
    if (*exported) {
        log::info("Loaded velbrook-data.json");
        return std::move(**exported);
    }
    auto config = loadConfig<GameConfig>(workdir, kConfigJson, game_config::parseConfig);
    if (!config) return fail(config.error());
    log::info("Loaded config.json");
    return std::move(*config);
}

// Starts with an empty GameConfig rather than a null pointer.
GameConfigCache::GameConfigCache() : game_config_(std::make_shared<const GameConfig>()) {}

Result<GameConfigCache> GameConfigCache::init(const std::filesystem::path& workdir) {
    GameConfigCache cache;
    cache.workdir_ = workdir;
    // Recording config.json's time now keeps the first battle from replacing
    // a configuration that came from the export with config.json's.
    auto mtime = configJsonTime(workdir);
    auto config = loadGameConfigAuto(workdir);
    if (!config) return fail(config.error());
    cache.game_config_ = std::make_shared<const GameConfig>(std::move(*config));
    // Without config.json the recorded time is 0, so a config.json that appears later counts as
    // newer.
    cache.game_config_mtime = mtime.value_or(0);

    // Stops at the first table that fails; `cache` then releases what was
    // loaded as it goes out of scope.
    Status status;
    // Templated lambda sharing status: after the first failure, each later call returns without
    // touching its field.
    auto load = [&]<typename T>(T& field, std::string_view path, TableParser<T> parser) {
        if (!status) return;
        auto table = loadConfig<T>(workdir, path, parser);
        if (!table) {
            status = fail(table.error());
            return;
        }
        field = std::move(*table);
    };
    namespace rc = res_config;
    namespace ac = avatar_config;
    namespace mc = misc_config;
    namespace cc = challenge_config;
    load(cache.res_config, "resources/res.json", rc::parseAnchor);
    load(cache.saved_values_config, "resources/FloorSavedValuesConfig.json",
         rc::parseFloorSavedValuesConfig);
    load(cache.avatar_skill_config, "resources/AvatarSkillTreeConfig.json",
         ac::parseAvatarSkillTreeConfig);
    load(cache.avatar_config, "resources/AvatarConfig.json", ac::parseAvatarConfig);
    load(cache.map_entrance_config, "resources/MapEntrance.json", mc::parseMapEntranceConfig);
    load(cache.maze_config, "resources/MazePlane.json", mc::parseMazePlaneConfig);
    load(cache.stage_config, "resources/StageConfig.json", stage_config::parseStageConfig);
    load(cache.anchor_config, "resources/Anchor.json", rc::parseAnchorConfig);
    load(cache.quest_config, "resources/QuestData.json", mc::parseQuestConfig);
    load(cache.challenge_maze_config, "resources/ChallengeMazeConfig.json",
         cc::parseChallengeConfig);
    load(cache.challenge_peak_config, "resources/ChallengePeakConfig.json",
         cc::parseChallengePeakConfig);
    load(cache.challenge_peak_group_config, "resources/ChallengePeakGroupConfig.json",
         cc::parseChallengePeakGroupConfig);
    load(cache.challenge_peak_boss_config, "resources/ChallengePeakBossConfig.json",
         cc::parseChallengePeakBossConfig);
    load(cache.activity_config, "resources/ActivityConfig.json", mc::parseActivityConfig);
    load(cache.main_mission_config, "resources/MainMission.json", mc::parseMainMissionConfig);
    load(cache.tutorial_guide_config, "resources/TutorialGuideGroup.json",
         mc::parseTutorialGuideConfig);
    load(cache.tutorial_config, "resources/TutorialData.json", mc::parseTutorialConfig);
    load(cache.player_icon_config, "resources/AvatarPlayerIcon.json", mc::parsePlayerIconConfig);
    load(cache.interact_config, "resources/InteractConfig.json", mc::parseInteractConfig);
    load(cache.buff_info_config, "resources/BuffInfoConfig.json", mc::parseTextMapConfig);
    // Any failed table fails the whole init.
    if (!status) return fail(status.error());
    return cache;
}

void GameConfigCache::deinit() {
    // The working folder is kept across the reset so that later updates and reloads still find
    // their files.
    auto workdir = workdir_;
    *this = GameConfigCache();
    workdir_ = std::move(workdir);
}

Status updateGameConfig(GameConfigCache& cache) {
    auto mtime = modificationTime(cache.workdir() / kConfigJson);
    if (!mtime) {
        // With the export in use, a missing config.json is no reason to fail
        // every battle: the configuration in force stays.
        if (mtime.error() == Error::FileNotFound && fileExists(velbrookPath(cache.workdir())))
            return {};
        return fail(mtime.error());
    }
    // An equal time counts as unchanged; only a strictly newer config.json is reloaded.
    if (*mtime <= cache.game_config_mtime) return {};
    auto config = loadConfig<GameConfig>(cache.workdir(), kConfigJson, game_config::parseConfig);
    if (!config) return fail(config.error());
    // The new pointer replaces the old, while copies taken earlier through gameConfig() keep the
    // previous configuration alive.
    cache.setGameConfig(std::make_shared<const GameConfig>(std::move(*config)));
    // The time is recorded only after a successful load, so a config.json that fails to parse is
    // tried again on the next call.
    cache.game_config_mtime = *mtime;
    return {};
}

Status reloadGameConfig(GameConfigCache& cache) {
    // Taken before the load, so a change made during it is still newer next time.
    auto mtime = configJsonTime(cache.workdir());
    auto config = loadGameConfigAuto(cache.workdir());
    if (!config) return fail(config.error());
    cache.setGameConfig(std::make_shared<const GameConfig>(std::move(*config)));
    // The configuration in force is now as new as config.json, whichever
    // source it came from.
    if (mtime) cache.game_config_mtime = *mtime;
    return {};
}

} // namespace brisvane::gameserver::data
