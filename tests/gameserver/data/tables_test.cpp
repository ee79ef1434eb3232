// The resource tables: the shared field rules, each parser's shape and the
// edge cases of the formats.

#include "data_test_util.hpp"

#include "gameserver/src/data/avatar_config.hpp"
#include "gameserver/src/data/challenge_config.hpp"
#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/data/json_file.hpp"
#include "gameserver/src/data/misc_config.hpp"
#include "gameserver/src/data/res_config.hpp"
#include "gameserver/src/data/stage_config.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver::data;
using brisvane::datatest::LogCapture;
using brisvane::datatest::TempDir;

namespace {

// Parses `text` and runs `parser` on it.
template <typename T>
Result<T> parseText(std::string_view text, TableParser<T> parser, std::string* message = nullptr) {
    // The strict tree is built first, so any frame error (early end, syntax or repeated key)
    // returns before the parser runs and leaves `message` untouched. Otherwise the parser gets a
    // fresh FieldReader, and its message is copied out even on success, so a test can check the
    // text of a field failure.
    auto tree = parseJson(text);
    if (!tree) return fail(tree.error());
    FieldReader reader;
    auto out = parser(*tree, reader);
    if (message) *message = reader.message();
    return out;
}

} // namespace

// Each value sits under key "k" and is read once as u32 and once as i32. For example, 4294967295
// fits u32 but not i32, -1 fits i32 but not u32, and "-0" passes both. Numbers written with a
// fraction or an exponent, strings, null, booleans, arrays and a number past the 64-bit range fail
// both.
TEST(FieldReaderTest, IntegerRules) {
    struct Case {
        const char* value;
        bool u32_ok;
        bool i32_ok;
    };
    const Case cases[] = {
        {"0", true, true},
        {"-0", true, true},
        {"4294967295", true, false},
        {"2147483647", true, true},
        {"2147483648", true, false},
        {"-2147483648", false, true},
        {"-2147483649", false, false},
        {"4294967296", false, false},
        {"-1", false, true},
        {"1001.0", false, false},
        {"1e3", false, false},
        {"\"7\"", false, false},
        {"null", false, false},
        {"true", false, false},
        {"[1]", false, false},
        {"18446744073709551616", false, false},
    };
    for (const auto& c : cases) {
        auto tree = parseJson(std::string("{\"k\": ") + c.value + "}");
        ASSERT_TRUE(tree) << c.value;
        // A fresh reader for each column, because a reader keeps its first failure and would
        // otherwise carry the u32 result into the i32 check.
        FieldReader u;
        u.u32(*tree, "k");
        EXPECT_EQ(u.ok(), c.u32_ok) << c.value;
        if (!u.ok()) {
            // A key that is present but holds a bad value is InvalidFormat, never MissingField.
            EXPECT_EQ(u.error(), Error::InvalidFormat) << c.value;
        }
        FieldReader i;
        i.i32(*tree, "k");
        EXPECT_EQ(i.ok(), c.i32_ok) << c.value;
    }
}

// One reader serves every kind of read while all of them succeed. Then the first failure becomes
// the reader's error and its message.
TEST(FieldReaderTest, ValuesAndFirstFailureSticks) {
    auto tree = parseJson(R"({"a": 4294967295, "b": -5, "t": "x", "l": [1, 2], "n": null})");
    ASSERT_TRUE(tree);
    FieldReader r;
    EXPECT_EQ(r.u32(*tree, "a"), 4294967295u);
    EXPECT_EQ(r.i32(*tree, "b"), -5);
    EXPECT_EQ(r.text(*tree, "t"), "x");
    EXPECT_EQ(r.u32List(*tree, "l"), (std::vector<std::uint32_t>{1, 2}));
    // An absent key on an optional read gives nullopt and does not fail the reader.
    EXPECT_EQ(r.optU32(*tree, "absent"), std::nullopt);
    EXPECT_EQ(r.optText(*tree, "n", /*null_is_absent=*/true), std::nullopt);
    ASSERT_TRUE(r.ok());

    // The first failure is MissingField. The next read of "t" (a string read as u32) would be
    // InvalidFormat, but the reader keeps the first error and its message.
    r.u32(*tree, "missing");
    EXPECT_EQ(r.error(), Error::MissingField);
    r.u32(*tree, "t"); // a later failure does not replace the first
    EXPECT_EQ(r.error(), Error::MissingField);
    EXPECT_EQ(r.message(), "key \"missing\": missing");

    // A new reader, because r has already failed. Without the null_is_absent flag, null on an
    // optional read is a wrong format, not an absence.
    FieldReader n;
    n.optU32(*tree, "n"); // a null is not an absent key
    EXPECT_EQ(n.error(), Error::InvalidFormat);
}

