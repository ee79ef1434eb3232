/*
 * Tests player-state persistence: how Inventory merges and removes material stacks, the exact text
 * that formatPlayerStateFile writes, and how loadOrCreate and save move a PlayerState and the
 * globals' lineups to and from saves/<uid>.json inside a temporary folder. Each test builds a
 * GameGlobals through globalsFor, whose hand-set defaults seed a new player. loadOrCreate then
 * reads the save, or creates and writes one, and save writes it back. A rejected read is checked
 * for its Error value, its logged line and an unchanged saves folder. Later tests cover size
 * limits, a write that fails part-way, leftover temporary files and the separate lineup file
 * written by saveLineupToConfig.
 */
#include "gameserver/src/data/json_file.hpp"
#include "gameserver/src/state/globals.hpp"
#include "gameserver/src/state/player_state.hpp"
#include "tests/gameserver/data/data_test_util.hpp"
#include "tests/support/ended_process.hpp"
#include "tests/support/temp_folder.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brisvane;
using namespace brisvane::gameserver;
using nlohmann::json;

namespace {

// A server instance over `dir` whose defaults are set by hand.
std::unique_ptr<GameGlobals> globalsFor(const test_support::TempFolder& dir,
                                        std::uint32_t uid = 1) {
    // The instance is rooted at the temporary folder, so every save these tests read or write lies
    // under dir/saves.
    auto g = std::make_unique<GameGlobals>(dir.path());
    // loadOrCreate copies these defaults into a new player when no save exists; the uid here also
    // names the file it looks for.
    auto& p = g->global_misc_defaults.player;
    p.uid = uid;
    p.level = 70;
    p.world_level = 6;
    p.stamina = 240;
    p.mcoin = 1;
    p.hcoin = 2;
    p.scoin = 3;
    // This lineup holds only two ids, and the loaded selected_avatar_id pads it with zeros to
    // {1001, 8001, 0, 0}.
    p.lineup = {1001, 8001};
    p.funmode_lineup = {1224, 1001};
    p.opened_chests = {5, 6};
    // Tid 1 appears twice and tid 2 has a count of 0, so a new player's inventory shows the merge
    // to {1, 105} and tid 2 dropped.
    p.inventory = {{1, 100}, {2, 0}, {1, 5}, {211, 20}};
    p.position = {20101, 20101001, 2010101};
    return g;
}

// The names in the saves folder: a leftover temporary file shows up here.
std::vector<std::string> savesFolder(const test_support::TempFolder& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "saves"))
        names.push_back(e.path().filename().string());
    // directory_iterator yields names in no set order, so the list is sorted before tests compare
    // it with a sorted expected list.
    std::sort(names.begin(), names.end());
    return names;
}

// This save is accepted for uid 1. Its materials repeat tid 1 and carry a zero count, which
// reading turns into the single stack {1, 5}. ReadingRules and RejectedSaves each edit a fresh
// copy of it.
json validSave() {
    return json::parse(R"({
      "uid": 1, "level": 60, "world_level": 5, "stamina": 180,
      "mcoin": 10, "hcoin": 20, "scoin": 30,
      "materials": [{"tid": 1, "count": 2}, {"tid": 1, "count": 3}, {"tid": 7, "count": 0}],
      "selected_lineup": [1304, 1313],
      "funmode_lineup": [8001],
      "opened_chests": [11, 12],
      "position": {"plane_id": 1, "floor_id": 2, "entry_id": 3}
    })");
}

} // namespace

