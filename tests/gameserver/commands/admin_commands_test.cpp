/*
 * Checks the chat commands against a session driven directly, with no network in between.
 * runCommand splits a command's reply texts from its other frames, so each test can state exactly
 * which messages a command sends. The reload tests break velbrook-data.json in the test folder and
 * compare the config in force before and after, to show that a failed load leaves it in place.
 */
#include "gameserver/src/commands/command.hpp"
#include "protocol/player_sync.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/command_run.hpp"
#include "tests/support/direct_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Lines = std::vector<std::string>;
using Ids = std::vector<std::uint32_t>;

// The one written copy of the command list: a command added to or dropped
// from a family, or a family joined out of place, shows here.
TEST(CommandTableTest, EveryCommandInOrder) {
    // Compared as an ordered list, so two swapped words fail as surely as a missing one.
    const std::vector<std::string_view> expected = {
        "help",       "test",   "node",    "set",  "tp",      "unstuck", "sync",
        "refill",     "id",     "funmode", "give", "level",   "info",    "scene",
        "savelineup", "gender", "path",    "kick", "syncdata"};
    EXPECT_EQ(commandWords(), expected);
}

TEST(AdminCommandsTest, Scene) {
    DirectSession s;
    const std::string usage = "Usage: /scene <pos|reload>";
    // Before login there is no player state, so the position query answers with this text instead
    // of coordinates.
    EXPECT_EQ(runCommand(s, "/scene pos").texts, Lines{"No player state; position unavailable"});
    s.login();
    s.session->player_state->position = {20422, 20422001, 2042201};
    // The subcommand is matched without regard to case and after any spaces or tabs, and words
    // after it are ignored; an unknown word such as "position", or no word at all, gets the usage
    // line.
    const std::pair<const char*, std::string> cases[] = {
        {"/scene", usage},
        {"/scene position", usage},
        {"/scene \t", usage},
        {"/scene POS", "Position: plane=20422, floor=20422001, entry=2042201"},
        {"/scene \tpos extra words", "Position: plane=20422, floor=20422001, entry=2042201"},
        {"/scene Reload", "Scene config reloaded; reconnect/reauth to apply"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(runCommand(s, line).texts, Lines{reply}) << line;

    // A reload puts a fresh configuration in force; a failed one keeps the
    // one in force.
    auto before = s.session->game_config_cache.gameConfig();
    EXPECT_EQ(runCommand(s, "/scene reload").texts,
              Lines{"Scene config reloaded; reconnect/reauth to apply"});
    // A successful reload must yield a config unequal to the one captured before it, even though
    // the files on disk did not change.
    EXPECT_NE(s.session->game_config_cache.gameConfig(), before);
    // Broken JSON makes the next reload fail, and the config captured just before must then still
    // be the one in force.
    s.folder.write("velbrook-data.json", "{ not json");
    before = s.session->game_config_cache.gameConfig();
    EXPECT_EQ(runCommand(s, "/scene reload").texts,
              Lines{"Scene reload failed (config reload error)"});
    EXPECT_EQ(s.session->game_config_cache.gameConfig(), before);
}

TEST(AdminCommandsTest, SaveLineup) {
    DirectSession s;
    const auto file = s.folder.path() / "saves" / "1_lineup.json";
    // Before login there is no save, so the command refuses and creates no saves folder.
    EXPECT_EQ(runCommand(s, "/savelineup").texts, Lines{"未找到玩家存档\n"});
    EXPECT_FALSE(std::filesystem::exists(s.folder.path() / "saves"));

    s.login();
    s.globals->selected_avatar_id = {1304, 1313, 1406, 1004};
    // Whatever follows the word, the file's name comes from the uid only.
    EXPECT_EQ(runCommand(s, "/savelineup ../../escape").texts,
              Lines{"Saved lineup to saves/1_lineup.json\n"});
    EXPECT_EQ(s.folder.read(file), "{\"uid\": 1, \"lineup\": [1304, 1313, 1406, 1004]}\n");
    // Exactly two entries in saves shows that the path-like argument wrote nothing else there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.folder.path() / "saves"),
                            std::filesystem::directory_iterator()),
              2); // the save and the lineup file

    // Zero slots are kept as written, so the file mirrors all four selected slots.
    s.globals->selected_avatar_id = {1309, 0, 8002, 0};
    runCommand(s, "/savelineup");
    EXPECT_EQ(s.folder.read(file), "{\"uid\": 1, \"lineup\": [1309, 0, 8002, 0]}\n");

    // With fun mode on, the fun-mode list is written instead of the selected slots, at whatever
    // length it has, whether empty or holding duplicates.
    s.globals->fun_mode_state.on_funmode = true;
    s.globals->funmode_avatar_id.clear();
    runCommand(s, "/savelineup");
    EXPECT_EQ(s.folder.read(file), "{\"uid\": 1, \"lineup\": []}\n");
    s.globals->funmode_avatar_id = {8002, 1001, 1309, 1309, 1102};
    runCommand(s, "/savelineup");
    EXPECT_EQ(s.folder.read(file), "{\"uid\": 1, \"lineup\": [8002, 1001, 1309, 1309, 1102]}\n");
}