// The bad StageID is in the second record, so the message names the key and the record's index in
// the table array. It also states the accepted u32 range.
TEST(FieldReaderTest, MessageNamesKeyAndRecord) {
    std::string message;
    auto r = parseText<stage_config::StageConfig>(
        R"({"stage_config": [{"Level": 1, "StageID": 1, "MonsterList": []},
                             {"Level": 1, "StageID": -3, "MonsterList": []}]})",
        stage_config::parseStageConfig, &message);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidFormat);
    EXPECT_EQ(message,
              "key \"StageID\" in stage_config[1]: expected an integer from 0 to 4294967295");
}

// Each case empties the resources folder, writes the file unless the text is null, and loads it by
// its relative path. The logged line is "error: <path>: " followed by the error name for frame
// errors, or by the reader's message for field errors. A root that is not an object is reported
// under the key "(root)".
TEST(LoadConfigTest, FrameErrorsAreNamedAndLogged) {
    TempDir dir;
    struct Case {
        const char* text; // nullptr: no file
        Error error;
        const char* logged;
    };
    const Case cases[] = {
        {nullptr, Error::FileNotFound, "error: resources/QuestData.json: FileNotFound\n"},
        {"", Error::UnexpectedEndOfInput,
         "error: resources/QuestData.json: UnexpectedEndOfInput\n"},
        {R"({"quest_config": []} x)", Error::SyntaxError,
         "error: resources/QuestData.json: SyntaxError\n"},
        // A repeated key fails even where the table reads nothing.
        {R"({"quest_config": [{"QuestID": 1, "Other": 1, "Other": 2}]})", Error::DuplicateField,
         "error: resources/QuestData.json: DuplicateField\n"},
        {R"({"quest_config": [{"QuestID": "1"}]})", Error::InvalidFormat,
         "error: resources/QuestData.json: key \"QuestID\" in quest_config[0]: expected an "
         "integer from 0 to 4294967295\n"},
        {R"({"quest_config": [{}]})", Error::MissingField,
         "error: resources/QuestData.json: key \"QuestID\" in quest_config[0]: missing\n"},
        {R"({"quests": []})", Error::MissingField,
         "error: resources/QuestData.json: key \"quest_config\": missing\n"},
        {R"([])", Error::InvalidFormat,
         "error: resources/QuestData.json: key \"(root)\": expected an object\n"},
    };
    for (const auto& c : cases) {
        // Removing the folder makes each case start from nothing, so the absent-file case really
        // finds no file.
        dir.remove("resources");
        if (c.text) dir.write("resources/QuestData.json", c.text);
        // A capture per case, so text() holds only this load's log line.
        LogCapture capture;
        auto r = gameserver::data::loadConfig<misc_config::QuestConfig>(
            dir.path(), "resources/QuestData.json", misc_config::parseQuestConfig);
        ASSERT_FALSE(r) << (c.text ? c.text : "(absent)");
        EXPECT_EQ(r.error(), c.error) << (c.text ? c.text : "(absent)");
        EXPECT_EQ(capture.text(), c.logged);
    }
}