TEST(InventoryTest, AddAndRemove) {
    Inventory inv;
    inv.addMaterial(1, 2);
    // A count of 0 adds no stack: tid 2 never appears in the expected list.
    inv.addMaterial(2, 0);
    inv.addMaterial(1, 3);
    inv.addMaterial(7, 4);
    inv.addMaterial(9, 1);
    // The counts 2 and 3 for tid 1 merge into one stack of 5, and stacks keep the order in which
    // they were first added.
    EXPECT_EQ(inv.materials, (std::vector<MaterialStack>{{1, 5}, {7, 4}, {9, 1}}));

    EXPECT_TRUE(inv.removeMaterial(3, 0));  // nothing asked: success
    EXPECT_FALSE(inv.removeMaterial(3, 1)); // no such stack
    // Asking for 5 when the stack holds 4 fails. The next line shows that neither failed call
    // changed any stack.
    EXPECT_FALSE(inv.removeMaterial(7, 5)); // too few
    EXPECT_EQ(inv.materials, (std::vector<MaterialStack>{{1, 5}, {7, 4}, {9, 1}}));
    EXPECT_TRUE(inv.removeMaterial(7, 1));
    EXPECT_EQ(inv.materials, (std::vector<MaterialStack>{{1, 5}, {7, 3}, {9, 1}}));
    // An emptied first stack of A, B, C leaves C, B.
    EXPECT_TRUE(inv.removeMaterial(1, 5));
    // The list shrinks to two because the last stack moved into the emptied slot, so callers must
    // not rely on stack order after a removal.
    EXPECT_EQ(inv.materials, (std::vector<MaterialStack>{{9, 1}, {7, 3}}));
}

TEST(InventoryTest, CountNeverWrapsAround) {
    Inventory inv;
    // Adding 10 to 4294967290 would wrap to 4 in 32 bits. The stack instead stops at 4294967295,
    // the largest uint32.
    inv.addMaterial(1, 4294967290u);
    inv.addMaterial(1, 10);
    EXPECT_EQ(inv.materials, (std::vector<MaterialStack>{{1, 4294967295u}}));
}

// Pins the output byte for byte: two-space indent, fixed key order, and the two lineups passed in
// apart from the state.
TEST(SaveFileTest, WrittenFormIsExact) {
    PlayerState s;
    s.uid = 1;
    s.level = 70;
    s.world_level = 6;
    s.stamina = 240;
    s.mcoin = 0;
    s.hcoin = 16000;
    // The 32-bit maximum must come out as a plain integer, with no exponent and no fraction.
    s.scoin = 4294967295u;
    s.inventory.addMaterial(1, 100);
    s.inventory.addMaterial(211, 20);
    // An empty list prints as [] on one line, unlike a filled array, which spreads over several
    // lines.
    s.opened_chests = {};
    s.position = {20101, 20101001, 2010101};
    // Zero slots are written as they stand, not dropped, so the selected lineup keeps its four
    // positions.
    std::array<std::uint32_t, 4> selected{1304, 0, 1406, 0};
    std::vector<std::uint32_t> funmode{8001};
    const char* expected = "{\n"
                           "  \"uid\": 1,\n"
                           "  \"level\": 70,\n"
                           "  \"world_level\": 6,\n"
                           "  \"stamina\": 240,\n"
                           "  \"mcoin\": 0,\n"
                           "  \"hcoin\": 16000,\n"
                           "  \"scoin\": 4294967295,\n"
                           "  \"materials\": [\n"
                           "    {\n"
                           "      \"tid\": 1,\n"
                           "      \"count\": 100\n"
                           "    },\n"
                           "    {\n"
                           "      \"tid\": 211,\n"
                           "      \"count\": 20\n"
                           "    }\n"
                           "  ],\n"
                           "  \"selected_lineup\": [\n"
                           "    1304,\n"
                           "    0,\n"
                           "    1406,\n"
                           "    0\n"
                           "  ],\n"
                           "  \"funmode_lineup\": [\n"
                           "    8001\n"
                           "  ],\n"
                           "  \"opened_chests\": [],\n"
                           "  \"position\": {\n"
                           "    \"plane_id\": 20101,\n"
                           "    \"floor_id\": 20101001,\n"
                           "    \"entry_id\": 2010101\n"
                           "  }\n"
                           "}";
    EXPECT_EQ(formatPlayerStateFile(s, selected, funmode), expected);

    // A default-constructed state writes every number as 0 and every list as []. The position
    // object is still present, with three zeros.
    PlayerState empty;
    std::vector<std::uint32_t> none;
    const char* expected_empty = "{\n"
                                 "  \"uid\": 0,\n"
                                 "  \"level\": 0,\n"
                                 "  \"world_level\": 0,\n"
                                 "  \"stamina\": 0,\n"
                                 "  \"mcoin\": 0,\n"
                                 "  \"hcoin\": 0,\n"
                                 "  \"scoin\": 0,\n"
                                 "  \"materials\": [],\n"
                                 "  \"selected_lineup\": [],\n"
                                 "  \"funmode_lineup\": [],\n"
                                 "  \"opened_chests\": [],\n"
                                 "  \"position\": {\n"
                                 "    \"plane_id\": 0,\n"
                                 "    \"floor_id\": 0,\n"
                                 "    \"entry_id\": 0\n"
                                 "  }\n"
                                 "}";
    EXPECT_EQ(formatPlayerStateFile(empty, none, none), expected_empty);
}

