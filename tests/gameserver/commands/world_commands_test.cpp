/*
 * Exercises the world commands /tp, /unstuck, /refill and /sync on a DirectSession. runCommand
 * splits what a command sends into chat texts and other frames. Scene frames are decoded with
 * enterScene and compared with what a SceneManager over the same config cache builds. The /sync
 * test follows the unique ids handed out from the shared initial_uid counter across two runs, and
 * a last test removes config.json to check the failure path.
 */
#include "gameserver/src/commands/command.hpp"
#include "gameserver/src/manager/scene_mgr.hpp"
#include "protocol/player_sync.pb.hpp"
#include "protocol/scene.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/command_run.hpp"
#include "tests/support/direct_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Lines = std::vector<std::string>;

proto::EnterSceneByServerScNotify enterScene(const Frame& f) {
    // A wrong command id or a failed decode is recorded as a test failure, and a default message
    // is returned so that later checks still run.
    EXPECT_EQ(f.cmd_id, CmdID::CmdEnterSceneByServerScNotify);
    auto m = proto::decode<proto::EnterSceneByServerScNotify>(f.body);
    EXPECT_TRUE(m);
    return m ? *m : proto::EnterSceneByServerScNotify{};
}

TEST(WorldCommandsTest, Teleport) {
    DirectSession s;
    const std::string entry_error =
        "Error: Invalid entry ID. Please provide a valid unsigned 32-bit integer.";
    const std::string plane_error =
        "Error: Invalid plane ID. Please provide a valid unsigned 32-bit integer.";
    const std::string floor_error =
        "Error: Invalid floor ID. Please provide a valid unsigned 32-bit integer.";
    // Refused lines send only the error text. A double blank yields an empty plane word and a
    // trailing blank an empty floor word, so each fails as that id.
    const std::pair<const char*, std::string> refused[] = {
        {"/tp", entry_error},
        {"/tp x", entry_error},
        {"/tp 2042201  20422", plane_error},
        {"/tp 2042201 20422 floor", floor_error},
        {"/tp 2042201 20422 ", floor_error},
    };
    for (const auto& [line, reply] : refused) {
        auto r = runCommand(s, line);
        EXPECT_EQ(r.texts, Lines{reply}) << line;
        EXPECT_TRUE(r.others.empty()) << line;
    }

    const manager::SceneManager scenes{s.session->game_config_cache};
    struct Case {
        const char* line;
        std::string text;
        manager::SceneIds ids;
    };
    // Missing ids print as null and are passed as 0. The ids are ordered plane, floor, entry and a
    // fourth left at 0, so "/tp 2042201 20422" builds {20422, 0, 2042201, 0}. Words after the
    // floor are ignored.
    const Case cases[] = {
        {"/tp 2042201", "Teleporting to entry ID: 2042201 null null\n", {0, 0, 2042201, 0}},
        {"/tp 2042201 20422",
         "Teleporting to entry ID: 2042201 20422 null\n",
         {20422, 0, 2042201, 0}},
        {"/tp 2042201 20422 20422001 more words",
         "Teleporting to entry ID: 2042201 20422 20422001\n",
         {20422, 20422001, 2042201, 0}},
    };
    for (const auto& c : cases) {
        auto r = runCommand(s, c.line);
        EXPECT_EQ(r.texts, Lines{c.text}) << c.line;
        ASSERT_EQ(r.others.size(), 1u) << c.line;
        auto notify = enterScene(r.others[0]);
        EXPECT_EQ(notify.reason, proto::EnterSceneReason::ENTER_SCENE_REASON_NONE);
        EXPECT_EQ(notify.scene, *scenes.createScene(c.ids)) << c.line;
        EXPECT_FALSE(notify.lineup->avatar_list.empty()) << c.line;
    }
}

TEST(WorldCommandsTest, UnstuckAndRefill) {
    DirectSession s;
    auto r = runCommand(s, "/unstuck anything");
    EXPECT_TRUE(r.texts.empty());
    ASSERT_EQ(r.others.size(), 1u);
    auto notify = enterScene(r.others[0]);
    // Unstuck sends no text, ignores its argument, and moves the player to a fixed scene with the
    // dimension-merge reason.
    EXPECT_EQ(notify.reason, proto::EnterSceneReason::ENTER_SCENE_REASON_DIMENSION_MERGE);
    const manager::SceneManager scenes{s.session->game_config_cache};
    EXPECT_EQ(notify.scene, *scenes.createScene(20421, 20421001, 2042101, 2042106));

    r = runCommand(s, "/refill");
    EXPECT_EQ(r.texts, Lines{"Refill skill points\n"});
    ASSERT_EQ(r.others.size(), 1u);
    EXPECT_EQ(r.others[0].cmd_id, CmdID::CmdSyncLineupNotify);
    auto lineup = proto::decode<proto::SyncLineupNotify>(r.others[0].body);
    ASSERT_TRUE(lineup);
    EXPECT_TRUE(lineup->ReasonList.empty());
    ASSERT_FALSE(lineup->lineup->avatar_list.empty());
    // Refill sets each lineup avatar's bar to 10000 of 10000 and sends no reason list.
    for (const auto& avatar : lineup->lineup->avatar_list)
        EXPECT_EQ(avatar.sp_bar, (proto::SpBarInfo{.cur_sp = 10000, .max_sp = 10000}));
}

