// The configuration cache on the sample data set, its start-up failures, the
// choice of source and the reloads of the battle configuration.

#include "data_test_util.hpp"

#include "gameserver/src/data/game_config_cache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

using namespace brisvane;
using namespace brisvane::gameserver;
using data::GameConfigCache;
using datatest::LogCapture;
using datatest::TempDir;

namespace {

// Sets a file's modification time to `seconds` since 1970.
void setMtime(const std::filesystem::path& path, long seconds) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value, so the file's mtime is exactly `seconds` and the reload checks can order files by it.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A fatal assertion in a void helper only returns from the helper, so the calling test carries
    // on after a failed time change; the path is streamed into the failure message.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Replacement config.json recognisable by battle_id 9 and a first relic with id 61061, while the
// sample has battle_id 1 and seven avatars; the reload tests tell the two snapshots apart by these
// values.
const char* kOtherConfig = R"({"battle_config": {"battle_id": 9, "stage_id": 30011011,
    "cycle_count": 5, "monster_level": 70, "monster_wave": [[3024010]], "blessings": []},
    "avatar_config": [{"id": 1001, "hp": 100, "sp": 50, "level": 70, "promotion": 5,
    "rank": 1, "use_technique": false, "lightcone": {"id": 20000, "rank": 1, "level": 70,
    "promotion": 5}, "relics": ["61061,15,1,1,5:2:3"]}]})";

// Minimal export holding one avatar, 1224, so a configuration built from it has one avatar against
// the sample's seven.
const char* kExport = R"({"avatars": {"a": {"avatar_id": 1224, "level": 80, "promotion": 6}},
    "battle_config": {"stage_id": 1010101}})";

// True when any element matches; an empty list gives false.
template <typename List, typename Pred> bool any(const List& list, Pred pred) {
    return std::any_of(list.begin(), list.end(), pred);
}

} // namespace