TEST(SaveFileTest, NewPlayerIsSavedAtOnceAndReadBack) {
    test_support::TempFolder dir;
    auto g = globalsFor(dir);
    // Setting umask 022 fixes the mode the new file gets, so the 0644 check below does not depend
    // on the runner's mask. The old mask is restored right after.
    mode_t old_mask = ::umask(022);
    // Log output during loadOrCreate is captured so the test can show that a missing save logs
    // nothing.
    datatest::LogCapture capture;
    // No saves/1.json exists yet, so this builds the player from the defaults and writes the file
    // straight away.
    auto state = loadOrCreate(*g);
    ::umask(old_mask);
    ASSERT_TRUE(state) << name(state.error());
    EXPECT_EQ(capture.text(), ""); // no save yet is not an error
    EXPECT_EQ(state->uid, 1u);
    EXPECT_EQ(state->level, 70u);
    // Two entries of one id merge; a count of 0 is dropped.
    EXPECT_EQ(state->inventory.materials, (std::vector<MaterialStack>{{1, 105}, {211, 20}}));
    EXPECT_EQ(state->opened_chests, (std::vector<std::uint32_t>{5, 6}));
    EXPECT_EQ(state->position, (data::misc_defaults::Position{20101, 20101001, 2010101}));
    // The lineups land in the globals, not in the PlayerState. The two-entry default is padded to
    // four slots.
    EXPECT_EQ(g->selected_avatar_id, (std::array<std::uint32_t, 4>{1001, 8001, 0, 0}));
    EXPECT_EQ(g->funmode_avatar_id, (std::vector<std::uint32_t>{1224, 1001}));
    // The file on disk already holds the merged inventory {1, 105} and {211, 20}, so the defaults
    // are normalized before the first write.
    EXPECT_EQ(dir.read("saves/1.json"), "{\n"
                                        "  \"uid\": 1,\n"
                                        "  \"level\": 70,\n"
                                        "  \"world_level\": 6,\n"
                                        "  \"stamina\": 240,\n"
                                        "  \"mcoin\": 1,\n"
                                        "  \"hcoin\": 2,\n"
                                        "  \"scoin\": 3,\n"
                                        "  \"materials\": [\n"
                                        "    {\n"
                                        "      \"tid\": 1,\n"
                                        "      \"count\": 105\n"
                                        "    },\n"
                                        "    {\n"
                                        "      \"tid\": 211,\n"
                                        "      \"count\": 20\n"
                                        "    }\n"
                                        "  ],\n"
                                        "  \"selected_lineup\": [\n"
                                        "    1001,\n"
                                        "    8001,\n"
                                        "    0,\n"
                                        "    0\n"
                                        "  ],\n"
                                        "  \"funmode_lineup\": [\n"
                                        "    1224,\n"
                                        "    1001\n"
                                        "  ],\n"
                                        "  \"opened_chests\": [\n"
                                        "    5,\n"
                                        "    6\n"
                                        "  ],\n"
                                        "  \"position\": {\n"
                                        "    \"plane_id\": 20101,\n"
                                        "    \"floor_id\": 20101001,\n"
                                        "    \"entry_id\": 2010101\n"
                                        "  }\n"
                                        "}");
    // Only 1.json is present, so the write left no temporary file behind.
    EXPECT_EQ(savesFolder(dir), std::vector<std::string>{"1.json"});
    // The usual permissions of a new file, as the old in-place writer gave.
    EXPECT_EQ(std::filesystem::status(dir.path() / "saves" / "1.json").permissions(),
              std::filesystem::perms(0644));

    // Progress survives the next login: it reads what the last save wrote.
    state->inventory.addMaterial(2, 7);
    state->level = 71;
    // save takes both lineups from the globals, so these changes must come back after the next
    // login.
    g->selected_avatar_id = {1304, 1313, 1406, 1004};
    g->funmode_avatar_id = {8002};
    // This writes the state and g's two lineups together into saves/1.json.
    ASSERT_TRUE(save(*state, *g));

    // A new GameGlobals over the same folder carries nothing over in memory, so everything checked
    // below comes from the file.
    auto g2 = globalsFor(dir);
    auto again = loadOrCreate(*g2);
    ASSERT_TRUE(again) << name(again.error());
    EXPECT_EQ(again->level, 71u);
    // The new stack {2, 7} follows the existing stacks and reads back in the same order.
    EXPECT_EQ(again->inventory.materials, state->inventory.materials);
    EXPECT_EQ(again->opened_chests, state->opened_chests);
    EXPECT_EQ(again->position, state->position);
    EXPECT_EQ(g2->selected_avatar_id, (std::array<std::uint32_t, 4>{1304, 1313, 1406, 1004}));
    EXPECT_EQ(g2->funmode_avatar_id, (std::vector<std::uint32_t>{8002}));
}

