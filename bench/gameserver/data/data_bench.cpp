// Loading the whole data set (config.json and every resource table the
// configuration cache loads, each scaled up to 5 000 records) through the
// cache, next to reading the same bytes and parsing them with the JSON
// library alone.
// The ratio of the two is the cost of strict parsing and typed conversion.

#include "common/allocator_settings.hpp"
#include "common/log.hpp"
#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A table added to the cache adds its 5 000 records to the set.
constexpr std::size_t kPerTable = 5000;

// Returns an object with fields x, y and z; callers pass negated unsigned values for some axes, so
// the numbers written come from the int conversion of those values.
json vec(int x, int y, int z) {
    return {{"x", x}, {"y", y}, {"z", z}};
}

// Gives `n` consecutive ids starting at `base`; for example idList(3, 1001) is [1001, 1002, 1003],
// and idList(0, b) is an empty array.
json idList(std::size_t n, std::uint32_t base) {
    json out = json::array();
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(base + i);
    return out;
}

// dump(1) writes indented output with a newline per element, so the bytes counted later include
// that whitespace; the stream truncates any file already at `path`.
void writeJson(const fs::path& path, const json& value) {
    std::ofstream(path, std::ios::binary) << value.dump(1);
}

// Builds the data set in a fresh temporary folder.
fs::path generate() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so `tmpl` must be a
    // writable buffer; without the folder nothing can be measured, hence the abort.
    std::string tmpl = (fs::temp_directory_path() / "brisvane-data-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    fs::path dir = tmpl;
    fs::create_directory(dir / "resources");
    // Each call writes one file holding {key: [record 0 … record 4999]}, each record made by
    // `make` from its index, so every table has the same record count.
    auto table = [&](const char* file, const char* key, auto make) {
        json list = json::array();
        for (std::size_t i = 0; i < kPerTable; ++i)
            list.push_back(make(static_cast<std::uint32_t>(i)));
        writeJson(dir / "resources" / file, json{{key, std::move(list)}});
    };
    // Each scene record has three props, one monster and one teleport, with plane, entry, event
    // and teleport ids offset by the index so no two records collide.
    table("res.json", "scene_config", [](std::uint32_t i) {
        json props = json::array(), monsters = json::array();
        for (std::uint32_t k = 0; k < 3; ++k)
            props.push_back({{"groupId", k},
                             {"instId", i},
                             {"propState", 12},
                             {"propId", 60302},
                             {"pos", vec(-i, 18800, i)},
                             {"rot", vec(0, 90000, 0)}});
        monsters.push_back({{"groupId", 9},
                            {"instId", i},
                            {"eventId", 20422101 + i},
                            {"monsterId", 3013010},
                            {"pos", vec(i, 0, -i)},
                            {"rot", vec(0, 0, 0)}});
        json teleports = json::array({{{"anchorId", 1},
                                       {"groupId", 1},
                                       {"instId", 1},
                                       {"teleportId", 1000 + i},
                                       {"pos", vec(1, 2, 3)},
                                       {"rot", vec(0, 0, 0)}}});
        return json{{"planeID", 20000 + i},
                    {"entryID", 2000000 + i},
                    {"props", props},
                    {"monsters", monsters},
                    {"teleports", teleports}};
    });
    // SavedValues holds one named value and one empty object, so both shapes of element are
    // parsed.
    table("FloorSavedValuesConfig.json", "saved_values", [](std::uint32_t i) {
        return json{
            {"FloorID", i},
            {"SavedValues",
             {{{"Name", "FSV_Value_" + std::to_string(i)}, {"MaxValue", 3}}, json::object()}}};
    });
    // AvatarID cycles through 1000 to 1049, so each avatar gets 100 of the 5 000 points.
    table("AvatarSkillTreeConfig.json", "avatar_skill_tree", [](std::uint32_t i) {
        return json{{"PointID", i}, {"AvatarID", 1000 + i % 50}, {"Level", 6}, {"MaxLevel", 10}};
    });
    // Rarity alternates by parity: odd indices get the Type4 string, even ones Type5.
    table("AvatarConfig.json", "avatar_config", [](std::uint32_t i) {
        return json{
            {"AvatarID", i},
            {"AdventurePlayerID", i},
            {"DamageType", "Quantum"},
            {"Rarity", i % 2 ? "CombatPowerAvatarRarityType4" : "CombatPowerAvatarRarityType5"}};
    });
    // PlaneID is i / 10, so ten consecutive entrances share a plane; entrance 37 lands on plane 3.
    table("MapEntrance.json", "map_entrance_config", [](std::uint32_t i) {
        return json{{"ID", i},
                    {"FloorID", i},
                    {"PlaneID", i / 10},
                    {"BeginMainMissionList", idList(2, i)},
                    {"FinishMainMissionList", idList(3, i)},
                    {"FinishSubMissionList", json::array()}};
    });
    // The floor list starts at StartFloorID; for i = 2 that is 2001 with floors [2001, 2002,
    // 2003].
    table("MazePlane.json", "maze_plane_config", [](std::uint32_t i) {
        return json{{"PlaneID", i},
                    {"WorldID", 501},
                    {"StartFloorID", i * 1000 + 1},
                    {"FloorIDList", idList(3, i * 1000 + 1)}};
    });
    // Three monster waves, the middle one empty, so an empty inner list is part of every record.
    table("StageConfig.json", "stage_config", [](std::uint32_t i) {
        return json{{"StageID", i},
                    {"Level", 80},
                    {"MonsterList", {idList(3, 3013010), json::array(), idList(1, 3024010)}}};
    });
    // Each entry holds one anchor whose x coordinate is the record index.
    table("Anchor.json", "anchor_config", [](std::uint32_t i) {
        return json{{"entryID", i},
                    {"anchor", {{{"ID", 1}, {"pos", vec(i, 0, 0)}, {"rot", vec(0, 0, 0)}}}}};
    });
    table("QuestData.json", "quest_config", [](std::uint32_t i) { return json{{"QuestID", i}}; });
    table("ChallengeMazeConfig.json", "challenge_config", [](std::uint32_t i) {
        return json{{"ID", i},
                    {"GroupID", 1001},
                    {"Floor", 1},
                    {"MazeBuffID", 3000101},
                    {"MapEntranceID", 1000101},
                    {"MapEntranceID2", 1000102},
                    {"MazeGroupID1", 5},
                    {"MazeGroupID2", 6},
                    {"NpcMonsterIDList1", idList(2, 3013010)},
                    {"NpcMonsterIDList2", idList(2, 3024010)},
                    {"EventIDList1", idList(2, i)},
                    {"EventIDList2", idList(2, i + 1)}};
    });
    table("ChallengePeakConfig.json", "challenge_peak_config", [](std::uint32_t i) {
        return json{{"ID", i},
                    {"MapEntranceID", 1000401},
                    {"MazeGroupID", 11},
                    {"TagList", idList(2, 4000101)},
                    {"NpcMonsterIDList", idList(1, 3013030)},
                    {"EventIDList", idList(1, 40010011)}};
    });
    table("ChallengePeakGroupConfig.json", "challenge_peak_group_config", [](std::uint32_t i) {
        return json{{"ID", i}, {"BossLevelID", 4004}};
    });
    table("ChallengePeakBossConfig.json", "challenge_peak_boss_config", [](std::uint32_t i) {
        return json{
            {"ID", i}, {"HardTagList", idList(2, 4000201)}, {"BuffList", idList(2, 4000301)}};
    });
    table("ActivityConfig.json", "activity_config", [](std::uint32_t i) {
        return json{
            {"ActivityID", i}, {"ActivityPanelID", i}, {"ActivityModuleIDList", idList(2, i)}};
    });
    table("MainMission.json", "main_mission_config", [](std::uint32_t i) {
        return json{{"MainMissionID", i}};
    });
    table("TutorialGuideGroup.json", "tutorial_guide_config", [](std::uint32_t i) {
        return json{{"GroupID", i}};
    });
    table("TutorialData.json", "tutorial_config", [](std::uint32_t i) {
        return json{{"TutorialID", i}};
    });
    table("AvatarPlayerIcon.json", "player_icon_config", [](std::uint32_t i) {
        return json{{"ID", i}};
    });
    {
        json list = json::array();
        for (std::uint32_t i = 0; i < kPerTable; ++i)
            list.push_back(
                {{"InteractID", i}, {"SrcState", "ChestClosed"}, {"TargetState", "ChestUsed"}});
        writeJson(dir / "resources" / "InteractConfig.json", list);
    }
    // BuffList2 is null in every record, so the loader sees a null where a list could be.
    table("BuffInfoConfig.json", "text_map_config", [](std::uint32_t i) {
        return json{{"GroupID", i},
                    {"BuffList1", {{{"name", "Buff " + std::to_string(i)}, {"id", i}}}},
                    {"BuffList2", nullptr}};
    });
    // Eight avatars for the battle configuration, each with six relic strings whose leading ids
    // run 61011 to 61016.
    json avatars = json::array();
    for (std::uint32_t i = 0; i < 8; ++i) {
        json relics = json::array();
        for (std::uint32_t r = 0; r < 6; ++r)
            relics.push_back(std::to_string(61011 + r) + ",15,1,4,5:2:3,7:1:0,9:2:4,10:1:2");
        avatars.push_back(
            {{"id", 1001 + i},
             {"hp", 100},
             {"sp", 50},
             {"level", 80},
             {"promotion", 6},
             {"rank", 0},
             {"use_technique", true},
             {"lightcone", {{"id", 23001}, {"rank", 1}, {"level", 80}, {"promotion", 6}}},
             {"relics", relics}});
    }
    // The configuration file has one battle with a single wave of two monsters and the eight
    // avatars above; it is small next to the resource tables.
    writeJson(dir / "config.json", {{"battle_config",
                                     {{"battle_id", 1},
                                      {"stage_id", 1},
                                      {"cycle_count", 30},
                                      {"monster_level", 80},
                                      {"monster_wave", {idList(2, 3013010)}},
                                      {"blessings", idList(1, 1000101)}}},
                                    {"avatar_config", avatars}});
    return dir;
}

