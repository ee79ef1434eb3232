/*
 * Checks the loading of misc.json into MiscDefaults: the player section with its lists, numbers
 * and position, plus the top-level gender and path words of the main character. Errors come back
 * as a Result error and are also logged once as "error: misc.json: " plus either the bare error
 * name, for file and syntax failures, or the key, its path and the expected form, for shape
 * failures. Each shape case starts from one valid document and changes one thing, so each error is
 * tied to that change. parseGender and parsePath are also called directly on JSON objects.
 */
#include "gameserver/src/data/json_file.hpp"
#include "gameserver/src/data/misc_defaults.hpp"
#include "tests/gameserver/data/data_test_util.hpp"
#include "tests/support/temp_folder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace brisvane;
using namespace brisvane::gameserver::data::misc_defaults;
using nlohmann::json;

namespace {

// Complete valid document with every required player field; scoin holds the 32-bit maximum to show
// that the upper bound is accepted.
json validMisc() {
    return json::parse(R"({
      "player": {
        "lineup": [1001, 8001], "funmode_lineup": [1224], "opened_chests": [7],
        "inventory": [{"id": 1, "count": 5}, {"id": 1, "count": 7}],
        "skins": [1100101], "player_outfits": [],
        "uid": 9, "level": 70, "world_level": 6, "stamina": 240,
        "mcoin": 1, "hcoin": 2, "scoin": 4294967295,
        "position": {"plane_id": 20101, "floor_id": 20101001, "entry_id": 2010101}
      },
      "mc_gender": "Male", "mc_path": "Knight"
    })");
}

// Writes the text to a temporary misc.json and loads it; the result holds the parsed data, so the
// folder can be removed when this returns.
Result<MiscDefaults> loadText(const std::string& text) {
    test_support::TempFolder dir;
    dir.write("misc.json", text);
    return loadFromFile(dir.path() / "misc.json");
}

} // namespace

TEST(MiscDefaultsTest, SampleFileOfTheRepository) {
    // The repository's sample file; the expected values follow its contents.
    auto d = loadFromFile(std::filesystem::path(BRISVANE_SOURCE_DIR) / "misc.json");
    ASSERT_TRUE(d) << name(d.error());
    const Player& p = d->player;
    EXPECT_EQ(p.uid, 1u);
    EXPECT_EQ(p.level, 70u);
    EXPECT_EQ(p.world_level, 6u);
    EXPECT_EQ(p.stamina, 240u);
    EXPECT_EQ(p.hcoin, 16000u);
    EXPECT_EQ(p.scoin, 100000u);
    EXPECT_EQ(p.lineup, (std::vector<std::uint32_t>{1001, 1304, 1313, 8001}));
    EXPECT_EQ(p.funmode_lineup, (std::vector<std::uint32_t>{8001, 1001, 1105, 1106}));
    EXPECT_TRUE(p.opened_chests.empty());
    EXPECT_EQ(p.inventory, (std::vector<Material>{{1, 100}, {2, 50000}, {211, 20}, {212, 10}}));
    EXPECT_EQ(p.skins, (std::vector<std::uint32_t>{1100101, 1131001, 1141501}));
    EXPECT_TRUE(p.player_outfits.empty());
    EXPECT_EQ(p.position, (gameserver::data::misc_defaults::Position{20101, 20101001, 2010101}));
    EXPECT_EQ(d->mc_gender, Gender::female);
    EXPECT_EQ(d->mc_path, Path::warrior);
}

TEST(MiscDefaultsTest, ReadsEveryFieldInOrder) {
    // Goes through dump and a real file, so the file reading path is what gets tested.
    auto d = loadText(validMisc().dump());
    ASSERT_TRUE(d) << name(d.error());
    const Player& p = d->player;
    EXPECT_EQ(p.lineup, (std::vector<std::uint32_t>{1001, 8001}));
    EXPECT_EQ(p.funmode_lineup, (std::vector<std::uint32_t>{1224}));
    EXPECT_EQ(p.opened_chests, (std::vector<std::uint32_t>{7}));
    // Two entries of one id stay two entries: the defaults are taken as written.
    EXPECT_EQ(p.inventory, (std::vector<Material>{{1, 5}, {1, 7}}));
    EXPECT_EQ(p.skins, (std::vector<std::uint32_t>{1100101}));
    EXPECT_EQ(p.uid, 9u);
    EXPECT_EQ(p.mcoin, 1u);
    EXPECT_EQ(p.hcoin, 2u);
    EXPECT_EQ(p.scoin, 4294967295u);
    // "Male" and "Knight" are written with capitals in the document and still match, so the words
    // are compared without regard to case.
    EXPECT_EQ(d->mc_gender, Gender::male);
    EXPECT_EQ(d->mc_path, Path::knight);
}