// Each case writes one bad file over a full sample set and initialises the whole cache. The cache
// must fail with that case's error. Its last log line must start with the file's path and a key,
// which shows that the failure was traced to a field and not only to the file.
TEST(TablesTest, EveryTableRejectsAWrongShape) {
    // One wrong-shaped variant per table, each breaking a different rule.
    struct Case {
        const char* file;
        const char* text;
        Error error;
    };
    const Case cases[] = {
        {"res.json",
         R"({"scene_config": [{"planeID": 1, "entryID": 1, "props": [], "monsters": [],
             "teleports": [{"anchorId": 1, "groupId": 1, "instId": 1, "teleportId": 1,
                            "pos": {"x": 2147483648, "y": 0, "z": 0},
                            "rot": {"x": 0, "y": 0, "z": 0}}]}]})",
         Error::InvalidFormat},
        {"res.json", R"({"scene_config": [{"planeID": 1, "entryID": 1, "props": [],
                         "monsters": []}]})",
         Error::MissingField},
        {"Anchor.json", R"({"anchor_config": [{"entryID": 1, "anchor": [{"ID": 1,
             "pos": {"x": 0, "y": 0}, "rot": {"x": 0, "y": 0, "z": 0}}]}]})",
         Error::MissingField},
        {"FloorSavedValuesConfig.json",
         R"({"saved_values": [{"FloorID": 1, "SavedValues": [{"MaxValue": null}]}]})",
         Error::InvalidFormat},
        {"FloorSavedValuesConfig.json",
         R"({"saved_values": [{"FloorID": 1, "SavedValues": [{"Name": 5}]}]})",
         Error::InvalidFormat},
        {"AvatarSkillTreeConfig.json",
         R"({"avatar_skill_tree": [{"PointID": 1, "AvatarID": 1, "Level": 1}]})",
         Error::MissingField},
        {"AvatarConfig.json", R"({"avatar_config": [{"AvatarID": 1, "AdventurePlayerID": 1,
             "DamageType": 3, "Rarity": "x"}]})",
         Error::InvalidFormat},
        {"MapEntrance.json", R"({"map_entrance_config": [{"ID": 1, "FloorID": 1, "PlaneID": 1,
             "BeginMainMissionList": [], "FinishMainMissionList": [-1],
             "FinishSubMissionList": []}]})",
         Error::InvalidFormat},
        {"MazePlane.json", R"({"maze_plane_config": [{"StartFloorID": 1, "PlaneID": 1,
             "WorldID": 1, "FloorIDList": {}}]})",
         Error::InvalidFormat},
        {"StageConfig.json",
         R"({"stage_config": [{"Level": 1, "StageID": 1, "MonsterList": [1, 2]}]})",
         Error::InvalidFormat},
        {"QuestData.json", R"({"quest_config": [5]})", Error::InvalidFormat},
        {"ChallengeMazeConfig.json", R"({"challenge_config": [{"ID": 1, "GroupID": 1,
             "Floor": null, "MazeBuffID": 1, "MapEntranceID": 1, "MapEntranceID2": 1,
             "MazeGroupID1": 1, "NpcMonsterIDList1": [], "NpcMonsterIDList2": [],
             "EventIDList1": [], "EventIDList2": []}]})",
         Error::InvalidFormat},
        {"ChallengePeakConfig.json", R"({"challenge_peak_config": [{"ID": 1,
             "MapEntranceID": 1, "MazeGroupID": 1, "TagList": [], "NpcMonsterIDList": []}]})",
         Error::MissingField},
        {"ChallengePeakGroupConfig.json",
         R"({"challenge_peak_group_config": [{"ID": 1, "BossLevelID": 1.5}]})",
         Error::InvalidFormat},
        {"ChallengePeakBossConfig.json", R"({"challenge_peak_boss_config": {"ID": 1}})",
         Error::InvalidFormat},
        {"ActivityConfig.json", R"({"activity_config": [{"ActivityID": 1,
             "ActivityPanelID": null, "ActivityModuleIDList": []}]})",
         Error::InvalidFormat},
        {"MainMission.json", R"({"main_mission_config": [{"MainMissionID": 4294967296}]})",
         Error::InvalidFormat},
        {"TutorialGuideGroup.json", R"({"tutorial_guide_config": [{"ID": 1}]})",
         Error::MissingField},
        {"TutorialData.json", R"({"tutorial_config": null})", Error::InvalidFormat},
        {"AvatarPlayerIcon.json", R"({"player_icon_config": [{"ID": true}]})",
         Error::InvalidFormat},
        {"InteractConfig.json", R"({"interact_config": []})", Error::InvalidFormat},
        {"InteractConfig.json", R"([{"InteractID": 1, "SrcState": 3}])", Error::InvalidFormat},
        {"InteractConfig.json", R"([{"InteractID": null}])", Error::InvalidFormat},
        {"BuffInfoConfig.json", R"([])", Error::InvalidFormat},
        {"BuffInfoConfig.json", R"({"text_map_config": [{"BuffList1": [{"name": "a", "id": 1}]}]})",
         Error::MissingField},
        {"BuffInfoConfig.json", R"({"text_map_config": [{"GroupID": 1, "BuffList2": "x"}]})",
         Error::InvalidFormat},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // seedSample writes valid files first, so only the overwritten file can make init fail.
        dir.seedSample();
        dir.write(std::string("resources/") + c.file, c.text);
        LogCapture capture;
        auto cache = gameserver::data::GameConfigCache::init(dir.path());
        ASSERT_FALSE(cache) << c.file << ": " << c.text;
        EXPECT_EQ(cache.error(), c.error) << c.file << ": " << c.text;
        // One line that names the file and the key.
        auto lines = capture.lines();
        ASSERT_FALSE(lines.empty());
        // rfind from position 0 returns 0 only when the line begins with the expected text, which
        // makes this a prefix check.
        EXPECT_EQ(lines.back().rfind(std::string("error: resources/") + c.file + ": key \"", 0), 0u)
            << lines.back();
    }
}

