/*
 * Checks the global game state: how the playable roster and its four-star subset are picked from
 * avatar rows, how startup loads misc.json and then the configuration tables from a working folder
 * and stops at the first error, and which fixed tables and starting values a fresh GameGlobals
 * holds. The gameplay state pieces (challenge reset, custom-mode node toggling and the uid
 * counters) are tested alone, without any folder. The startup tests run against the repository's
 * own sample files, so their expected values follow those files.
 */
#include "gameserver/src/state/globals.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace brisvane;
using namespace brisvane::gameserver;

namespace {

// Avatar row with the three fields the test sets; a rarity of 4 puts a kept row into avatar_list.
struct Entry {
    std::uint32_t avatar_id;
    std::uint32_t adventure_player_id;
    std::uint32_t rarity;
};

} // namespace

TEST(GlobalsTest, PlayableAvatars) {
    const std::vector<Entry> table = {
        {1001, 1001, 4}, {1224, 1224, 4}, {8001, 8001, 5}, {8002, 8002, 5}, {1310, 1311, 5},
        {1005, 0, 4},    {1003, 1003, 5}, {1001, 1001, 4}, {8000, 8000, 4},
    };
    // Expected by the cases: rows whose adventure id differs from the avatar id (1310 with 1311,
    // 1005 with 0) are dropped, as are 1224 and 8002, while 8001 stays; the second 1001 row is
    // kept as well, so the roster keeps table order and duplicates.
    auto lists = derivePlayableAvatars(table);
    EXPECT_EQ(lists.all_avatars, (std::vector<std::uint32_t>{1001, 8001, 1003, 1001, 8000}));
    // avatar_list is the rarity-4 subset of all_avatars in the same order: 1001 twice and 8000,
    // while 8001 and 1003, both rarity 5, are left out.
    EXPECT_EQ(lists.avatar_list, (std::vector<std::uint32_t>{1001, 1001, 8000}));
    // An empty table gives an empty roster rather than an error.
    EXPECT_TRUE(derivePlayableAvatars(std::vector<Entry>{}).all_avatars.empty());
}

TEST(GlobalsTest, StartUpOnTheSampleSet) {
    // On success the result holds a pointer-like handle to the globals, hence the double
    // dereference below.
    auto g = initGameGlobals(BRISVANE_SOURCE_DIR);
    ASSERT_TRUE(g) << name(g.error());
    GameGlobals& globals = **g;
    // From misc.json, worked out by hand.
    EXPECT_EQ(globals.skin_list, (std::vector<std::uint32_t>{1100101, 1131001, 1141501}));
    // The sample defaults list no player outfits, so this derived list stays empty.
    EXPECT_TRUE(globals.player_outfit_list.empty());
    // item_list holds the ids of the default inventory entries in file order; the four entries
    // give 1, 2, 211 and 212.
    EXPECT_EQ(globals.item_list, (std::vector<std::uint32_t>{1, 2, 211, 212}));
    EXPECT_EQ(globals.global_misc_defaults.player.uid, 1u);
    // workdir keeps the folder passed to initGameGlobals as it was given.
    EXPECT_EQ(globals.workdir, std::filesystem::path(BRISVANE_SOURCE_DIR));
    // From resources/AvatarConfig.json: 1224, 1310 (adventure id 1311) and
    // 8002 to 8008 are left out; 1001, 1105 and 1106 are the four-star ones.
    EXPECT_EQ(globals.all_avatars,
              (std::vector<std::uint32_t>{1001, 1004, 1105, 1106, 1304, 1313, 1321, 1406, 8001}));
    EXPECT_EQ(globals.avatar_list, (std::vector<std::uint32_t>{1001, 1105, 1106}));
    EXPECT_FALSE(globals.global_game_config_cache.avatar_config.avatar_config.empty());
    // A successful startup must leave gameConfig() available.
    ASSERT_TRUE(globals.global_game_config_cache.gameConfig());
    // Every avatar the new player starts with is in the roster.
    for (auto id : globals.global_misc_defaults.player.lineup)
        EXPECT_TRUE(inList(globals.all_avatars, id)) << id;
    // deinitGameGlobals empties the loaded data in place; the checks after it show that the
    // default skins and the avatar configuration table are cleared.
    deinitGameGlobals(globals);
    EXPECT_TRUE(globals.global_misc_defaults.player.skins.empty());
    EXPECT_TRUE(globals.global_game_config_cache.avatar_config.avatar_config.empty());
}