TEST(SaveFileTest, LoginReadsTheSaveOfTheDefaultsUid) {
    test_support::TempFolder dir;
    // uid 42 from the defaults decides the file name: saves/42.json, not 1.json.
    auto g = globalsFor(dir, 42);
    auto state = loadOrCreate(*g);
    ASSERT_TRUE(state);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "saves" / "42.json"));
    state->level = 80;
    ASSERT_TRUE(save(*state, *g));

    // The second login with the same uid must find 42.json and read it instead of creating a
    // player.
    auto g2 = globalsFor(dir, 42);
    auto again = loadOrCreate(*g2);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->level, 80u); // not a fresh player over the saved progress
}

TEST(SaveFileTest, ReadingRules) {
    // Each case edits a copy of validSave, writes it as compact JSON, loads it, then checks the
    // state and the globals.
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::function<void(const PlayerState&, const GameGlobals&)> check;
    };
    // This sentinel lineup is set before each load so that a case can tell a lineup left alone
    // from one that was overwritten.
    const std::array<std::uint32_t, 4> before{9, 9, 9, 9};
    const Case cases[] = {
        {"as written", [](json&) {},
         [](const PlayerState& s, const GameGlobals& g) {
             EXPECT_EQ(s.level, 60u);
             EXPECT_EQ(s.scoin, 30u);
             // The counts 2 and 3 for tid 1 are merged, and tid 7 with a count of 0 is dropped.
             EXPECT_EQ(s.inventory.materials, (std::vector<MaterialStack>{{1, 5}}));
             EXPECT_EQ(s.opened_chests, (std::vector<std::uint32_t>{11, 12}));
             EXPECT_EQ(s.position, (data::misc_defaults::Position{1, 2, 3}));
             // Two saved ids are padded with zeros to four slots.
             EXPECT_EQ(g.selected_avatar_id, (std::array<std::uint32_t, 4>{1304, 1313, 0, 0}));
             EXPECT_EQ(g.funmode_avatar_id, (std::vector<std::uint32_t>{8001}));
         }},
        {"six ids keep the first four", [](json& j) { j["selected_lineup"] = {1, 2, 3, 4, 5, 6}; },
         [](const PlayerState&, const GameGlobals& g) {
             // Ids past the fourth are dropped without an error.
             EXPECT_EQ(g.selected_avatar_id, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
         }},
        {"empty lineup clears all four", [](json& j) { j["selected_lineup"] = json::array(); },
         [](const PlayerState&, const GameGlobals& g) {
             EXPECT_EQ(g.selected_avatar_id, (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
         }},
        {"absent and null lists leave the lineups",
         [](json& j) {
             // An absent selected_lineup and a null funmode_lineup both leave the globals as they
             // were. An absent opened_chests reads as an empty list.
             j.erase("selected_lineup");
             j["funmode_lineup"] = nullptr;
             j.erase("opened_chests");
         },
         [&before](const PlayerState& s, const GameGlobals& g) {
             EXPECT_EQ(g.selected_avatar_id, before);
             EXPECT_EQ(g.funmode_avatar_id, (std::vector<std::uint32_t>{77}));
             EXPECT_TRUE(s.opened_chests.empty());
         }},
        {"no position: the defaults' position", [](json& j) { j.erase("position"); },
         [](const PlayerState& s, const GameGlobals&) {
             // With position erased, the state takes the position set in globalsFor.
             EXPECT_EQ(s.position, (data::misc_defaults::Position{20101, 20101001, 2010101}));
         }},
        {"null position: the defaults' position", [](json& j) { j["position"] = nullptr; },
         [](const PlayerState& s, const GameGlobals&) {
             EXPECT_EQ(s.position, (data::misc_defaults::Position{20101, 20101001, 2010101}));
         }},
        {"whole numbers as text or with a zero fraction",
         [](json& j) {
             // A number may be decimal text or a float with no fraction. Text up to 4294967295
             // still fits, as the count below shows.
             j["level"] = "61";
             j["stamina"] = 181.0;
             j["materials"][0]["count"] = "4294967295";
         },
         [](const PlayerState& s, const GameGlobals&) {
             EXPECT_EQ(s.level, 61u);
             EXPECT_EQ(s.stamina, 181u);
             EXPECT_EQ(s.inventory.materials[0], (MaterialStack{1, 4294967295u}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder dir;
        auto g = globalsFor(dir);
        // These are set after globalsFor, so the sentinel values, not the defaults, are what a
        // case sees left unchanged.
        g->selected_avatar_id = before;
        g->funmode_avatar_id = {77};
        json j = validSave();
        c.change(j);
        // dump() writes compact JSON, unlike save's indented form, so the file check at the end of
        // the loop would catch any rewrite.
        dir.write("saves/1.json", j.dump());
        auto state = loadOrCreate(*g);
        ASSERT_TRUE(state) << name(state.error());
        c.check(*state, *g);
        EXPECT_EQ(dir.read("saves/1.json"), j.dump()); // reading saves nothing
    }
}

TEST(SaveFileTest, RejectedSaves) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        Error error;
        std::string logged; // after "error: saves/1.json: "
    };
    // Every number error logs this same text whatever the cause. Only the Error value tells
    // overflow, wrong type and bad text apart.
    auto notWhole = [](const char* key) {
        return fmt::format(R"(key "{}": expected a whole number from 0 to 4294967295)", key);
    };
    const Case cases[] = {
        {"unknown key", [](json& j) { j["nickname"] = "x"; }, Error::UnknownField,
         R"(key "nickname": not a known key)"},
        {"unknown key in a material", [](json& j) { j["materials"][0]["kind"] = 1; },
         Error::UnknownField, R"(key "kind" in materials[0]: not a known key)"},
        {"unknown key in the position", [](json& j) { j["position"]["x"] = 1; },
         Error::UnknownField, R"(key "x" in position: not a known key)"},
        {"no materials", [](json& j) { j.erase("materials"); }, Error::MissingField,
         R"(key "materials": missing)"},
        {"no uid", [](json& j) { j.erase("uid"); }, Error::MissingField, R"(key "uid": missing)"},
        {"material without count", [](json& j) { j["materials"][0].erase("count"); },
         Error::MissingField, R"(key "count" in materials[0]: missing)"},
        {"position without entry_id", [](json& j) { j["position"].erase("entry_id"); },
         Error::MissingField, R"(key "entry_id" in position: missing)"},
        {"negative level", [](json& j) { j["level"] = -1; }, Error::Overflow, notWhole("level")},
        {"uid past 32 bits", [](json& j) { j["uid"] = 4294967296ull; }, Error::Overflow,
         notWhole("uid")},
        {"text past 32 bits", [](json& j) { j["hcoin"] = "4294967296"; }, Error::Overflow,
         notWhole("hcoin")},
        {"fraction", [](json& j) { j["mcoin"] = 1.5; }, Error::InvalidFormat, notWhole("mcoin")},
        {"bool", [](json& j) { j["stamina"] = true; }, Error::InvalidFormat, notWhole("stamina")},
        {"null required number", [](json& j) { j["stamina"] = nullptr; }, Error::InvalidFormat,
         notWhole("stamina")},
        {"text that is no number", [](json& j) { j["scoin"] = "lots"; }, Error::InvalidCharacter,
         notWhole("scoin")},
        {"materials as object", [](json& j) { j["materials"] = json::object(); },
         Error::InvalidFormat, R"(key "materials": expected an array)"},
        {"lineup of texts", [](json& j) { j["selected_lineup"] = {"a"}; }, Error::InvalidCharacter,
         notWhole("selected_lineup")},
        {"root is an array", [](json& j) { j = json::array(); }, Error::InvalidFormat,
         R"~(key "(root)": expected an object)~"},
        // Every later save would go to saves/2.json and the progress be lost.
        {"uid not the file's number", [](json& j) { j["uid"] = 2; }, Error::InvalidFormat,
         R"(key "uid": holds 2, not the file's number 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder dir;
        auto g = globalsFor(dir);
        json j = validSave();
        c.change(j);
        dir.write("saves/1.json", j.dump());
        datatest::LogCapture capture;
        auto state = loadOrCreate(*g);
        // A rejected save gives an error instead of a fresh player, so a bad file is never
        // replaced by defaults.
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error(), c.error) << name(state.error());
        EXPECT_EQ(capture.text(), "error: saves/1.json: " + c.logged + "\n");
        EXPECT_EQ(dir.read("saves/1.json"), j.dump());                   // left as it was
        EXPECT_EQ(savesFolder(dir), std::vector<std::string>{"1.json"}); // nothing written
    }

    // These texts fail JSON parsing itself, before any key is checked.
    const struct {
        const char* text;
        Error error;
    } raw[] = {
        {R"({"uid": 1, "uid": 2, "level": 1})", Error::DuplicateField},
        {R"({"uid": 1,)", Error::UnexpectedEndOfInput},
        {"", Error::UnexpectedEndOfInput},
        {"{} {}", Error::SyntaxError},
    };
    for (const auto& c : raw) {
        test_support::TempFolder dir;
        auto g = globalsFor(dir);
        dir.write("saves/1.json", c.text);
        datatest::LogCapture capture;
        auto state = loadOrCreate(*g);
        ASSERT_FALSE(state) << c.text;
        EXPECT_EQ(state.error(), c.error) << c.text;
        // A parse error logs only the name of its Error, with no key named.
        EXPECT_EQ(capture.text(), "error: saves/1.json: " + std::string(name(c.error)) + "\n");
    }
}

TEST(SaveFileTest, LargeSavesReadBack) {
    test_support::TempFolder dir;
    auto g = globalsFor(dir);
    PlayerState s;
    s.uid = 1;
    for (std::uint32_t i = 0; i < 2000; ++i)
        s.inventory.addMaterial(100000 + i, 4000000000u);
    for (std::uint32_t i = 0; i < 2000; ++i)
        s.opened_chests.push_back(4000000000u + i);
    ASSERT_TRUE(save(s, *g));
    // 4096 * 16 is 65536 bytes, so the read-back below covers a file larger than 64 KiB.
    ASSERT_GT(std::filesystem::file_size(dir.path() / "saves" / "1.json"), 4096u * 16);

    auto g2 = globalsFor(dir);
    auto back = loadOrCreate(*g2);
    ASSERT_TRUE(back) << name(back.error());
    EXPECT_EQ(back->inventory.materials, s.inventory.materials);
    EXPECT_EQ(back->opened_chests, s.opened_chests);

    // A state too large for the reader is not written: the last readable save
    // stays.
    const std::string readable = dir.read("saves/1.json");
    // 70000 more chests push the text past what the reader accepts. save then refuses with
    // FileTooBig and leaves the file untouched.
    for (std::uint32_t i = 0; i < 70000; ++i)
        s.opened_chests.push_back(4000000000u + i);
    auto too_big = save(s, *g);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), Error::FileTooBig);
    EXPECT_EQ(dir.read("saves/1.json"), readable);

    // A file past the reader's limit is refused rather than read in part.
    dir.write("saves/1.json", validSave().dump() + std::string(kMaxSaveFileSize, ' '));
    datatest::LogCapture capture;
    auto too_long = loadOrCreate(*g2);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), Error::StreamTooLong);
    EXPECT_EQ(capture.text(), "error: saves/1.json: StreamTooLong\n");
}