// Unknown keys at the root and inside records ("other", "x") are ignored. Two records with the
// same planeID and entryID are both kept, in file order. Vector coordinates take the full i32
// range, from INT32_MIN to INT32_MAX, and negatives are allowed.
TEST(TablesTest, SceneTables) {
    auto scene = parseText<res_config::SceneConfig>(
        R"({"other": 1, "scene_config": [
              {"planeID": 1, "entryID": 2, "props": [], "monsters": [], "teleports": [], "x": 0},
              {"planeID": 1, "entryID": 2, "props": [{"groupId": 3, "instId": 4, "propState": 5,
                 "propId": 6, "pos": {"x": -2147483648, "y": 2147483647, "z": 0},
                 "rot": {"x": 1, "y": 2, "z": 3}}],
               "monsters": [{"groupId": 7, "instId": 8, "eventId": 9, "monsterId": 10,
                 "pos": {"x": 0, "y": 0, "z": 0}, "rot": {"x": 0, "y": 0, "z": 0}}],
               "teleports": [{"anchorId": 11, "groupId": 12, "instId": 13, "teleportId": 14,
                 "pos": {"x": 0, "y": 0, "z": 0}, "rot": {"x": 0, "y": 0, "z": -1}}]}]})",
        res_config::parseAnchor);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->scene_config.size(), 2u); // same plane and entry: both kept
    EXPECT_TRUE(scene->scene_config[0].props.empty());
    const auto& e = scene->scene_config[1];
    ASSERT_EQ(e.props.size(), 1u);
    EXPECT_EQ(e.props[0].pos, (res_config::Vector{INT32_MIN, INT32_MAX, 0}));
    EXPECT_EQ(e.props[0].rot, (res_config::Vector{1, 2, 3}));
    EXPECT_EQ(e.props[0].prop_id, 6u);
    EXPECT_EQ(e.monsters[0].monster_id, 10u);
    EXPECT_EQ(e.monsters[0].event_id, 9u);
    EXPECT_EQ(e.teleports[0].teleport_id, 14u);
    EXPECT_EQ(e.teleports[0].anchor_id, 11u);
    EXPECT_EQ(e.teleports[0].rot.z, -1);

    // Both Name and MaxValue may be absent: an absent name reads as an empty string and an absent
    // MaxValue as nullopt. A present MaxValue of 0 stays distinct from absent, and negative values
    // are accepted. Per the wrong-shape cases, a null MaxValue or a numeric Name fails.
    auto values = parseText<res_config::FloorSavedValuesConfig>(
        R"({"saved_values": [{"FloorID": 9, "SavedValues": [{}, {"MaxValue": 0, "Name": ""},
                                                            {"Name": "n", "MaxValue": -7}]}]})",
        res_config::parseFloorSavedValuesConfig);
    ASSERT_TRUE(values);
    const auto& v = values->floor_saved_values[0].saved_values;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "");
    EXPECT_EQ(v[0].max_value, std::nullopt);
    EXPECT_EQ(v[1].max_value, std::optional<std::int32_t>(0));
    EXPECT_EQ(v[2].name, "n");
    EXPECT_EQ(v[2].max_value, std::optional<std::int32_t>(-7));

    // Anchor entries are not merged by entryID, and an empty anchor list is a valid entry.
    auto anchors = parseText<res_config::SceneAnchorConfig>(
        R"({"anchor_config": [{"entryID": 5, "anchor": []},
             {"entryID": 5, "anchor": [{"ID": 1, "pos": {"x": 10, "y": 20, "z": 30},
                                        "rot": {"x": 0, "y": 0, "z": 0}}]}]})",
        res_config::parseAnchorConfig);
    ASSERT_TRUE(anchors);
    ASSERT_EQ(anchors->anchor_config.size(), 2u);
    EXPECT_TRUE(anchors->anchor_config[0].anchor.empty());
    EXPECT_EQ(anchors->anchor_config[1].anchor[0].pos, (res_config::Vector{10, 20, 30}));
}

