/*
 * Exercises the lineup builders. It checks the shape of a built lineup record, and that building
 * one also records up to four ids as the battle lineup, with 1001 swapped for the companion id and
 * 8001 for the main-character id. It checks the order in which the normal manager picks members:
 * the non-zero entries of the recorded lineup first, then the defaults' lineup, with fun mode
 * overriding both with its own list. An empty source falls back on the configured avatars.
 * Challenge lineup types and the leader-slot clamp are checked as well.
 */
#include "gameserver/src/manager/lineup_mgr.hpp"
#include "gameserver/src/state/globals.hpp"
#include "tests/support/configured_avatars.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using brisvane::gameserver::testing::configureAvatars;

namespace {

using Ids = std::vector<std::uint32_t>;
using Selected = std::array<std::uint32_t, 4>;

// Each test gets fresh globals, so recorded lineups and modes set in one test do not carry into
// the next.
struct LineupMgrTest : ::testing::Test {
    std::unique_ptr<GameGlobals> globals = std::make_unique<GameGlobals>(".");

    // Besides collecting the ids, checks that each member's slot equals its position in the list.
    static Ids members(const proto::LineupInfo& lineup) {
        Ids out;
        for (std::size_t i = 0; i < lineup.avatar_list.size(); ++i) {
            const auto& a = lineup.avatar_list[i];
            EXPECT_EQ(a.slot, i);
            out.push_back(a.id);
        }
        return out;
    }
};

} // namespace

TEST_F(LineupMgrTest, BuiltRecord) {
    const Ids ids = {1304, 1313};
    proto::LineupInfo lineup = manager::buildLineup(*globals, ids);
    proto::LineupInfo expected;
    for (std::uint32_t slot = 0; slot < 2; ++slot)
        expected.avatar_list.push_back(
            {.sp_bar = proto::SpBarInfo{.cur_sp = 10000, .max_sp = 10000},
             .hp = 10000,
             .avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE,
             .satiety = 0,
             .slot = slot,
             .id = ids[slot]});
    // A lineup without 1408 gets 5 points; the 1408 case below gets 7.
    expected.mp = expected.max_mp = 5;
    expected.name = "Tamsiel";
    EXPECT_EQ(lineup, expected);

    // 1408 raises the points; a typed lineup has no name.
    const Ids with_1408 = {1408};
    auto typed =
        manager::buildLineup(*globals, with_1408, proto::ExtraLineupType::LINEUP_CHALLENGE_2);
    EXPECT_EQ(typed.mp, 7u);
    EXPECT_EQ(typed.max_mp, 7u);
    EXPECT_EQ(typed.extra_lineup_type, proto::ExtraLineupType::LINEUP_CHALLENGE_2);
    EXPECT_TRUE(typed.name.empty());
}

TEST_F(LineupMgrTest, BuildRecordsTheBattleLineup) {
    globals->companion_id = 1224;
    globals->mc_id = 8006;
    struct Case {
        Ids ids;
        Selected recorded;
    };
    const Case cases[] = {
        {{1309, 1107, 1001}, {1309, 1107, 1224, 0}},
        {{1001, 8001, 8002, 1224}, {1224, 8006, 8002, 1224}}, // only 1001 and 8001 are mapped
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4}},                      // five listed, four recorded
        {{}, {0, 0, 0, 0}},
    };
    // Each build overwrites the record. The listed members keep the ids as given, and only the
    // record maps them. In the second case 1001 becomes 1224 and 8001 becomes 8006, while 8002 and
    // the literal 1224 pass through unchanged.
    for (const auto& c : cases) {
        auto lineup = manager::buildLineup(*globals, c.ids);
        EXPECT_EQ(members(lineup), c.ids); // listed unmapped
        EXPECT_EQ(globals->selected_avatar_id, c.recorded);
    }
    // Challenge and peak lineups record too.
    const Ids challenge = {1001, 1304};
    // The peak lineup goes through the same recording: 1001 is mapped to the companion, and the
    // unused slots are zero.
    manager::ChallengeLineupManager{*globals}.createPeakLineup(challenge);
    EXPECT_EQ(globals->selected_avatar_id, (Selected{1224, 1304, 0, 0}));
}