TEST(GlobalsTest, StartUpStopsAtTheFirstError) {
    test_support::TempFolder dir;
    // An empty folder has no misc.json, so startup fails on the first file it reads.
    auto missing = initGameGlobals(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error::FileNotFound);

    // misc.json is read before the tables: its error wins although the folder
    // has no tables either.
    dir.write("misc.json", R"({"players": {}})");
    // A top-level "players" key does not count as "player", so the section check fails before any
    // table is looked for.
    auto no_player = initGameGlobals(dir.path());
    ASSERT_FALSE(no_player);
    EXPECT_EQ(no_player.error(), Error::MissingPlayerSection);

    // Good defaults, no configuration: the cache's error comes back as it is.
    std::filesystem::copy_file(std::filesystem::path(BRISVANE_SOURCE_DIR) / "misc.json",
                               dir.path() / "misc.json",
                               std::filesystem::copy_options::overwrite_existing);
    // The folder now holds only misc.json, so the failure comes from the table loading step.
    auto no_tables = initGameGlobals(dir.path());
    ASSERT_FALSE(no_tables);
    EXPECT_EQ(no_tables.error(), Error::FileNotFound);
}

TEST(GlobalsTest, StartUpListsFollowTheDefaults) {
    // GameGlobals can be built from a folder path alone, without loading anything, which lets
    // deriveStartupLists run on defaults set by hand.
    GameGlobals g(".");
    g.global_misc_defaults.player.inventory = {{1, 5}, {1, 7}};
    g.global_misc_defaults.player.skins = {3};
    // Two inventory entries with the same id 1 give two copies of 1 in item_list: ids are copied
    // as they stand, not merged.
    deriveStartupLists(g);
    EXPECT_EQ(g.item_list, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(g.skin_list, (std::vector<std::uint32_t>{3}));
    g.global_misc_defaults.player.inventory.clear();
    // Running it again after clearing the inventory leaves item_list empty, so each call rebuilds
    // the lists instead of appending to them.
    deriveStartupLists(g);
    EXPECT_TRUE(g.item_list.empty());
}

TEST(GlobalsTest, InitialValues) {
    GameGlobals g(".");
    // No file is read here, so every value checked in this test comes from the constructor.
    EXPECT_EQ(g.enhance_avatar_id, (std::array<std::uint32_t, 4>{1005, 1006, 1205, 1212}));
    EXPECT_EQ(g.avatar_skin_map, (std::array<data::AvatarSkin, 3>{
                                     {{1001, 1100101}, {1310, 1131001}, {1415, 1141501}}}));
    EXPECT_EQ(g.selected_avatar_id, (std::array<std::uint32_t, 4>{1304, 1313, 1406, 1004}));
    EXPECT_TRUE(g.funmode_avatar_id.empty());
    EXPECT_EQ(g.mc_id, 0u);
    EXPECT_EQ(g.companion_id, 1224u);
    EXPECT_EQ(g.five_star_pity + g.four_star_pity + g.leader_slot, 0u);
    EXPECT_FALSE(g.guaranteed_five_star_rate_up || g.guaranteed_four_star_rate_up || g.on_battle);
    EXPECT_EQ(g.banner_state.standard_banner,
              (std::array<std::uint32_t, 6>{1003, 1004, 1101, 1104, 1209, 1211}));
    EXPECT_EQ(g.banner_state.rate_up, (std::array<std::uint32_t, 1>{1321}));
    EXPECT_EQ(g.banner_state.rate_up_four_stars, (std::array<std::uint32_t, 3>{1210, 1108, 1207}));
    EXPECT_TRUE(g.challenge_state.challenge_peak_hard);
    EXPECT_FALSE(g.challenge_state.on_challenge);
    EXPECT_FALSE(g.custom_mode_state.custom_mode);
    EXPECT_FALSE(g.fun_mode_state.on_funmode);
    // The uid counter starts at zero, so the first nextGlobalId call yields 1, as CountersAndModes
    // shows.
    EXPECT_EQ(g.uids.getCurrentGlobalId(), 0u);
    // The derived lists stay empty until startup or deriveStartupLists fills them.
    EXPECT_TRUE(g.all_avatars.empty() && g.item_list.empty() && g.skin_list.empty());
}

TEST(GlobalsTest, FixedTables) {
    using namespace brisvane::gameserver::data;
    EXPECT_EQ(kMultiAvatar, (std::array<std::uint32_t, 10>{8001, 8002, 8003, 8004, 8005, 8006, 8007,
                                                           8008, 1001, 1224}));
    ASSERT_EQ(kLightconeList3.size(), 23u);
    EXPECT_EQ(kLightconeList3.front(), 20000u);
    EXPECT_EQ(kLightconeList3.back(), 20022u);
    ASSERT_EQ(kLightconeList4.size(), 57u);
    // The four-star list skips 21049: index 48 holds 21048 and index 49 holds 21050, and index 51
    // holds 21052; index 52 starts the 22000 block, which ends the list at 22004.
    EXPECT_EQ(std::count(kLightconeList4.begin(), kLightconeList4.end(), 21049u), 0);
    EXPECT_EQ(kLightconeList4[48], 21048u);
    EXPECT_EQ(kLightconeList4[49], 21050u);
    EXPECT_EQ(kLightconeList4[51], 21052u);
    EXPECT_EQ(kLightconeList4[52], 22000u);
    EXPECT_EQ(kLightconeList4.back(), 22004u);
    EXPECT_EQ(kOwnedChatBubbles.size(), 9u);
    EXPECT_EQ(kOwnedChatBubbles.back(), 220008u);
    EXPECT_EQ(kOwnedPhoneThemes.size(), 13u);
    EXPECT_EQ(kOwnedPhoneThemes.back(), 221012u);
    EXPECT_EQ(kOwnedPersonalCardSkin, (std::array<std::uint32_t, 3>{253000, 253001, 253002}));
    EXPECT_EQ(kOwnedPhoneCases, (std::array<std::uint32_t, 2>{254000, 254001}));
}

// The companion's ids are 1001 and 1224, and 1224 is shown and looked up as
// 1001; the ids next to them are other characters, each its own base.
TEST(GlobalsTest, CompanionIds) {
    // Each case gives an id, whether isCompanionId should accept it, and the base id
    // getBaseAvatarId should return.
    struct Case {
        std::uint32_t id;
        bool companion;
        std::uint32_t base;
    };
    // The neighbours 1000, 1002, 1223 and 1225 check that only the two exact ids match, not a
    // range around them.
    const Case cases[] = {
        {1001, true, 1001},  {1224, true, 1001},  {1000, false, 1000},
        {1002, false, 1002}, {1223, false, 1223}, {1225, false, 1225},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data::isCompanionId(c.id), c.companion) << c.id;
        EXPECT_EQ(data::getBaseAvatarId(c.id), c.base) << c.id;
    }
}