// The ids below are the sample set's public face: misc.json, the item list
// and the services rely on them.
TEST(SampleDataTest, LoadsWholeAndAgreesAcrossFiles) {
    TempDir dir;
    // Each test seeds its own folder, so the breakages and mtime changes below never leak between
    // tests.
    dir.seedSample();
    // The capture starts before init, so every start-up log line is seen.
    LogCapture capture;
    auto cache = GameConfigCache::init(dir.path());
    // On failure the message carries the error's name and everything logged so far.
    ASSERT_TRUE(cache) << name(cache.error()) << "\n" << capture.text();
    // Exact equality: a clean start logs this single line and nothing else, no warnings included.
    EXPECT_EQ(capture.text(), "info: Loaded config.json\n");

    // Configured battle avatars: the main character, both companion forms and
    // the starting lineup 1304, 1313, 1406, 1004.
    auto config = cache->gameConfig();
    // A set, so file order and repeated ids do not affect the comparison.
    std::set<std::uint32_t> configured;
    for (const auto& a : config->avatar_config) {
        configured.insert(a.id);
        // Each configured avatar carries exactly six relics and a light cone with a non-zero id.
        EXPECT_EQ(a.relics.size(), 6u) << a.id;
        EXPECT_NE(a.lightcone.id, 0u) << a.id;
    }
    EXPECT_EQ(configured, (std::set<std::uint32_t>{1001, 1004, 1224, 1304, 1313, 1406, 8001}));

    // Every configured avatar has a roster row and skill points at their top level.
    std::set<std::uint32_t> roster;
    // The roster comes from the avatar table, which is separate from config.json's avatar list.
    for (const auto& a : cache->avatar_config.avatar_config)
        roster.insert(a.avatar_id);
    // The whole 8001..8008 range must be in the roster, although only 8001 is configured.
    for (std::uint32_t id = 8001; id <= 8008; ++id)
        EXPECT_TRUE(roster.contains(id)) << id;
    for (auto id : configured) {
        EXPECT_TRUE(roster.contains(id)) << id;
        // A skill-tree row whose level equals its max_level must exist for each configured avatar.
        EXPECT_TRUE(any(cache->avatar_skill_config.avatar_skill_tree_config, [&](const auto& p) {
            return p.avatar_id == id && p.level == p.max_level;
        })) << id;
    }

    // The home scene: its entrance, teleport 1025, chests and a monster that
    // keeps its own id; a second scene with a chest and a teleport.
    auto entry = [&](std::uint32_t plane, std::uint32_t entry_id) {
        // Returns the last scene entry matching both ids, or nullptr when none does.
        const data::res_config::ResConfig* found = nullptr;
        for (const auto& e : cache->res_config.scene_config)
            if (e.plane_id == plane && e.entry_id == entry_id) found = &e;
        return found;
    };
    const auto* home = entry(20422, 2042201);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(any(home->teleports, [](const auto& t) { return t.teleport_id == 1025; }));
    // At least three props are in state 12.
    EXPECT_GE(std::count_if(home->props.begin(), home->props.end(),
                            [](const auto& p) { return p.prop_state == 12; }),
              3);
    // The digit in the thousands place must be 3: 3013010 / 1000 = 3013, and 3013 % 10 = 3.
    EXPECT_TRUE(any(home->monsters, [](const auto& m) { return (m.monster_id / 1000) % 10 == 3; }));
    // The entrance must tie entry 2042201 to floor 20422001 on plane 20422.
    EXPECT_TRUE(any(cache->map_entrance_config.map_entrance_config, [](const auto& m) {
        return m.id == 2042201 && m.floor_id == 20422001 && m.plane_id == 20422;
    }));
    const auto* second = entry(20101, 2010101);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->props.empty());
    EXPECT_FALSE(second->teleports.empty());

    // Home-scene props in scene-build order: three closed chests (state 12),
    // entities 1001..1003, then a door, 1004; the monsters follow as 3013010
    // (its own id) and 5.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> home_props;
    for (const auto& p : home->props)
        home_props.emplace_back(p.prop_id, p.prop_state);
    // Compared as a whole vector, so the build order counts as well as the contents.
    EXPECT_EQ(home_props, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                              {60302, 12}, {60302, 12}, {60303, 12}, {104, 1}}));
    ASSERT_EQ(home->monsters.size(), 2u);
    // Order counts here too: the monster kept under its own id comes first.
    EXPECT_EQ(home->monsters[0].monster_id, 3013010u);
    EXPECT_EQ(home->monsters[1].monster_id, 1012010u);

    // Chest interactions: 100 (ChestClosed -> ChestUsed), 101 (TreasureChest
    // -> Open), 102 (no source, ChestUsed); 200 and 201 open doors.
    std::vector<std::uint32_t> interact_ids;
    for (const auto& e : cache->interact_config.interact_config)
        interact_ids.push_back(e.interact_id);
    // The interaction ids are expected in table order, not sorted.
    EXPECT_EQ(interact_ids, (std::vector<std::uint32_t>{100, 101, 102, 200, 201}));
    EXPECT_EQ(cache->interact_config.interact_config[0].src_state, "ChestClosed");
    EXPECT_EQ(cache->interact_config.interact_config[0].target_state, "ChestUsed");
    // src_state is optional; entry 102 has none and reads back as nullopt, not as an empty string.
    EXPECT_EQ(cache->interact_config.interact_config[2].src_state, std::nullopt);

    // Challenges of each kind, resolvable on both nodes: entrance -> maze
    // plane -> stage for every event.
    auto stageExists = [&](std::uint32_t id) {
        return any(cache->stage_config.stage_config,
                   [&](const auto& s) { return s.stage_id == id; });
    };
    // Floor of the first entrance with this id, or nullopt when no entrance has it.
    auto entranceFloor = [&](std::uint32_t id) -> std::optional<std::uint32_t> {
        for (const auto& m : cache->map_entrance_config.map_entrance_config)
            if (m.id == id) return m.floor_id;
        return std::nullopt;
    };
    // True when any maze plane lists the floor among its floor ids.
    auto planeHasFloor = [&](std::uint32_t floor) {
        return any(cache->maze_config.maze_plane_config, [&](const auto& p) {
            return std::find(p.floor_id_list.begin(), p.floor_id_list.end(), floor) !=
                   p.floor_id_list.end();
        });
    };
    std::set<int> kinds; // 0 MoC, 1 PF, 2 AS
    for (const auto& c : cache->challenge_maze_config.challenge_config) {
        // Kind from the id range: 20001..29999 gives 1, anything above 30000 gives 2, everything
        // else, 30000 included, gives 0; for example 30101 gives 2 and 1001 gives 0.
        kinds.insert(c.id >= 20001 && c.id <= 29999 ? 1 : c.id > 30000 ? 2 : 0);
        auto f1 = entranceFloor(c.map_entrance_id);
        // ASSERT stops the whole test at the first challenge whose entrance is unknown, since
        // dereferencing it would be meaningless.
        ASSERT_TRUE(f1) << c.id;
        EXPECT_TRUE(planeHasFloor(*f1)) << c.id;
        ASSERT_FALSE(c.event_id_list1.empty()) << c.id;
        ASSERT_FALSE(c.npc_monster_id_list1.empty()) << c.id;
        // Only the last event of the list has to be a stage.
        EXPECT_TRUE(stageExists(c.event_id_list1.back())) << c.id;
        // The second node is checked only when maze_group_id2 is non-zero.
        if (c.maze_group_id2) {
            auto f2 = entranceFloor(c.map_entrance_id2);
            ASSERT_TRUE(f2) << c.id;
            EXPECT_TRUE(planeHasFloor(*f2)) << c.id;
            ASSERT_FALSE(c.event_id_list2.empty()) << c.id;
            EXPECT_TRUE(stageExists(c.event_id_list2.back())) << c.id;
        }
    }
    // The sample must hold at least one challenge of each of the three kinds.
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(stageExists(config->battle_config.stage_id));

    // A peak group whose boss exists, with a king stage for both modes.
    ASSERT_FALSE(cache->challenge_peak_group_config.challenge_peak_group.empty());
    // Only the first peak group is checked.
    auto boss_id = cache->challenge_peak_group_config.challenge_peak_group[0].boss_level_id;
    ASSERT_TRUE(any(cache->challenge_peak_boss_config.challenge_peak_boss_config,
                    [&](const auto& b) { return b.id == boss_id && !b.buff_list.empty(); }));
    for (const auto& p : cache->challenge_peak_config.challenge_peak) {
        EXPECT_TRUE(entranceFloor(p.map_entrance_id)) << p.id;
        EXPECT_TRUE(stageExists(p.event_id_list.back())) << p.id;
        // The boss peak's stage must be followed by one more stage: if its last event is N, stage
        // N + 1 has to exist too.
        if (p.id == boss_id) {
            EXPECT_TRUE(stageExists(p.event_id_list.back() + 1)) << p.id;
        }
    }

    // The smaller tables are not empty.
    EXPECT_FALSE(cache->anchor_config.anchor_config.empty());
    EXPECT_FALSE(cache->saved_values_config.floor_saved_values.empty());
    EXPECT_FALSE(cache->quest_config.quest_config.empty());
    EXPECT_FALSE(cache->activity_config.activity_config.empty());
    EXPECT_FALSE(cache->main_mission_config.main_mission_config.empty());
    EXPECT_FALSE(cache->tutorial_guide_config.tutorial_guide_config.empty());
    EXPECT_FALSE(cache->tutorial_config.tutorial_config.empty());
    EXPECT_FALSE(cache->player_icon_config.player_icon_config.empty());
    EXPECT_FALSE(cache->buff_info_config.text_map_config.empty());
}