TEST(SaveFileTest, SaveFolderProblems) {
    test_support::TempFolder dir;
    auto g = globalsFor(dir);
    // A plain file where the saves folder belongs makes save fail with NotDir.
    dir.write("saves", "a file where the folder belongs");
    PlayerState s;
    s.uid = 1;
    auto r = save(s, *g);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::NotDir);
    // Login fails too, instead of creating a player somewhere else.
    auto login = loadOrCreate(*g);
    ASSERT_FALSE(login);
}

// A write that fails half-way (here: the file size limit, as a full disk
// would) leaves the previous save whole and no temporary file behind.
TEST(SaveFileTest, FailedWriteKeepsTheOldSave) {
    test_support::TempFolder dir;
    auto g = globalsFor(dir);
    auto state = loadOrCreate(*g);
    ASSERT_TRUE(state);
    const std::string old_text = dir.read("saves/1.json");
    // The old save already exceeds 200 bytes, so the limit set below is too small for any new
    // save.
    ASSERT_GT(old_text.size(), 200u);

    // 100 extra stacks make the new text longer than the old one.
    for (std::uint32_t i = 0; i < 100; ++i)
        state->inventory.addMaterial(5000 + i, 1);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it turns
    // the oversized write into an error return.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Lowering only the soft limit lets the old limit be restored afterwards.
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = save(*state, *g);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The limit and the handler are restored before any assertion can end the test early.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    // A write cut short by the size limit is reported as FileTooBig.
    EXPECT_EQ(r.error(), Error::FileTooBig);
    EXPECT_EQ(dir.read("saves/1.json"), old_text);
    // The partly written temporary file was removed, so only 1.json remains.
    EXPECT_EQ(savesFolder(dir), std::vector<std::string>{"1.json"});
}

