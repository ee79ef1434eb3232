#include "gameserver/src/globals.hpp"
#include "tests/gameserver/state/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace brisvane;
using namespace brisvane::gameserver;

namespace {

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
    auto lists = derivePlayableAvatars(table);
    EXPECT_EQ(lists.AllAvatars, (std::vector<std::uint32_t>{1001, 8001, 1003, 1001, 8000}));
    EXPECT_EQ(lists.AvatarList, (std::vector<std::uint32_t>{1001, 1001, 8000}));
    EXPECT_TRUE(derivePlayableAvatars(std::vector<Entry>{}).AllAvatars.empty());
}

TEST(GlobalsTest, StartUpOnTheSampleSet) {
    auto g = initGameGlobals(BRISVANE_SOURCE_DIR);
    ASSERT_TRUE(g) << name(g.error());
    GameGlobals& globals = **g;
    // From misc.json, worked out by hand.
    EXPECT_EQ(globals.SkinList, (std::vector<std::uint32_t>{1100101, 1131001, 1141501}));
    EXPECT_TRUE(globals.PlayerOutfitList.empty());
    EXPECT_EQ(globals.ItemList, (std::vector<std::uint32_t>{1, 2, 211, 212}));
    EXPECT_EQ(globals.global_misc_defaults.player.uid, 1u);
    EXPECT_EQ(globals.workdir, std::filesystem::path(BRISVANE_SOURCE_DIR));
    // From resources/AvatarConfig.json: 1224, 1310 (adventure id 1311) and
    // 8002 to 8008 are left out; 1001, 1105 and 1106 are the four-star ones.
    EXPECT_EQ(globals.AllAvatars,
              (std::vector<std::uint32_t>{1001, 1004, 1105, 1106, 1304, 1313, 1321, 1406, 8001}));
    EXPECT_EQ(globals.AvatarList, (std::vector<std::uint32_t>{1001, 1105, 1106}));
    EXPECT_FALSE(globals.global_game_config_cache.avatar_config.avatar_config.empty());
    ASSERT_TRUE(globals.global_game_config_cache.gameConfig());
    // Every avatar the new player starts with is in the roster.
    for (auto id : globals.global_misc_defaults.player.lineup)
        EXPECT_TRUE(utils::inlist(globals.AllAvatars, id)) << id;
    deinitGameGlobals(globals);
    EXPECT_TRUE(globals.global_misc_defaults.player.skins.empty());
    EXPECT_TRUE(globals.global_game_config_cache.avatar_config.avatar_config.empty());
}

TEST(GlobalsTest, StartUpStopsAtTheFirstError) {
    test_support::TempFolder dir;
    auto missing = initGameGlobals(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error::FileNotFound);

    // misc.json is read before the tables: its error wins although the folder
    // has no tables either.
    dir.write("misc.json", R"({"players": {}})");
    auto no_player = initGameGlobals(dir.path());
    ASSERT_FALSE(no_player);
    EXPECT_EQ(no_player.error(), Error::MissingPlayerSection);

    // Good defaults, no configuration: the cache's error comes back as it is.
    std::filesystem::copy_file(std::filesystem::path(BRISVANE_SOURCE_DIR) / "misc.json",
                               dir.path() / "misc.json",
                               std::filesystem::copy_options::overwrite_existing);
    auto no_tables = initGameGlobals(dir.path());
    ASSERT_FALSE(no_tables);
    EXPECT_EQ(no_tables.error(), Error::FileNotFound);
}