TEST(ConfigCacheTest, StartFailsOnTheFirstBadFile) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> breakIt;
        Error error;
    };
    // Each case damages a freshly seeded folder in one place. A bad export fails start-up even
    // when config.json is good, so the loader does not fall back from the export to config.json.
    const Case cases[] = {
        {"no resources folder", [](const TempDir& d) { d.remove("resources"); },
         Error::FileNotFound},
        {"no last table", [](const TempDir& d) { d.remove("resources/BuffInfoConfig.json"); },
         Error::FileNotFound},
        {"no config.json and no export", [](const TempDir& d) { d.remove("config.json"); },
         Error::FileNotFound},
        {"empty table", [](const TempDir& d) { d.write("resources/MainMission.json", ""); },
         Error::UnexpectedEndOfInput},
        {"duplicate key",
         [](const TempDir& d) {
             // The same key twice in one object is an error and is not resolved by letting the
             // last value win.
             d.write("resources/TutorialData.json",
                     R"({"tutorial_config": [{"TutorialID": 1, "TutorialID": 1}]})");
         },
         Error::DuplicateField},
        {"broken relic",
         [](const TempDir& d) {
             auto text = d.read("config.json");
             std::string relic = "61011,15,1,4,5:2:3,7:1:0,9:2:4,10:1:2";
             // The sample config.json must contain this exact relic text; if it does not, find
             // returns npos and replace throws std::out_of_range. The relic is cut to its first
             // four fields.
             text.replace(text.find(relic), relic.size(), "61011,15,1,4");
             d.write("config.json", text);
         },
         Error::InsufficientTokens},
        {"broken export beside a good config.json",
         [](const TempDir& d) { d.write("velbrook-data.json", "{"); }, Error::UnexpectedEndOfInput},
        {"export cut off inside a literal",
         [](const TempDir& d) { d.write("velbrook-data.json", R"({"avatars": {}, "x": tr)"); },
         Error::UnexpectedEndOfInput},
        {"table cut off inside a string",
         [](const TempDir& d) {
             d.write("resources/QuestData.json", R"({"quest_config": [{"QuestID": "1)");
         },
         Error::UnexpectedEndOfInput},
        {"table is a folder",
         [](const TempDir& d) {
             d.remove("resources/QuestData.json");
             // A folder at the table's path gives IsDir, not FileNotFound.
             std::filesystem::create_directory(d.path() / "resources/QuestData.json");
         },
         Error::IsDir},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so only one thing is broken at a time.
        TempDir dir;
        dir.seedSample();
        c.breakIt(dir);
        LogCapture capture;
        auto cache = GameConfigCache::init(dir.path());
        // ASSERT ends the loop at the first case that starts after all; the remaining cases are
        // not run.
        ASSERT_FALSE(cache) << c.what;
        EXPECT_EQ(cache.error(), c.error) << c.what;
        // Each failed start must log at least one line.
        EXPECT_FALSE(capture.lines().empty()) << c.what;
    }
}