TEST(GameplayStateTest, ChallengeResetKeepsThePeakSettings) {
    ChallengeState c;
    c.setChallenge(true);
    c.setChallengeMode(ChallengeMode::As);
    c.setChallengeId(30101);
    c.setChallengeBuffId(5);
    c.challenge_plane_id = c.challenge_floor_id = c.challenge_entry_id = c.challenge_world_id = 1;
    c.challenge_monster_id = c.challenge_event_id = c.challenge_group_id = 1;
    c.challenge_maze_group_id = c.challenge_stage_id = 1;
    c.addAvatar(1001);
    c.addBlessing(9);
    c.on_peak_king_stage = true;
    c.challenge_peak_hard = false;
    c.saved_peak_lineups.save(3, std::vector<std::uint32_t>{1001, 1003});
    // The reset must clear the run's mode, ids, avatars and blessings, but leave the peak flags
    // and saved peak lineups as they were.
    c.resetChallengeState();

    // Default state with only the three kept peak values set to match c, which is what a correct
    // reset should produce.
    ChallengeState fresh;
    fresh.on_peak_king_stage = true;
    fresh.challenge_peak_hard = false;
    fresh.saved_peak_lineups.save(3, std::vector<std::uint32_t>{1001, 1003});
    // Flattens the compared fields into one vector so a single assertion checks them all; the last
    // element sums the two list sizes, which is zero only when both lists are empty.
    auto fields = [](const ChallengeState& s) {
        return std::vector<std::uint32_t>{
            s.on_challenge,
            static_cast<std::uint32_t>(s.challenge_mode),
            s.challenge_id,
            s.challenge_buff_id,
            s.challenge_plane_id,
            s.challenge_floor_id,
            s.challenge_entry_id,
            s.challenge_world_id,
            s.challenge_monster_id,
            s.challenge_event_id,
            s.challenge_group_id,
            s.challenge_maze_group_id,
            s.challenge_stage_id,
            s.on_peak_king_stage,
            s.challenge_peak_hard,
            static_cast<std::uint32_t>(s.avatar_list.size() + s.challenge_blessing.size())};
    };
    EXPECT_EQ(fields(c), fields(fresh));
    // The saved lineups are compared on their own, since they are not part of the flattened
    // fields.
    EXPECT_EQ(c.saved_peak_lineups.all(), fresh.saved_peak_lineups.all());
}