// parseElement matches names exactly, with letter case counting: lower-case "imaginary", empty
// text and "None" all give Element::None. parseRarity gives 4 only for the full Type4 text shown,
// while the bare "4" and empty text both give 5.
TEST(TablesTest, AvatarElementAndRarity) {
    struct ElementCase {
        const char* text;
        avatar_config::Element element;
    };
    const ElementCase elements[] = {
        {"Physical", avatar_config::Element::Physical},
        {"Fire", avatar_config::Element::Fire},
        {"Imaginary", avatar_config::Element::Imaginary},
        {"Quantum", avatar_config::Element::Quantum},
        {"imaginary", avatar_config::Element::None},
        {"", avatar_config::Element::None},
        {"None", avatar_config::Element::None},
    };
    for (const auto& c : elements)
        EXPECT_EQ(avatar_config::parseElement(c.text), c.element);
    EXPECT_EQ(avatar_config::parseRarity("CombatPowerAvatarRarityType4"), 4u);
    EXPECT_EQ(avatar_config::parseRarity("CombatPowerAvatarRarityType5"), 5u);
    EXPECT_EQ(avatar_config::parseRarity("4"), 5u);
    EXPECT_EQ(avatar_config::parseRarity(""), 5u);

    // An AvatarID of u32 maximum is accepted. DamageType is given as text and turned into the
    // enum, and Rarity as text turned into a number. A non-numeric or unknown rarity text does not
    // fail the table, whereas a numeric DamageType does, per the wrong-shape cases.
    auto avatars = parseText<avatar_config::AvatarConfig>(
        R"({"avatar_config": [{"AvatarID": 4294967295, "AdventurePlayerID": 1311,
             "DamageType": "Wind", "Rarity": "CombatPowerAvatarRarityType4"}]})",
        avatar_config::parseAvatarConfig);
    ASSERT_TRUE(avatars);
    EXPECT_EQ(avatars->avatar_config[0].avatar_id, 4294967295u);
    EXPECT_EQ(avatars->avatar_config[0].adventure_player_id, 1311u);
    EXPECT_EQ(avatars->avatar_config[0].damage_type, avatar_config::Element::Wind);
    EXPECT_EQ(avatars->avatar_config[0].rarity, 4u);
}