// A save killed between writing its temporary file and renaming it leaves
// that file behind; the next save of the uid clears such leftovers, so only
// saves live in saves/. A temporary of a process still running may be a
// write under way and stays, as does every name that is no temporary of
// this uid's files.
TEST(SaveFileTest, LeftoversOfKilledSavesGoBeforeTheNextSave) {
    // A process id known to have ended, so temporaries that carry it count as leftovers.
    const pid_t dead = brisvane::test_support::endedProcessId();
    ASSERT_GT(dead, 0);
    // The parent process stays alive for the whole test and stands for a save that may still be
    // under way.
    const pid_t running = ::getppid();
    const pid_t self = ::getpid();

    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {fmt::format("1.json.tmp-{}-0", dead), false},
        {fmt::format("1.json.tmp-{}-17", dead), false},
        // This process's own: its saves run one at a time, so none is in use.
        {fmt::format("1.json.tmp-{}-3", self), false},
        {fmt::format("1_lineup.json.tmp-{}-2", dead), false},
        {fmt::format("1.json.tmp-{}-0", running), true},
        {fmt::format("2.json.tmp-{}-0", dead), true},
        {fmt::format("11.json.tmp-{}-0", dead), true},
        {fmt::format("1.json.tmp-{}", dead), true},
        {fmt::format("1.json.tmp-{}-x", dead), true},
        {fmt::format("1.json.tmp-{}-1.bak", dead), true},
        // No process id: 0 and negative numbers name process groups.
        {"1.json.tmp-0-0", true},
        {"1.json.tmp--2147483647-0", true},
        {"1.json.tmp-99999999999999999999-0", true},
        {"notes.txt", true},
    };
    test_support::TempFolder dir;
    auto g = globalsFor(dir);
    // The two calls below create 1.json and 1_lineup.json, and the kept leftovers stay beside
    // them.
    std::vector<std::string> expected{"1.json", "1_lineup.json"};
    for (const auto& c : cases) {
        dir.write("saves/" + c.name, "left over");
        if (c.kept) expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());

    PlayerState s;
    s.uid = 1;
    // This writes the uid's save; leftovers of dead processes and of this one are expected to be
    // gone once both calls return.
    ASSERT_TRUE(save(s, *g));
    ASSERT_TRUE(saveLineupToConfig(s, *g));
    // Every name marked false above is gone, and every other name is still present.
    EXPECT_EQ(savesFolder(dir), expected);
}