TEST(GameplayStateTest, CountersAndModes) {
    CustomModeState m;
    // changeNode toggles challenge_node between 0 and 1: from 0 to 1 here, then back to 0.
    m.changeNode();
    EXPECT_EQ(m.challenge_node, 1u);
    // firstNode is false while challenge_node is 1.
    EXPECT_FALSE(m.firstNode());
    m.changeNode();
    EXPECT_EQ(m.challenge_node, 0u);
    // selectCustomNode takes a node number one above challenge_node: 2 gives 1.
    m.selectCustomNode(2);
    EXPECT_EQ(m.challenge_node, 1u);

    UidCounters u;
    // nextGlobalId increments first and returns the new value, so a fresh counter gives 1, then 2.
    EXPECT_EQ(u.nextGlobalId(), 1u);
    EXPECT_EQ(u.nextGlobalId(), 2u);
    // updateInitialUid records the current value 2; the next call moves the counter to 3,
    // resetGlobalUidGens goes back to the recorded 2, and resetGlobalUidGen goes to 0.
    u.updateInitialUid();
    u.nextGlobalId();
    u.resetGlobalUidGens();
    EXPECT_EQ(u.getCurrentGlobalId(), 2u);
    u.resetGlobalUidGen();
    EXPECT_EQ(u.getCurrentGlobalId(), 0u);
    // From the 32-bit maximum, the increment wraps to 0.
    u.global_uid_gen.current_id = 4294967295u;
    EXPECT_EQ(u.nextGlobalId(), 0u); // wraps

    // Boundaries: 20001 counts as a Pf mode id and 30001 as an As mode id, while 30001 is not Pf
    // and 30000 is not As.
    EXPECT_TRUE(ChallengeState::gameModePf(20001));
    EXPECT_FALSE(ChallengeState::gameModePf(30001));
    EXPECT_TRUE(ChallengeState::gameModeAs(30001));
    EXPECT_FALSE(ChallengeState::gameModeAs(30000));
    EXPECT_TRUE(inList(data::kMultiAvatar, 1224));
    EXPECT_FALSE(inList(data::kMultiAvatar, 1002));
}