// Seven configured avatars with a light cone and six relics each: 49 items a
// pass. The first pass numbers from initial_uid unequipped, the second again
// from the new initial_uid equipped, and the avatar records wear the second
// pass's ids.
TEST(WorldCommandsTest, SyncNumbersTwoPassesAndTheAvatarsWearTheSecond) {
    DirectSession s;
    const auto& uids = s.globals->uids;
    // Two rounds check that the second /sync starts numbering from where the first one left
    // initial_uid.
    for (std::uint32_t round = 0; round < 2; ++round) {
        const std::uint32_t start = uids.initial_uid;
        auto r = runCommand(s, "/sync");
        EXPECT_EQ(r.texts, Lines{"Sync items with config\n"});
        ASSERT_EQ(r.others.size(), 4u);
        std::vector<proto::PlayerSyncScNotify> syncs;
        for (const auto& f : r.others) {
            EXPECT_EQ(f.cmd_id, CmdID::CmdPlayerSyncScNotify);
            syncs.push_back(*proto::decode<proto::PlayerSyncScNotify>(f.body));
        }
        // After one /sync the counter has moved by a single pass, 49, even though two passes were
        // numbered.
        EXPECT_EQ(uids.initial_uid, start + 49);
        for (int pass = 0; pass < 2; ++pass) {
            const auto& items = syncs[pass];
            ASSERT_EQ(items.equipment_list.size(), 7u);
            ASSERT_EQ(items.relic_list.size(), 42u);
            // Worked ids: in pass 0, avatar 2's light cone is start + 15 and its relics are start
            // + 16 to start + 21; pass 1 repeats the pattern from start + 49. Only pass 1 items
            // are dressed on an avatar, and each relic is worn by the same avatar as its cone.
            const std::uint32_t base = pass == 0 ? start : start + 49;
            // light cone, then its six relics, avatar after avatar
            for (std::size_t a = 0; a < 7; ++a) {
                const auto& cone = items.equipment_list[a];
                EXPECT_EQ(cone.unique_id, base + 1 + 7 * a);
                EXPECT_EQ(cone.dress_avatar_id == 0, pass == 0);
                for (std::size_t k = 0; k < 6; ++k) {
                    const auto& relic = items.relic_list[6 * a + k];
                    EXPECT_EQ(relic.unique_id, base + 2 + 7 * a + k);
                    EXPECT_EQ(relic.dress_avatar_id, cone.dress_avatar_id);
                    EXPECT_EQ(relic.sub_affix_list.size(), 4u);
                }
            }
        }
        ASSERT_TRUE(syncs[2].avatar_sync);
        const auto& avatars = syncs[2].avatar_sync->avatar_list;
        // The avatar sync lists all known avatars first and then the seven configured ones, whose
        // equipment ids must come from the second pass.
        ASSERT_EQ(avatars.size(), s.globals->all_avatars.size() + 7);
        std::set<std::uint32_t> worn;
        for (const auto& cone : syncs[1].equipment_list)
            worn.insert(cone.unique_id);
        for (std::size_t a = s.globals->all_avatars.size(); a < avatars.size(); ++a)
            EXPECT_TRUE(worn.contains(avatars[a].equipment_unique_id));
        EXPECT_EQ(syncs[3].multi_path_avatar_info_list.size(), 10u);
    }
}

// Without config.json the refresh fails after the chat line: the error ends
// the session and initial_uid keeps its value.
TEST(WorldCommandsTest, SyncWithoutConfigFails) {
    DirectSession s;
    std::filesystem::remove(s.folder.path() / "config.json");
    const auto before = s.globals->uids.initial_uid;
    // handleCommand returns false, which ends the session, but the chat line has already gone out
    // and initial_uid is untouched.
    EXPECT_FALSE(commands::handleCommand(*s.session, "/sync"));
    auto frames = s.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].cmd_id, CmdID::CmdRevcMsgScNotify);
    EXPECT_EQ(s.globals->uids.initial_uid, before);
}

} // namespace