TEST(GlobalsTest, StartUpListsFollowTheDefaults) {
    GameGlobals g(".");
    g.global_misc_defaults.player.inventory = {{1, 5}, {1, 7}};
    g.global_misc_defaults.player.skins = {3};
    deriveStartupLists(g);
    EXPECT_EQ(g.ItemList, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(g.SkinList, (std::vector<std::uint32_t>{3}));
    g.global_misc_defaults.player.inventory.clear();
    deriveStartupLists(g);
    EXPECT_TRUE(g.ItemList.empty());
}

TEST(GlobalsTest, InitialValues) {
    GameGlobals g(".");
    EXPECT_EQ(g.EnhanceAvatarID, (std::array<std::uint32_t, 4>{1005, 1006, 1205, 1212}));
    EXPECT_EQ(g.AvatarSkinMap, (std::array<data::AvatarSkin, 3>{
                                   {{1001, 1100101}, {1310, 1131001}, {1415, 1141501}}}));
    EXPECT_EQ(g.selectedAvatarID, (std::array<std::uint32_t, 4>{1304, 1313, 1406, 1004}));
    EXPECT_TRUE(g.funmodeAvatarID.empty());
    EXPECT_EQ(g.mc_id, 0u);
    EXPECT_EQ(g.companion_id, 1224u);
    EXPECT_EQ(g.five_star_pity + g.four_star_pity + g.leader_slot, 0u);
    EXPECT_FALSE(g.guaranteed_five_star_rate_up || g.guaranteed_four_star_rate_up || g.on_battle);
    EXPECT_EQ(g.Banner().StandardBanner,
              (std::array<std::uint32_t, 6>{1003, 1004, 1101, 1104, 1209, 1211}));
    EXPECT_EQ(g.Banner().RateUp, (std::array<std::uint32_t, 1>{1321}));
    EXPECT_EQ(g.Banner().RateUpFourStars, (std::array<std::uint32_t, 3>{1210, 1108, 1207}));
    EXPECT_TRUE(g.Challenge().challenge_peak_hard);
    EXPECT_FALSE(g.Challenge().on_challenge);
    EXPECT_FALSE(g.CustomMode().custom_mode);
    EXPECT_FALSE(g.FunMode().on_funmode);
    EXPECT_EQ(g.uids.getCurrentGlobalId(), 0u);
    EXPECT_TRUE(g.AllAvatars.empty() && g.ItemList.empty() && g.SkinList.empty());
}

TEST(GlobalsTest, FixedTables) {
    using namespace brisvane::gameserver::data;
    EXPECT_EQ(MultiAvatar, (std::array<std::uint32_t, 10>{8001, 8002, 8003, 8004, 8005, 8006, 8007,
                                                          8008, 1001, 1224}));
    ASSERT_EQ(LightconeList_3.size(), 23u);
    EXPECT_EQ(LightconeList_3.front(), 20000u);
    EXPECT_EQ(LightconeList_3.back(), 20022u);
    ASSERT_EQ(LightconeList_4.size(), 57u);
    EXPECT_EQ(std::count(LightconeList_4.begin(), LightconeList_4.end(), 21049u), 0);
    EXPECT_EQ(LightconeList_4[48], 21048u);
    EXPECT_EQ(LightconeList_4[49], 21050u);
    EXPECT_EQ(LightconeList_4[51], 21052u);
    EXPECT_EQ(LightconeList_4[52], 22000u);
    EXPECT_EQ(LightconeList_4.back(), 22004u);
    EXPECT_EQ(OwnedChatBubbles.size(), 9u);
    EXPECT_EQ(OwnedChatBubbles.back(), 220008u);
    EXPECT_EQ(OwnedPhoneThemes.size(), 13u);
    EXPECT_EQ(OwnedPhoneThemes.back(), 221012u);
    EXPECT_EQ(OwnedPersonalCardSkin, (std::array<std::uint32_t, 3>{253000, 253001, 253002}));
    EXPECT_EQ(OwnedPhoneCases, (std::array<std::uint32_t, 2>{254000, 254001}));
}

TEST(GameplayStateTest, ChallengeResetKeepsThePeakSettings) {
    utils::ChallengeState c;
    c.SetChallenge(true);
    c.SetChallengeMode(2);
    c.SetChallengeID(30101);
    c.SetChallengeBuffID(5);
    c.challenge_planeID = c.challenge_floorID = c.challenge_entryID = c.challenge_worldID = 1;
    c.challenge_monsterID = c.challenge_eventID = c.challenge_groupID = 1;
    c.challenge_maze_groupID = c.challenge_stageID = 1;
    c.AddAvatar(1001);
    c.AddBlessing(9);
    c.on_peak_king_stage = true;
    c.challenge_peak_hard = false;
    c.saved_peak_lineups[3] = {1001, 1003};
    c.resetChallengeState();

    utils::ChallengeState fresh;
    fresh.on_peak_king_stage = true;
    fresh.challenge_peak_hard = false;
    fresh.saved_peak_lineups[3] = {1001, 1003};
    auto fields = [](const utils::ChallengeState& s) {
        return std::vector<std::uint32_t>{
            s.on_challenge,
            s.challenge_mode,
            s.challengeID,
            s.challenge_buffID,
            s.challenge_planeID,
            s.challenge_floorID,
            s.challenge_entryID,
            s.challenge_worldID,
            s.challenge_monsterID,
            s.challenge_eventID,
            s.challenge_groupID,
            s.challenge_maze_groupID,
            s.challenge_stageID,
            s.on_peak_king_stage,
            s.challenge_peak_hard,
            static_cast<std::uint32_t>(s.avatar_list.size() + s.challenge_blessing.size())};
    };
    EXPECT_EQ(fields(c), fields(fresh));
    EXPECT_EQ(c.saved_peak_lineups, fresh.saved_peak_lineups);
    EXPECT_FALSE(c.FoundStage());
}

TEST(GameplayStateTest, CountersAndModes) {
    utils::CustomModeState m;
    m.ChangeNode();
    EXPECT_EQ(m.challenge_node, 1u);
    EXPECT_FALSE(m.FirstNode());
    m.ChangeNode();
    EXPECT_EQ(m.challenge_node, 0u);
    m.SelectCustomNode(2);
    EXPECT_EQ(m.challenge_node, 1u);

    utils::UidCounters u;
    EXPECT_EQ(u.nextGlobalId(), 1u);
    EXPECT_EQ(u.nextGlobalId(), 2u);
    u.updateInitialUid();
    u.nextGlobalId();
    u.resetGlobalUidGens();
    EXPECT_EQ(u.getCurrentUid(), 2u);
    u.resetGlobalUidGen();
    EXPECT_EQ(u.getCurrentGlobalId(), 0u);
    u.global_uid_gen.current_id = 4294967295u;
    EXPECT_EQ(u.nextGlobalId(), 0u); // wraps

    EXPECT_TRUE(utils::ChallengeState::GameModePF(20001));
    EXPECT_FALSE(utils::ChallengeState::GameModePF(30001));
    EXPECT_TRUE(utils::ChallengeState::GameModeAS(30001));
    EXPECT_FALSE(utils::ChallengeState::GameModeAS(30000));
    EXPECT_TRUE(utils::inlist(data::MultiAvatar, 1224));
    EXPECT_FALSE(utils::inlist(data::MultiAvatar, 1002));
}