TEST_F(LineupMgrTest, NormalLineupChoice) {
    globals->global_misc_defaults.player.lineup = {1001, 1304};
    globals->funmode_avatar_id = {1105, 1106, 8001, 1001, 1004};
    globals->companion_id = 1001;
    globals->global_misc_defaults.mc_gender = data::misc_defaults::Gender::male;
    globals->global_misc_defaults.mc_path = data::misc_defaults::Path::warrior;
    // The manager is built once on the globals, and each change made to them below is seen by the
    // next createLineup.
    const manager::LineupManager manager{*globals};

    // The non-zero entries of the battle lineup.
    globals->selected_avatar_id = {1309, 0, 1107, 0};
    // Zero entries are skipped, and the record is rewritten compacted, with 1309 and 1107 first.
    EXPECT_EQ(members(manager.createLineup()), (Ids{1309, 1107}));
    EXPECT_EQ(globals->selected_avatar_id, (Selected{1309, 1107, 0, 0}));

    // All zero: the defaults' lineup.
    globals->selected_avatar_id = {0, 0, 0, 0};
    EXPECT_EQ(members(manager.createLineup()), (Ids{1001, 1304}));
    EXPECT_EQ(globals->selected_avatar_id, (Selected{1001, 1304, 0, 0}));

    // Fun mode: the whole fun-mode list, the first four recorded.
    globals->fun_mode_state.setFunMode(true);
    EXPECT_EQ(members(manager.createLineup()), (Ids{1105, 1106, 8001, 1001, 1004}));
    EXPECT_EQ(globals->selected_avatar_id, (Selected{1105, 1106, 8001, 1001}));

    // An empty fun-mode list falls back on the configured avatars: the main
    // character and the companion once each, by their current ids.
    globals->funmode_avatar_id.clear();
    globals->companion_id = 1224;
    configureAvatars(globals->global_game_config_cache, {8002, 8004, 1224, 1001, 1308});
    // Five configured ids give three members. 8002 and 8004 collapse into one main-character entry
    // listed as 8001, and 1224 and 1001 collapse into one companion entry under the current
    // companion id 1224.
    EXPECT_EQ(members(manager.createLineup()), (Ids{8001, 1224, 1308}));

    // So does an empty default lineup; at most four are taken.
    globals->fun_mode_state.setFunMode(false);
    globals->selected_avatar_id = {0, 0, 0, 0};
    globals->global_misc_defaults.player.lineup.clear();
    configureAvatars(globals->global_game_config_cache, {1304, 1313, 1406, 1004, 1105});
    // Five avatars are configured but only the first four are taken, in configured order.
    EXPECT_EQ(members(manager.createLineup()), (Ids{1304, 1313, 1406, 1004}));

    // Nothing anywhere: an empty lineup, no crash.
    globals->selected_avatar_id = {0, 0, 0, 0};
    configureAvatars(globals->global_game_config_cache, {});
    EXPECT_TRUE(manager.createLineup().avatar_list.empty());
}

TEST_F(LineupMgrTest, ChallengeLineupTypeFollowsTheNode) {
    const Ids ids = {1304};
    const manager::ChallengeLineupManager challenge{*globals};
    EXPECT_EQ(challenge.createLineup(ids).extra_lineup_type,
              proto::ExtraLineupType::LINEUP_CHALLENGE);
    globals->custom_mode_state.selectCustomNode(2);
    EXPECT_EQ(challenge.createLineup(ids).extra_lineup_type,
              proto::ExtraLineupType::LINEUP_CHALLENGE_2);
    // The peak lineup stays LINEUP_CHALLENGE even after node 2 is selected.
    EXPECT_EQ(challenge.createPeakLineup(ids).extra_lineup_type,
              proto::ExtraLineupType::LINEUP_CHALLENGE);
}

TEST_F(LineupMgrTest, FunModeListAndLeaderSlot) {
    const Ids ids = {8001, 1001};
    manager::getFunModeAvatarId(*globals, ids);
    EXPECT_EQ(globals->funmode_avatar_id, ids);

    globals->leader_slot = 3;
    // A leader slot is kept only when it is below the member count. Slot 3 of 4 stays; slot 3 of
    // 3, any slot with no members, and the largest 32-bit value all give 0.
    EXPECT_EQ(manager::leaderSlotFor(*globals, 4), 3u);
    EXPECT_EQ(manager::leaderSlotFor(*globals, 3), 0u);
    EXPECT_EQ(manager::leaderSlotFor(*globals, 0), 0u);
    globals->leader_slot = 4294967295u;
    EXPECT_EQ(manager::leaderSlotFor(*globals, 4), 0u);
}