TEST(LineupFileTest, ExactBytes) {
    // The line is compact JSON ending in a newline, with a space after each colon and comma.
    EXPECT_EQ(formatLineupLine(1, std::array<std::uint32_t, 4>{1304, 1313, 1406, 1004}),
              "{\"uid\": 1, \"lineup\": [1304, 1313, 1406, 1004]}\n");
    // A uid at the 32-bit maximum with an empty lineup still gives the same layout.
    EXPECT_EQ(formatLineupLine(4294967295u, std::vector<std::uint32_t>{}),
              "{\"uid\": 4294967295, \"lineup\": []}\n");

    test_support::TempFolder dir;
    auto g = globalsFor(dir);
    PlayerState s;
    s.uid = 1;
    ASSERT_TRUE(saveLineupToConfig(s, *g)); // fun mode off: the four slots
    std::string text = dir.read("saves/1_lineup.json");
    // No login has run, so selected_avatar_id still holds the GameGlobals starting value written
    // here.
    EXPECT_EQ(text, "{\"uid\": 1, \"lineup\": [1304, 1313, 1406, 1004]}\n");
    // The line is 47 bytes: 46 characters and the newline.
    EXPECT_EQ(text.size(), 47u);
    EXPECT_EQ(text.find("1304"), 22u); // the 23rd byte

    // Zero slots are written in place, as in the save file.
    g->selected_avatar_id = {1001, 0, 0, 8001};
    ASSERT_TRUE(saveLineupToConfig(s, *g));
    EXPECT_EQ(dir.read("saves/1_lineup.json"), "{\"uid\": 1, \"lineup\": [1001, 0, 0, 8001]}\n");

    // With fun mode on, the fun-mode list is written instead and keeps its full length, here five
    // ids.
    g->fun_mode_state.setFunMode(true);
    g->funmode_avatar_id = {8001, 1001, 1224, 1003, 1004};
    ASSERT_TRUE(saveLineupToConfig(s, *g));
    EXPECT_EQ(dir.read("saves/1_lineup.json"),
              "{\"uid\": 1, \"lineup\": [8001, 1001, 1224, 1003, 1004]}\n");
}