// The folder is generated by the member initializer before the constructor body runs, so the body
// can list its files; `files` starts with config.json, followed by the resources in directory
// order, and `bytes` is their total size on disk.
struct DataSet {
    fs::path dir = generate();
    std::vector<fs::path> files;
    std::size_t bytes = 0;
    DataSet() {
        files.push_back(dir / "config.json");
        for (const auto& e : fs::directory_iterator(dir / "resources"))
            files.push_back(e.path());
        for (const auto& f : files)
            bytes += fs::file_size(f);
    }
    // The error_code overload keeps removal failures from throwing out of the destructor.
    ~DataSet() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// A function-local static, so the data set is generated once, on first use, shared by both
// benchmarks, and removed at program exit.
DataSet& dataSet() {
    static DataSet set;
    return set;
}

// The log sink is silenced only around the loop so log writes are not timed, and restored
// afterwards; bytes processed uses the same on-disk total as the parse-only benchmark, so the two
// throughputs compare directly.
void BM_LoadDataSet(benchmark::State& state) {
    auto& set = dataSet();
    brisvane::log::setSink([](std::string_view) {});
    for (auto _ : state) {
        // Each iteration loads a fresh cache from the folder, so every file is read and converted
        // again.
        auto cache = brisvane::gameserver::data::GameConfigCache::init(set.dir);
        if (!cache) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(cache);
    }
    brisvane::log::setSink({});
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
}

// Reads and parses the same files with the JSON library alone, without the cache's typed
// conversion, giving the baseline for the ratio.
void BM_ReadAndParseOnly(benchmark::State& state) {
    auto& set = dataSet();
    for (auto _ : state) {
        for (const auto& f : set.files) {
            auto text = brisvane::gameserver::data::readWholeFile(f);
            if (!text) state.SkipWithError("read failed");
            auto tree = json::parse(*text);
            benchmark::DoNotOptimize(tree);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
}

// Millisecond units, since one iteration parses about 100 000 generated records across the tables.
BENCHMARK(BM_LoadDataSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndParseOnly)->Unit(benchmark::kMillisecond);

} // namespace

// A hand-written main replaces BENCHMARK_MAIN so that settleAllocator is referenced and linked in.
int main(int argc, char** argv) {
    // Links the program's allocator settings in, so that the data set loads
    // as it does in the program; they hold from the first allocation on, not
    // from this call.
    brisvane::settleAllocator();
    benchmark::Initialize(&argc, argv);
    // Any argument the library does not recognise ends the program with status 1 before anything
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