TEST(MiscDefaultsTest, RejectsFilesOfTheWrongShape) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        Error error;
        const char* logged; // after "error: misc.json: "
    };
    // Each case has a trace name, a change to the valid document, the expected error and the
    // logged message after the prefix; paths such as player.inventory[1] name the nesting, and
    // "(root)" and "(record)" name the whole document and an array element.
    const Case cases[] = {
        {"no player", [](json& j) { j.erase("player"); }, Error::MissingPlayerSection,
         R"(key "player": missing)"},
        {"player only inside another object",
         [](json& j) {
             // Only a top-level "player" is read, so moving it into another object counts as
             // missing.
             j["wrapper"] = {{"player", j["player"]}};
             j.erase("player");
         },
         Error::MissingPlayerSection, R"(key "player": missing)"},
        {"root is an array", [](json& j) { j = json::array({j}); }, Error::InvalidFormat,
         R"~(key "(root)": expected an object)~"},
        {"player is an array", [](json& j) { j["player"] = json::array(); }, Error::InvalidFormat,
         R"(key "player": expected an object)"},
        {"missing stamina", [](json& j) { j["player"].erase("stamina"); }, Error::MissingField,
         R"(key "stamina" in player: missing)"},
        {"missing skins", [](json& j) { j["player"].erase("skins"); }, Error::MissingField,
         R"(key "skins" in player: missing)"},
        {"missing position", [](json& j) { j["player"].erase("position"); }, Error::MissingField,
         R"(key "position" in player: missing)"},
        {"missing entry_id", [](json& j) { j["player"]["position"].erase("entry_id"); },
         Error::MissingField, R"(key "entry_id" in player.position: missing)"},
        {"material without count", [](json& j) { j["player"]["inventory"][1].erase("count"); },
         Error::MissingField, R"(key "count" in player.inventory[1]: missing)"},
        {"level as text", [](json& j) { j["player"]["level"] = "70"; }, Error::InvalidFormat,
         R"(key "level" in player: expected an integer from 0 to 4294967295)"},
        {"level with a fraction", [](json& j) { j["player"]["level"] = 70.5; },
         Error::InvalidFormat,
         R"(key "level" in player: expected an integer from 0 to 4294967295)"},
        {"lineup as object", [](json& j) { j["player"]["lineup"] = json::object(); },
         Error::InvalidFormat, R"(key "lineup" in player: expected an array)"},
        {"null in a list", [](json& j) { j["player"]["skins"].push_back(nullptr); },
         Error::InvalidFormat,
         R"(key "skins" in player: expected an integer from 0 to 4294967295)"},
        {"inventory element not an object", [](json& j) { j["player"]["inventory"][0] = 1; },
         Error::InvalidFormat, R"~(key "(record)" in player.inventory[0]: expected an object)~"},
        // Out of range is a wrong form like any other, as in the resource tables.
        {"negative uid", [](json& j) { j["player"]["uid"] = -1; }, Error::InvalidFormat,
         R"(key "uid" in player: expected an integer from 0 to 4294967295)"},
        {"uid past 32 bits", [](json& j) { j["player"]["uid"] = 4294967296ull; },
         Error::InvalidFormat, R"(key "uid" in player: expected an integer from 0 to 4294967295)"},
        {"negative chest id", [](json& j) { j["player"]["opened_chests"][0] = -7; },
         Error::InvalidFormat,
         R"(key "opened_chests" in player: expected an integer from 0 to 4294967295)"},
        {"huge count", [](json& j) { j["player"]["inventory"][0]["count"] = 1e30; },
         Error::InvalidFormat,
         R"(key "count" in player.inventory[0]: expected an integer from 0 to 4294967295)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh copy of the valid document each time, so one case's change does not leak into the
        // next.
        json j = validMisc();
        c.change(j);
        // The capture covers only the load, so exactly one logged line is expected.
        datatest::LogCapture capture;
        auto d = loadText(j.dump());
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error(), c.error) << name(d.error());
        EXPECT_EQ(capture.text(), std::string("error: misc.json: ") + c.logged + "\n");
    }
}