// A folder in the way of the lineup file is an error that ends the session,
// after nothing was answered.
TEST(AdminCommandsTest, SaveLineupThatCannotBeWritten) {
    DirectSession s;
    s.login();
    // A directory with a child sits where the lineup file would go, so the write fails;
    // handleCommand returns false and no frame is sent.
    std::filesystem::create_directories(s.folder.path() / "saves" / "1_lineup.json" / "x");
    EXPECT_FALSE(commands::handleCommand(*s.session, "/savelineup"));
    EXPECT_TRUE(s.frames().empty());
}

TEST(AdminCommandsTest, GenderAndPath) {
    DirectSession s;
    auto& g = *s.globals;
    g.selected_avatar_id = {8002, 1001, 0, 1309};
    g.funmode_avatar_id = {1309, 8008, 1224, 8001};
    struct Case {
        const char* line;
        std::string reply;
        std::uint32_t mc_id; // the main character's id in both lineups afterwards
    };
    // Gender and path combine into one id, for example knight gives 8004 as female and 8003 as
    // male, and shaman gives 8006 and 8005. Each case starts from the state the case before it
    // left.
    const Case cases[] = {
        {"/path knight", "Set main character path to knight (gender: female, id=8004)", 8004},
        {"/gender male", "Set main character gender to male (path: knight, id=8003)", 8003},
        {"/gender \tFeMale more", "Set main character gender to female (path: knight, id=8004)",
         8004},
        {"/path MEMORY", "Set main character path to memory (gender: female, id=8008)", 8008},
        {"/path shaman", "Set main character path to shaman (gender: female, id=8006)", 8006},
        {"/gender male", "Set main character gender to male (path: shaman, id=8005)", 8005},
        {"/path warrior", "Set main character path to warrior (gender: male, id=8001)", 8001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runCommand(s, c.line).texts, Lines{c.reply}) << c.line;
        EXPECT_EQ(g.mc_id, c.mc_id) << c.line;
        EXPECT_EQ(g.selected_avatar_id, (std::array<std::uint32_t, 4>{c.mc_id, 1001, 0, 1309}))
            << c.line;
        // The main character appears at index 0 of the selected slots and at indexes 1 and 3 of
        // the fun-mode list, and every case must rewrite all three places.
        EXPECT_EQ(g.funmode_avatar_id, (Ids{1309, c.mc_id, 1224, c.mc_id})) << c.line;
    }
    EXPECT_EQ(g.companion_id, 1224u);

    const std::string gender_usage = "Usage: /gender <male|female>";
    const std::string path_usage = "Usage: /path <warrior|knight|shaman|memory>";
    // A word must match a whole option, so a prefix, a longer word, a number or a trailing control
    // byte gets the usage line and leaves 8001 in place.
    const std::pair<const char*, std::string> refused[] = {
        {"/gender", gender_usage}, {"/gender m", gender_usage}, {"/gender males", gender_usage},
        {"/path", path_usage},     {"/path 1", path_usage},     {"/path warrior\x01", path_usage},
    };
    for (const auto& [line, reply] : refused) {
        EXPECT_EQ(runCommand(s, line).texts, Lines{reply}) << line;
        EXPECT_EQ(g.mc_id, 8001u) << line;
    }
    // Nothing of it is saved.
    EXPECT_FALSE(std::filesystem::exists(s.folder.path() / "saves"));
}

TEST(AdminCommandsTest, KickAsksTheSessionToEnd) {
    DirectSession s;
    EXPECT_FALSE(s.session->ending());
    // The kick only marks the session as ending and sends its text back, with no other frame.
    const auto r = runCommand(s, "/kick now");
    EXPECT_EQ(r.texts, Lines{"You have been kicked by server"});
    EXPECT_TRUE(r.others.empty());
    EXPECT_TRUE(s.session->ending());
}

TEST(AdminCommandsTest, SyncData) {
    DirectSession s;
    const std::string done = "已重新加载 velbrook-data.json，并同步至客户端";
    auto r = runCommand(s, "/syncdata");
    EXPECT_EQ(r.texts, (Lines{"Sync items with config\n", done}));
    EXPECT_EQ(cmdIds(r.others), std::vector<CmdID>(4, CmdID::CmdPlayerSyncScNotify));

    // A configuration that does not load: the failure text alone, and the one
    // in force stays.
    s.folder.write("velbrook-data.json", "[]");
    const auto before = s.session->game_config_cache.gameConfig();
    r = runCommand(s, "/syncdata");
    EXPECT_EQ(r.texts, Lines{"重新加载 velbrook-data.json / config.json 失败"});
    EXPECT_TRUE(r.others.empty());
    EXPECT_EQ(s.session->game_config_cache.gameConfig(), before);
}

} // namespace