// MonsterList is a list of lists, and inner lists may be empty, as in {1, 2}, {} and {3}. An empty
// outer list is also valid. A flat list of numbers is rejected, per the wrong-shape cases.
TEST(TablesTest, StagesMapsAndQuests) {
    auto stages = parseText<stage_config::StageConfig>(
        R"({"stage_config": [{"Level": 3, "StageID": 4, "MonsterList": [[1, 2], [], [3]]},
                             {"Level": 3, "StageID": 5, "MonsterList": []}]})",
        stage_config::parseStageConfig);
    ASSERT_TRUE(stages);
    EXPECT_EQ(stages->stage_config[0].monster_list,
              (std::vector<std::vector<std::uint32_t>>{{1, 2}, {}, {3}}));
    EXPECT_TRUE(stages->stage_config[1].monster_list.empty());

    // The file key "PlaneID" is read into challenge_plane_id, so the field name and the file key
    // differ here.
    auto planes = parseText<misc_config::MazePlaneConfig>(
        R"({"maze_plane_config": [{"StartFloorID": 1, "PlaneID": 77, "WorldID": 2,
                                    "FloorIDList": [1, 3]}]})",
        misc_config::parseMazePlaneConfig);
    ASSERT_TRUE(planes);
    EXPECT_EQ(planes->maze_plane_config[0].challenge_plane_id, 77u);
    EXPECT_EQ(planes->maze_plane_config[0].floor_id_list, (std::vector<std::uint32_t>{1, 3}));

    auto entrances = parseText<misc_config::MapEntranceConfig>(
        R"({"map_entrance_config": [{"ID": 1, "FloorID": 2, "PlaneID": 77,
             "BeginMainMissionList": [], "FinishMainMissionList": [5],
             "FinishSubMissionList": []}]})",
        misc_config::parseMapEntranceConfig);
    ASSERT_TRUE(entrances);
    EXPECT_EQ(entrances->map_entrance_config[0].plane_id, 77u);
    EXPECT_EQ(entrances->map_entrance_config[0].finish_main_mission_idlist,
              (std::vector<std::uint32_t>{5}));

    // Two records with the same QuestID are both kept, because the table does no merging by id.
    auto quests = parseText<misc_config::QuestConfig>(
        R"({"quest_config": [{"QuestID": 7}, {"QuestID": 7}]})", misc_config::parseQuestConfig);
    ASSERT_TRUE(quests);
    EXPECT_EQ(quests->quest_config.size(), 2u);
}

// The first record omits Floor and MazeGroupID2, which read as nullopt. The second gives Floor 0,
// which stays a present 0, distinct from absent. A null Floor fails, per the wrong-shape cases, so
// this table does not treat null as absent.
TEST(TablesTest, ChallengeOptionalKeys) {
    auto maze = parseText<challenge_config::ChallengeMazeConfig>(
        R"({"challenge_config": [
             {"ID": 1, "GroupID": 2, "MazeBuffID": 3, "MapEntranceID": 4, "MapEntranceID2": 5,
              "MazeGroupID1": 6, "NpcMonsterIDList1": [], "NpcMonsterIDList2": [],
              "EventIDList1": [], "EventIDList2": []},
             {"ID": 1, "GroupID": 2, "Floor": 0, "MazeBuffID": 3, "MapEntranceID": 4,
              "MapEntranceID2": 5, "MazeGroupID1": 6, "MazeGroupID2": 7,
              "NpcMonsterIDList1": [8], "NpcMonsterIDList2": [9],
              "EventIDList1": [10, 11], "EventIDList2": [12]}]})",
        challenge_config::parseChallengeConfig);
    ASSERT_TRUE(maze);
    const auto& a = maze->challenge_config[0];
    EXPECT_EQ(a.floor, std::nullopt);
    EXPECT_EQ(a.maze_group_id2, std::nullopt);
    EXPECT_TRUE(a.event_id_list1.empty());
    const auto& b = maze->challenge_config[1];
    EXPECT_EQ(b.floor, std::optional<std::uint32_t>(0));
    EXPECT_EQ(b.maze_group_id2, std::optional<std::uint32_t>(7));
    EXPECT_EQ(b.event_id_list1, (std::vector<std::uint32_t>{10, 11}));
    EXPECT_EQ(b.map_entrance_id2, 5u);

    // An absent ActivityPanelID reads as nullopt, while a null one fails.
    auto activity = parseText<misc_config::ActivityConfig>(
        R"({"activity_config": [{"ActivityID": 1, "ActivityModuleIDList": []},
                                {"ActivityID": 2, "ActivityPanelID": 3,
                                 "ActivityModuleIDList": [4]}]})",
        misc_config::parseActivityConfig);
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->activity_config[0].panel_id, std::nullopt);
    EXPECT_EQ(activity->activity_config[1].panel_id, std::optional<std::uint32_t>(3));
}