TEST(MiscDefaultsTest, FileAndSyntaxErrors) {
    test_support::TempFolder dir;
    {
        datatest::LogCapture capture;
        // A missing file logs just the error name, with no key.
        auto missing = loadFromFile(dir.path() / "misc.json");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), Error::FileNotFound);
        EXPECT_EQ(capture.text(), "error: misc.json: FileNotFound\n");
    }

    struct Case {
        const char* text;
        Error error;
    };
    // Syntax errors and duplicate keys are found before the shape is checked: the last case fails
    // on the repeated "mc_path" although its empty "player" would otherwise fail for missing
    // fields. Duplicates count at any depth, including inside position, and text after the closing
    // brace is a SyntaxError.
    const Case cases[] = {
        {"", Error::UnexpectedEndOfInput},
        {R"({"player": {"uid": 1)", Error::UnexpectedEndOfInput},
        {R"({"player": {}} trailing)", Error::SyntaxError},
        {R"({"player": {"uid": 1, "uid": 2}})", Error::DuplicateField},
        {R"({"player": {"position": {"plane_id": 1, "plane_id": 1}}})", Error::DuplicateField},
        {R"({"mc_path": "knight", "mc_path": "shaman", "player": {}})", Error::DuplicateField},
    };
    for (const auto& c : cases) {
        datatest::LogCapture capture;
        auto d = loadText(c.text);
        ASSERT_FALSE(d) << c.text;
        EXPECT_EQ(d.error(), c.error) << c.text << ": " << name(d.error());
        // For these errors the log holds only the error name, with no key path.
        EXPECT_EQ(capture.text(), "error: misc.json: " + std::string(name(c.error)) + "\n");
    }
}

TEST(MiscDefaultsTest, UnknownKeysAndEmptyListsAreFine) {
    // Unknown keys at the root, in player and in position are ignored, and empty lineup and
    // inventory arrays load as empty lists.
    json j = validMisc();
    j["extra"] = {{"anything", 1}};
    j["player"]["note"] = "ignored";
    j["player"]["position"]["x"] = -5;
    j["player"]["inventory"] = json::array();
    j["player"]["lineup"] = json::array();
    auto d = loadText(j.dump());
    ASSERT_TRUE(d) << name(d.error());
    EXPECT_TRUE(d->player.inventory.empty());
    EXPECT_TRUE(d->player.lineup.empty());
}

TEST(MiscDefaultsTest, GenderAndPathWords) {
    struct Case {
        json value; // null: the key is left out
        Gender gender;
        Path path;
    };
    // Each value is tried as "mc_gender" for the gender column and as
    // "mc_path" for the path column.
    const Case cases[] = {
        {"male", Gender::male, Path::memory},       {"MALE", Gender::male, Path::memory},
        {"mAlE", Gender::male, Path::memory},       {"female", Gender::female, Path::memory},
        {" male", Gender::female, Path::memory},    {"m", Gender::female, Path::memory},
        {1, Gender::female, Path::memory},          {nullptr, Gender::female, Path::memory},
        {"Knight", Gender::female, Path::knight},   {"SHAMAN", Gender::female, Path::shaman},
        {"warrior", Gender::female, Path::warrior}, {"warrior ", Gender::female, Path::memory},
        {"memory", Gender::female, Path::memory},   {"knights", Gender::female, Path::memory},
    };
    // Matching ignores case but not spaces or extra letters: " male", "m", "warrior " and
    // "knights" fall back to the defaults female and memory, as do a number and a missing key.
    for (const auto& c : cases) {
        // A root with an empty player object is enough, because both functions read only the two
        // top-level keys.
        json root = {{"player", json::object()}};
        // A null case value leaves both keys out, to test the defaults.
        if (!c.value.is_null()) root["mc_gender"] = c.value;
        if (!c.value.is_null()) root["mc_path"] = c.value;
        EXPECT_EQ(parseGender(root), c.gender) << c.value.dump();
        EXPECT_EQ(parsePath(root), c.path) << c.value.dump();
    }
    // Inside "player" they are not read.
    json nested = {{"player", {{"mc_gender", "male"}, {"mc_path", "knight"}}}};
    EXPECT_EQ(parseGender(nested), Gender::female);
    EXPECT_EQ(parsePath(nested), Path::memory);
}
