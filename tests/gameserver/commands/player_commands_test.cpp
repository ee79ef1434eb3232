/*
 * Runs the player commands /funmode, /give, /level and /info on a DirectSession. It checks the
 * reply lines, the state kept in the session and its globals, and the save file that each change
 * writes. Some commands need a logged-in player, so tests call login first, and /level and /info
 * are also tried before login. The saved helper rereads saves/1.json, so persistence is checked
 * and not only memory.
 */
#include "gameserver/src/commands/command.hpp"
#include "protocol/player_sync.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/command_run.hpp"
#include "tests/support/direct_session.hpp"
#include "tests/support/json_file.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Lines = std::vector<std::string>;

nlohmann::json saved(DirectSession& s) {
    return test_support::readJsonFile(s.folder.path() / "saves" / "1.json");
}

TEST(PlayerCommandsTest, FunMode) {
    DirectSession s;
    s.login();
    auto& fun = s.globals->fun_mode_state;
    // Subcommands here are case-sensitive: ON is unknown and leaves fun mode off.
    EXPECT_EQ(commandLines(s, "/funmode"), Lines{"Usage: /funmode <on|off|hp>\n"});
    EXPECT_EQ(commandLines(s, "/funmode ON"), Lines{"Unknown funmode subcommand\n"});
    EXPECT_FALSE(fun.on_funmode);

    // The configured avatars with the companion and the main character once
    // each, by their current ids (a female warrior and the companion 1224).
    EXPECT_EQ(commandLines(s, "/funmode on and more"), Lines{"Fun mode ON\n"});
    EXPECT_TRUE(fun.on_funmode);
    // The lineup is written to the save as well as kept in globals, and turning fun mode off keeps
    // it.
    const std::vector<std::uint32_t> lineup{1304, 1313, 1406, 1004, 8002, 1224};
    EXPECT_EQ(s.globals->funmode_avatar_id, lineup);
    EXPECT_EQ(saved(s)["funmode_lineup"].get<std::vector<std::uint32_t>>(), lineup);

    EXPECT_EQ(commandLines(s, "/funmode off"), Lines{"Fun mode OFF\n"});
    EXPECT_FALSE(fun.on_funmode);
    EXPECT_EQ(s.globals->funmode_avatar_id, lineup);

    const std::string reminder = "Remember to set it back to 0 to use actual HP value\n";
    const std::string range = "Error: HP out of range (0 - 2147483647)\n";
    const std::string usage = "Usage: /funmode hp <max|number>\n";
    struct Case {
        const char* line;
        Lines replies;
        std::uint32_t hp;
    };
    // The rows run in order and share max_hp, so once 5000 is set every refused row must leave
    // 5000. Numbers above 2147483647 that still parse get the range error, while one too long to
    // parse at all gets the usage line.
    const Case cases[] = {
        {"/funmode hp max", {"Set HP = MAX (2,147,483,647)\n", reminder}, 2147483647},
        {"/funmode hp 0", {"Set HP = 0\n", reminder}, 0},
        {"/funmode hp 2147483647", {"Set HP = 2147483647\n", reminder}, 2147483647},
        {"/funmode hp 5000", {"Set HP = 5000\n", reminder}, 5000},
        {"/funmode hp -1", {range}, 5000},
        {"/funmode hp 2147483648", {range}, 5000},
        {"/funmode hp", {usage}, 5000},
        {"/funmode hp lots", {usage}, 5000},
        {"/funmode hp 99999999999999999999", {usage}, 5000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commandLines(s, c.line), c.replies) << c.line;
        EXPECT_EQ(fun.max_hp, c.hp) << c.line;
    }
    // Setting HP never turns fun mode back on.
    EXPECT_FALSE(fun.on_funmode);
}

TEST(PlayerCommandsTest, Give) {
    DirectSession s;
    const std::string usage = "Usage: /give <itemId> <count>";
    // A missing, non-numeric, negative or overflowing count all give the same usage line.
    for (auto line : {"/give", "/give 1", "/give one 2", "/give 1 -5", "/give 1 4294967296"})
        EXPECT_EQ(commandLines(s, line), Lines{usage}) << line;
    EXPECT_EQ(commandLines(s, "/give 999999 1"),
              Lines{"Unknown item ID: 999999 (check items.json)"});

    // Blanks and tabs between arguments are skipped, and the grant goes out as one player sync
    // notification.
    auto r = runCommand(s, "/give 2 \t 300");
    EXPECT_EQ(r.texts,
              Lines{"Granted " + s.globals->item_db.findById(2)->name + " x 300 (ID=2) via sync"});
    auto& sync = r.others;
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0].cmd_id, CmdID::CmdPlayerSyncScNotify);
    // material_list (3) holding { num (10) = 300, tid (12) = 2 }
    EXPECT_EQ(sync[0].body, (Bytes{0x1A, 0x05, 0x50, 0xAC, 0x02, 0x60, 0x02}));

    // A count of 0 still sends one sync, with a shorter body than in the 300 case.
    sync = runCommand(s, "/give 2 0").others;
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0].body, (Bytes{0x1A, 0x02, 0x60, 0x02}));
}

// A long item name is answered whole, never cut off or ending the session.
TEST(PlayerCommandsTest, GiveWithALongItemName) {
    DirectSession s;
    const std::string long_name(200, 'x');
    s.folder.write("resources/items.json",
                   R"({"7": {"id": 7, "name": ")" + long_name + R"(", "type": "Virtual"}})");
    // The largest uint32 count is also printed in full.
    auto r = runCommand(s, "/give 7 4294967295");
    EXPECT_EQ(r.texts, Lines{"Granted " + long_name + " x 4294967295 (ID=7) via sync"});
    EXPECT_EQ(r.others.size(), 1u);
}

TEST(PlayerCommandsTest, LevelAndInfo) {
    DirectSession s;
    // Before login there is no player state: /info says so, and /level cannot find the save.
    EXPECT_EQ(commandLines(s, "/info"), Lines{"Player info unavailable (no active state)"});
    EXPECT_EQ(commandLines(s, "/level 10"), Lines{"Player save not found"});
    s.login();
    const std::pair<const char*, std::string> refused[] = {
        {"/level", "Usage: /level <value>"},
        {"/level high", "Usage: /level <value>"},
        {"/level 0", "Level must be in 1~70"},
        {"/level 71", "Level must be in 1~70"},
    };
    // Each refused level must leave the stored level unchanged; valid levels run from 1 to 70
    // inclusive.
    const auto before = s.session->player_state->level;
    for (const auto& [line, reply] : refused) {
        EXPECT_EQ(commandLines(s, line), Lines{reply}) << line;
        EXPECT_EQ(s.session->player_state->level, before) << line;
    }
    // Extra words after the value are ignored, and the new level reaches the save file.
    EXPECT_EQ(commandLines(s, "/level \t 12 extra"), Lines{"Set level to 12"});
    EXPECT_EQ(saved(s)["level"], 12);
    EXPECT_EQ(commandLines(s, "/level 70"), Lines{"Set level to 70"});
    const auto& st = *s.session->player_state;
    EXPECT_EQ(commandLines(s, "/info ignored"),
              Lines{fmt::format("UID={}, Level=70, WorldLevel={}, Stamina={}, MCoin={}, HCoin={}, "
                                "SCoin={}",
                                st.uid, st.world_level, st.stamina, st.mcoin, st.hcoin, st.scoin)});
}

} // namespace