// This table's root is an array, not an object. A record without InteractID is skipped rather than
// failing the load, but a null InteractID fails. States read with null as absent, so both a
// missing and a null state give nullopt, while an empty string is kept as a present "".
TEST(TablesTest, InteractionsKeepAbsentStatesApart) {
    auto r = parseText<misc_config::InteractConfig>(
        R"([{"InteractID": 1, "SrcState": "ChestClosed", "TargetState": "ChestUsed"},
            {"SrcState": "ChestClosed"},
            {"InteractID": 2},
            {"InteractID": 3, "SrcState": null, "TargetState": ""}])",
        misc_config::parseInteractConfig);
    ASSERT_TRUE(r);
    const auto& e = r->interact_config;
    ASSERT_EQ(e.size(), 3u); // the record without an id is left out
    EXPECT_EQ(e[0].interact_id, 1u);
    EXPECT_EQ(e[0].src_state, std::optional<std::string>("ChestClosed"));
    EXPECT_EQ(e[0].target_state, std::optional<std::string>("ChestUsed"));
    EXPECT_EQ(e[1].interact_id, 2u);
    EXPECT_EQ(e[1].src_state, std::nullopt);
    EXPECT_EQ(e[1].target_state, std::nullopt);
    EXPECT_EQ(e[2].src_state, std::nullopt); // null reads as absent
    EXPECT_EQ(e[2].target_state, std::optional<std::string>(""));
}

// An empty root object, a null table and an empty array all give an empty table. Inside a group, a
// null or absent BuffList reads as empty and a name may be the empty string. GroupID is required,
// per the wrong-shape cases.
TEST(TablesTest, BuffNamesMayBeAbsent) {
    const char* empty_files[] = {"{}", R"({"text_map_config": null})",
                                 R"({"text_map_config": []})"};
    for (const char* text : empty_files) {
        auto r = parseText<misc_config::TextMapConfig>(text, misc_config::parseTextMapConfig);
        ASSERT_TRUE(r) << text;
        EXPECT_TRUE(r->text_map_config.empty()) << text;
    }
    auto r = parseText<misc_config::TextMapConfig>(
        R"({"text_map_config": [{"GroupID": 5, "BuffList1": [{"name": "", "id": 1},
                                                            {"name": "b", "id": 2}]},
                                {"GroupID": 6, "BuffList1": null, "BuffList2": [{"name": "c",
                                                                                 "id": 3}]}]})",
        misc_config::parseTextMapConfig);
    ASSERT_TRUE(r);
    const auto& g = r->text_map_config;
    ASSERT_EQ(g.size(), 2u);
    ASSERT_EQ(g[0].buff_list1.size(), 2u);
    EXPECT_EQ(g[0].buff_list1[0].name, "");
    EXPECT_EQ(g[0].buff_list1[1].id, 2u);
    EXPECT_TRUE(g[0].buff_list2.empty());
    EXPECT_TRUE(g[1].buff_list1.empty());
    EXPECT_EQ(g[1].buff_list2[0].name, "c");
    EXPECT_EQ(g[1].group_id, 6u);
}