TEST(ConfigCacheTest, OptionalAndEmptyTablesLoad) {
    TempDir dir;
    dir.seedSample();
    // An empty object loads as an empty table, while an empty file fails with
    // UnexpectedEndOfInput.
    dir.write("resources/BuffInfoConfig.json", "{}");
    // Members the table does not know are ignored.
    dir.write("resources/QuestData.json", R"({"quest_config": [], "unused": {"a": 1}})");
    auto cache = GameConfigCache::init(dir.path());
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->buff_info_config.text_map_config.empty());
    EXPECT_TRUE(cache->quest_config.quest_config.empty());
}

TEST(ConfigCacheTest, ExportIsPreferred) {
    TempDir dir;
    dir.seedSample();
    dir.write("velbrook-data.json", kExport);
    LogCapture capture;
    auto cache = GameConfigCache::init(dir.path());
    ASSERT_TRUE(cache);
    // The export is loaded instead of config.json, so the log names only the export.
    EXPECT_EQ(capture.text(), "info: Loaded velbrook-data.json\n");
    ASSERT_EQ(cache->gameConfig()->avatar_config.size(), 1u);
    EXPECT_EQ(cache->gameConfig()->avatar_config[0].id, 1224u);

    // Without config.json the export alone is enough to start.
    dir.remove("config.json");
    // This contrasts with the failing case where both config.json and the export are absent.
    EXPECT_TRUE(GameConfigCache::init(dir.path()));
}

TEST(ReloadTest, ConfigJsonIsReloadedWhenNewer) {
    TempDir dir;
    dir.seedSample();
    // Fixes the time recorded at start, so the changes that follow compare against a known 1000.
    setMtime(dir.path() / "config.json", 1000);
    auto cache = GameConfigCache::init(dir.path());
    ASSERT_TRUE(cache);
    // Snapshots are compared by identity: an equal handle means no reload happened. The old handle
    // stays usable after a reload.
    auto first = cache->gameConfig();

    // Unchanged: nothing is reloaded.
    ASSERT_TRUE(data::updateGameConfig(*cache));
    EXPECT_EQ(cache->gameConfig(), first);

    // Changed content with an older time: not seen.
    dir.write("config.json", kOtherConfig);
    // 900 is not later than the recorded 1000, so the new content is ignored.
    setMtime(dir.path() / "config.json", 900);
    ASSERT_TRUE(data::updateGameConfig(*cache));
    EXPECT_EQ(cache->gameConfig(), first);

    // A later time reloads; the snapshot taken before stays whole.
    setMtime(dir.path() / "config.json", 2000);
    ASSERT_TRUE(data::updateGameConfig(*cache));
    auto second = cache->gameConfig();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->battle_config.battle_id, 9u);
    EXPECT_EQ(second->avatar_config[0].relics[0].id, 61061u);
    // The first snapshot still shows the sample's values after the swap.
    EXPECT_EQ(first->battle_config.battle_id, 1u);
    EXPECT_EQ(first->avatar_config.size(), 7u);

    // Broken: the call fails, the configuration and the time stay; once
    // mended (same time as the broken one) the next call reloads it.
    dir.write("config.json", R"({"battle_config": )");
    // A failed update keeps the recorded time at 2000, so the mended file with the same 3000 is
    // still newer and is read on the next call.
    setMtime(dir.path() / "config.json", 3000);
    {
        LogCapture capture;
        auto broken = data::updateGameConfig(*cache);
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error(), Error::UnexpectedEndOfInput);
        EXPECT_EQ(capture.text(), "error: config.json: UnexpectedEndOfInput\n");
    }
    EXPECT_EQ(cache->gameConfig(), second);
    dir.write("config.json", kOtherConfig);
    setMtime(dir.path() / "config.json", 3000);
    ASSERT_TRUE(data::updateGameConfig(*cache));
    EXPECT_NE(cache->gameConfig(), second);

    // Gone without an export: the call fails and the configuration stays.
    auto third = cache->gameConfig();
    dir.remove("config.json");
    auto gone = data::updateGameConfig(*cache);
    ASSERT_FALSE(gone);
    // No export to fall back on, so the missing file is reported as an error.
    EXPECT_EQ(gone.error(), Error::FileNotFound);
    EXPECT_EQ(cache->gameConfig(), third);
}

TEST(ReloadTest, ExportLoadedAtStartSurvivesTheFirstBattle) {
    TempDir dir;
    dir.seedSample();
    dir.write("velbrook-data.json", kExport);
    auto cache = GameConfigCache::init(dir.path());
    ASSERT_TRUE(cache);
    auto exported = cache->gameConfig();
    // config.json has not changed since start, so the export snapshot is not replaced by
    // config.json.
    ASSERT_TRUE(data::updateGameConfig(*cache));
    EXPECT_EQ(cache->gameConfig(), exported);

    // An edit of config.json after the start is still picked up.
    setMtime(dir.path() / "config.json", 4000000000L);
    ASSERT_TRUE(data::updateGameConfig(*cache));
    // An update reads config.json, not the export, hence the sample's seven avatars.
    EXPECT_EQ(cache->gameConfig()->avatar_config.size(), 7u);

    // With config.json gone the export's configuration is kept, not an error.
    ASSERT_TRUE(data::reloadGameConfig(*cache));
    exported = cache->gameConfig();
    EXPECT_EQ(exported->avatar_config[0].id, 1224u);
    dir.remove("config.json");
    // Unlike the failing case above, a missing config.json is not an error here, because an export
    // is present.
    ASSERT_TRUE(data::updateGameConfig(*cache));
    EXPECT_EQ(cache->gameConfig(), exported);
}

TEST(ReloadTest, FullReloadUsesThePreferredSource) {
    TempDir dir;
    dir.seedSample();
    auto cache = GameConfigCache::init(dir.path());
    ASSERT_TRUE(cache);
    auto before = cache->gameConfig();

    // The export appears only after start; the reload has to find it.
    dir.write("velbrook-data.json", kExport);
    {
        LogCapture capture;
        ASSERT_TRUE(data::reloadGameConfig(*cache));
        EXPECT_EQ(capture.text(), "info: Loaded velbrook-data.json\n");
    }
    auto exported = cache->gameConfig();
    EXPECT_EQ(exported->avatar_config[0].id, 1224u);
    EXPECT_EQ(before->avatar_config.size(), 7u); // the old snapshot is intact

    // A broken export fails the reload without falling back; the
    // configuration in force stays.
    dir.write("velbrook-data.json", R"({"avatars": []})");
    auto broken = data::reloadGameConfig(*cache);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), Error::InvalidFormat);
    EXPECT_EQ(cache->gameConfig(), exported);

    // Without the export, config.json again.
    dir.remove("velbrook-data.json");
    dir.write("config.json", kOtherConfig);
    ASSERT_TRUE(data::reloadGameConfig(*cache));
    // battle_id 9 shows that kOtherConfig was read.
    EXPECT_EQ(cache->gameConfig()->battle_config.battle_id, 9u);
}

TEST(ConfigCacheTest, DeinitKeepsSnapshots) {
    TempDir dir;
    dir.seedSample();
    auto cache = GameConfigCache::init(dir.path());
    ASSERT_TRUE(cache);
    auto held = cache->gameConfig();
    // deinit empties the tables and leaves an empty configuration in the cache, while handles
    // taken earlier keep theirs.
    cache->deinit();
    EXPECT_TRUE(cache->res_config.scene_config.empty());
    EXPECT_TRUE(cache->gameConfig()->avatar_config.empty());
    EXPECT_EQ(held->avatar_config.size(), 7u);
}
