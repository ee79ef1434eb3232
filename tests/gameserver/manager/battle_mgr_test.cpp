/*
 * Tests the battle-building code of the manager layer. Most cases go through BattleMgrTest::setUp,
 * which passes a lineup, configured avatars, monster waves, blessings, a stage id and a monster
 * level to commonBattleSetup and returns the filled SceneBattleInfo. The result also depends on
 * GameGlobals fields: the leader slot, the selected and fun-mode lineups, and the challenge and
 * custom-mode state. Each test sets those fields before calling setUp, and they persist across the
 * calls within that test. Separate suites cover logicRandomSeed, BattleManager::createBattle over
 * a sample configuration folder, and ChallengeStageManager::createChallengeStage over a replaced
 * stage table.
 */
#include "gameserver/src/manager/battle_mgr.hpp"
#include "gameserver/src/state/globals.hpp"
#include "tests/support/battle_buffs.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sample_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using data::avatar_config::Element;
using data::game_config::Avatar;
using gameserver::testing::Buff;
using gameserver::testing::buffs;
using gameserver::testing::skill;

namespace {

using Ids = std::vector<std::uint32_t>;
using Waves = std::vector<Ids>;

// The owner index that marks a buff as belonging to no avatar, and also the ceiling that scaled or
// derived values saturate to instead of wrapping.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Every other Avatar field keeps its default, so a test sets only what it checks. use_technique
// decides whether the avatar adds technique buffs.
Avatar battleAvatar(std::uint32_t id, bool use_technique = false) {
    Avatar a;
    a.id = id;
    a.use_technique = use_technique;
    return a;
}

// Keeps the order and the repeats of battle_avatar_list, so comparisons check both lineup order
// and duplicated avatars.
Ids avatarIds(const proto::SceneBattleInfo& battle) {
    Ids out;
    for (const auto& a : battle.battle_avatar_list)
        out.push_back(a.id);
    return out;
}

// Each test gets a fresh GameGlobals rooted at ".". Fields a test changes do not reach the next
// test, but they do stay set across setUp calls inside one test.
struct BattleMgrTest : ::testing::Test {
    std::unique_ptr<GameGlobals> globals = std::make_unique<GameGlobals>(".");

    // The element of each row decides the leader's opening-attack buff, as the tests below show:
    // 1304 Physical gives 1000111, 1313 Ice gives 1000113 and 1406 Wind gives 1000115. An avatar
    // with no row, such as 1004, gets buff id 0.
    BattleMgrTest() {
        auto& rows = globals->global_game_config_cache.avatar_config.avatar_config;
        rows.push_back({.avatar_id = 1304,
                        .adventure_player_id = 1304,
                        .rarity = 5,
                        .damage_type = Element::Physical});
        rows.push_back({.avatar_id = 1313,
                        .adventure_player_id = 1313,
                        .rarity = 5,
                        .damage_type = Element::Ice});
        rows.push_back({.avatar_id = 1406,
                        .adventure_player_id = 1406,
                        .rarity = 5,
                        .damage_type = Element::Wind});
        rows.push_back({.avatar_id = 1313,
                        .adventure_player_id = 1313,
                        .rarity = 5,
                        .damage_type = Element::Fire}); // a second row: the first one counts
    }

    // Runs the shared setup over `lineup` on stage `stage`.
    proto::SceneBattleInfo setUp(const Ids& lineup, const std::vector<Avatar>& avatars,
                                 const Waves& waves = {}, const Ids& blessings = {},
                                 std::uint32_t stage = 1, std::uint32_t level = 0) {
        // The stage id is written before the call because commonBattleSetup reads it from the
        // battle it fills; BattleTargetsByStage relies on this to choose the battle targets.
        proto::SceneBattleInfo battle;
        battle.stage_id = stage;
        auto r = manager::commonBattleSetup(*globals, battle,
                                            {.lineup = lineup,
                                             .avatars = avatars,
                                             .monster_waves = waves,
                                             .monster_level = level,
                                             .blessings = blessings});
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros return void and cannot
        // appear in a function that returns the battle. A failed setup is still reported, and the
        // partly filled battle is returned.
        EXPECT_TRUE(r);
        return battle;
    }
};

TEST_F(BattleMgrTest, BattleAvatarCarriesConfigurationRelicsLightConeAndSkillTree) {
    auto& tree = globals->global_game_config_cache.avatar_skill_config.avatar_skill_tree_config;
    // Only avatar 1006's rows count. Of the two 1006002 rows, the one at level 1 of 10 is absent
    // from the expected list and the one at level 10 of 10 is present. Row 1304001 belongs to
    // another avatar.
    tree = {{.point_id = 1006001, .avatar_id = 1006, .level = 6, .max_level = 6},
            {.point_id = 1006002, .avatar_id = 1006, .level = 1, .max_level = 10}, // not at max
            {.point_id = 1304001, .avatar_id = 1304, .level = 6, .max_level = 6},  // other avatar
            {.point_id = 1006002, .avatar_id = 1006, .level = 10, .max_level = 10}};
    Avatar a = battleAvatar(1006); // one of the four enhanced avatars
    a.hp = 100;
    a.sp = 50;
    a.level = 80;
    a.promotion = 6;
    a.rank = 2;
    a.lightcone = {.id = 0, .rank = 5, .level = 70, .promotion = 4}; // sent also with id 0
    data::game_config::Relic relic{.id = 61011, .level = 15, .main_affix_id = 1, .sub_count = 4};
    // Slot 1 has stat 5, so it becomes sub-affix {5, 2, 3}. sub_count is 4, but only slots 1 and
    // 3, the two with a stat id, reach sub_affix_list.
    relic.stat1 = 5, relic.cnt1 = 2, relic.step1 = 3;
    relic.cnt2 = 9, relic.step2 = 9; // no stat: left out whatever its count
    relic.stat3 = 7, relic.cnt3 = 1, relic.step3 = 0;
    // The second relic sets no stats, so its expected entry has an empty sub_affix_list.
    a.relics = {relic, {.id = 61012, .level = 3, .main_affix_id = 4}};

    auto battle = setUp({1006}, {a});
    ASSERT_EQ(battle.battle_avatar_list.size(), 1u);
    proto::BattleAvatar expected;
    expected.avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE;
    expected.id = 1006;
    expected.level = 80;
    expected.rank = 2;
    expected.promotion = 6;
    // hp and sp are scaled by 100: hp 100 becomes 10000, and sp 50 becomes cur_sp 5000 against a
    // max_sp of 10000.
    expected.hp = 10000;
    expected.sp_bar = proto::SpBarInfo{.cur_sp = 5000, .max_sp = 10000};
    // 1006 gets enhanced_id 1, while PointsSaturateInsteadOfWrapping shows that 1313 gets 0.
    expected.enhanced_id = 1;
    expected.relic_list = {{.id = 61011,
                            .level = 15,
                            .main_affix_id = 1,
                            .sub_affix_list = {{.affix_id = 5, .cnt = 2, .step = 3},
                                               {.affix_id = 7, .cnt = 1, .step = 0}}},
                           {.id = 61012, .level = 3, .main_affix_id = 4}};
    expected.equipment_list = {{.id = 0, .level = 70, .promotion = 4, .rank = 5}};
    expected.skilltree_list = {{.point_id = 1006001, .level = 6},
                               {.point_id = 1006002, .level = 10}};
    EXPECT_EQ(battle.battle_avatar_list[0], expected);
}

TEST_F(BattleMgrTest, PointsSaturateInsteadOfWrapping) {
    Avatar a = battleAvatar(1304);
    a.hp = 42949672; // the largest that fits after scaling
    // 42949673 × 100 = 4294967300, which exceeds 4294967295, so cur_sp clamps to kMax.
    a.sp = 42949673;
    Avatar b = battleAvatar(1313);
    // kMax scaled by 100 also clamps to kMax rather than wrapping to a small number.
    b.hp = kMax;
    b.sp = 0;
    auto battle = setUp({1304, 1313}, {a, b});
    ASSERT_EQ(battle.battle_avatar_list.size(), 2u);
    // 42949672 × 100 = 4294967200 fits in uint32 and is kept exactly.
    EXPECT_EQ(battle.battle_avatar_list[0].hp, 4294967200u);
    EXPECT_EQ(battle.battle_avatar_list[0].sp_bar->cur_sp, kMax);
    EXPECT_EQ(battle.battle_avatar_list[1].hp, kMax);
    EXPECT_EQ(battle.battle_avatar_list[1].sp_bar->cur_sp, 0u);
    EXPECT_EQ(battle.battle_avatar_list[1].enhanced_id, 0u);
}

// Which configured avatars fight, and the index each one's technique buffs
// are owned by.
TEST_F(BattleMgrTest, LineupPicksEveryConfiguredMatchInLineupOrder) {
    const std::vector<Avatar> avatars = {battleAvatar(1313, true), battleAvatar(1304, true),
                                         battleAvatar(1406, false), battleAvatar(1313, true)};
    globals->global_game_config_cache.avatar_skill_config.avatar_skill_tree_config = {
        {.point_id = 1313001, .avatar_id = 1313, .level = 6, .max_level = 6},
        {.point_id = 1304001, .avatar_id = 1304, .level = 6, .max_level = 6},
        {.point_id = 1313002, .avatar_id = 1313, .level = 10, .max_level = 10}};
    // Lineup ids 0 and 1001 match no configured avatar and are skipped without taking an index.
    // Indexes 0 to 3 therefore go to 1304, 1313, 1313 and 1406, and 1313 appears twice because it
    // is configured twice.
    auto battle = setUp({1304, 0, 1313, 1001, 1406}, avatars);
    EXPECT_EQ(avatarIds(battle), (Ids{1304, 1313, 1313, 1406}));
    // Each listing of an avatar carries its whole skill tree.
    const std::vector<proto::AvatarSkillTree> tree_1313 = {{1313001, 6}, {1313002, 10}};
    EXPECT_EQ(battle.battle_avatar_list[1].skilltree_list, tree_1313);
    EXPECT_EQ(battle.battle_avatar_list[2].skilltree_list, tree_1313);
    // 1406 has no row in this skill-tree table, so its list is empty.
    EXPECT_TRUE(battle.battle_avatar_list[3].skilltree_list.empty());
    // 1406 does not use its technique, so the three technique buffs come from 1304 and the two
    // 1313 entries. The leader's opening attack is appended last and is cut off here.
    auto list = buffs(battle);
    list.resize(3);                                              // the opening attack follows
    EXPECT_EQ(list, (std::vector<Buff>{{130403, 0, skill(3)},    // the empty slot takes no index
                                       {131301, 1, skill(0)},    // configured twice: twice,
                                       {131301, 2, skill(0)}})); // at n and n + 1
}

TEST_F(BattleMgrTest, TechniqueBuffsByRule) {
    // The slot stays set for every case of the loop. It is the owner index of buff 1000121 in the
    // 1414 and 1412 cases, although the lineup holds only two avatars.
    globals->leader_slot = 2;
    struct Case {
        std::uint32_t id;
        std::vector<Buff> buffs; // owned by avatar index 1
    };
    // The last two cases follow id × 100 + 1 up to the uint32 limit. 42949672 gives 4294967201,
    // which fits; 42949673 would give 4294967301, which is above 4294967295, so the result is
    // kMax.
    const Case cases[] = {
        {1224,
         {{122402, 1, skill(0)},
          {122403, 1, skill(0)},
          {122401, 1, {{"#ADF_1", 3}, {"#ADF_2", 3}}}}},
        {1414, {{141401, 1, skill(0)}, {1000121, 2, skill(0)}}}, // the second owned by the leader
        {1412, {{141201, 1, skill(0)}, {1000121, 2, skill(0)}}},
        {1304, {{130403, 1, skill(3)}}},
        {1310, {{131001, 1, skill(0)}, {131002, 1, skill(0)}, {1000112, 1, skill(0)}}},
        {1308, {{1000119, 1, skill(0)}, {130803, 1, skill(0)}}},
        {1006, {{1000119, 1, skill(0)}, {100601, 1, skill(0)}}},
        {1317, {{1000119, 1, skill(0)}, {131701, 1, skill(0)}}},
        {8004, {{800301, 1, skill(0)}}},
        {8006, {{800501, 1, skill(0)}}},
        {8008, {{800701, 1, skill(0)}}},
        {8002, {{800201, 1, skill(0)}}},
        {1107, {{110701, 1, skill(0)}}},
        {42949672, {{4294967201, 1, skill(0)}}},
        {42949673, {{kMax, 1, skill(0)}}}, // saturates instead of wrapping
    };
    for (const auto& c : cases) {
        // The first avatar does not use its technique.
        auto battle = setUp({1406, c.id}, {battleAvatar(1406), battleAvatar(c.id, true)});
        auto list = buffs(battle);
        // Each setUp returns a new battle, so the only extra entry is the leader's opening attack.
        // It comes last and is removed by pop_back before the comparison.
        ASSERT_EQ(list.size(), c.buffs.size() + 1) << c.id;
        list.pop_back();
        EXPECT_EQ(list, c.buffs) << c.id;
    }
}

TEST_F(BattleMgrTest, BuffOrderAndTheGlobalPassive) {
    // With 1407 in all_avatars, the passive 140703 comes last, owned by index 1. The second half
    // of the test drops 1407, and the passive disappears.
    globals->all_avatars = {1001, 1407};
    // The leader is selected_avatar_id[leader_slot]; slot 1 holds 1304, whose Physical row gives
    // 1000111.
    globals->selected_avatar_id = {1406, 1304, 0, 0};
    globals->leader_slot = 1;
    // The expected order is: technique buffs in lineup order, then the leader's opening attack,
    // then the blessings in the order given with owner kMax, then the passive.
    auto battle = setUp({1304, 1313}, {battleAvatar(1304, true), battleAvatar(1313, true)}, {},
                        {1000101, 1000102});
    EXPECT_EQ(buffs(battle), (std::vector<Buff>{{130403, 0, skill(3)},
                                                {131301, 1, skill(0)},
                                                {1000111, 1, skill(1)}, // leader 1304: physical
                                                {1000101, kMax, skill(0)},
                                                {1000102, kMax, skill(0)},
                                                {140703, 1, skill(0)}}));

    globals->all_avatars = {1001};
    // An empty lineup with no configured avatars still produces the opening attack of the leader
    // taken from selected_avatar_id.
    EXPECT_EQ(buffs(setUp({}, {})), (std::vector<Buff>{{1000111, 1, skill(1)}}));
}

TEST_F(BattleMgrTest, OpeningAttackOfTheLeader) {
    struct Case {
        const char* what;
        bool funmode;
        Ids funmode_lineup;
        std::uint32_t slot;
        std::uint32_t buff;
    };
    const Case cases[] = {
        {"first of two rows: ice", false, {}, 1, 1000113},
        {"wind", false, {}, 2, 1000115},
        {"no avatar-table row", false, {}, 3, 0},
        {"slot past the lineup", false, {}, 9, 0},
        {"slot far past the lineup", false, {}, kMax, 0},
        {"fun-mode lineup", true, {1406, 1304}, 1, 1000111},
        {"slot past the fun-mode lineup", true, {1406, 1304}, 2, 0},
        {"empty fun-mode lineup", true, {}, 0, 0},
    };
    // Slot 1 holds 1313 (Ice, 1000113), slot 2 holds 1406 (Wind, 1000115), and slot 3 holds 1004,
    // which has no avatar row and so gives id 0.
    globals->selected_avatar_id = {1304, 1313, 1406, 1004};
    for (const auto& c : cases) {
        // With fun mode on, the leader is read from funmode_avatar_id instead. Slot 1 of {1406,
        // 1304} is 1304, which is Physical and gives 1000111; slot 2 of that list, and any slot of
        // an empty list, give 0.
        globals->fun_mode_state.on_funmode = c.funmode;
        globals->funmode_avatar_id = c.funmode_lineup;
        // The owner index equals the slot even when the buff id is 0 or the slot lies past every
        // lineup, kMax included. The buff is never dropped from the list.
        globals->leader_slot = c.slot;
        // The lineup passed in does not choose the leader.
        EXPECT_EQ(buffs(setUp({1313}, {})), (std::vector<Buff>{{c.buff, c.slot, skill(1)}}))
            << c.what;
    }
}

TEST_F(BattleMgrTest, MonsterWaves) {
    const Waves waves = {{3013010, 1012010}, {}, {3024010}};
    // Level 80 is copied into every wave's monster_param, including the empty middle wave.
    auto battle = setUp({}, {}, waves, {}, 1, 80);
    ASSERT_EQ(battle.monster_wave_list.size(), 3u);
    for (std::size_t w = 0; w < waves.size(); ++w) {
        const auto& wave = battle.monster_wave_list[w];
        ASSERT_TRUE(wave.monster_param);
        EXPECT_EQ(*wave.monster_param, proto::SceneMonsterWaveParam{.level = 80});
        // Monsters keep their wave and their order, with max_hp 0 when no hit-point value is set.
        ASSERT_EQ(wave.monster_list.size(), waves[w].size());
        for (std::size_t m = 0; m < waves[w].size(); ++m)
            EXPECT_EQ(wave.monster_list[m],
                      (proto::SceneMonster{.max_hp = 0, .monster_id = waves[w][m]}));
    }
    // A set hit-point value counts also with fun mode off.
    globals->fun_mode_state.max_hp = 5000;
    // The waves are rebuilt from scratch. The omitted level defaults to 0, and only the max_hp
    // from fun_mode_state is checked.
    battle = setUp({}, {}, waves);
    EXPECT_EQ(battle.monster_wave_list[2].monster_list[0].max_hp, 5000u);
}

TEST_F(BattleMgrTest, BattleTargetsByStage) {
    using Targets = std::vector<proto::BattleTarget>;
    using Map = std::vector<std::pair<std::uint32_t, Targets>>;
    // Memory targets are returned for stage ids in 30301000..30319000, 30019000..30019100 and
    // 30021000..30021100, ends included, as the cases one past each end show. Map is a vector, so
    // key order and duplicate keys are compared as produced.
    const Map memory = {
        {1, {{10002, 0, 80000}}}, {2, {}}, {3, {}}, {5, {{2001, 0, 0}, {2002, 0, 0}}}};
    struct Case {
        std::uint32_t stage;
        bool challenge;
        std::uint32_t node;
        Map targets;
    };
    // Challenge mode changes the key-1 target from 10002 to 10003, and custom node 1 also sets its
    // middle value to 40000. Stages 420100 through 420900 give the single target 90005, and
    // 1010101 gives none.
    const Case cases[] = {
        {30301000, false, 0, memory},
        {30319000, false, 0, memory},
        {30019000, false, 0, memory},
        {30019100, false, 0, memory},
        {30021000, false, 0, memory},
        {30021100, false, 0, memory},
        {30301000,
         true,
         0,
         {{1, {{10003, 0, 80000}}}, {2, {}}, {3, {}}, {5, {{2001, 0, 0}, {2002, 0, 0}}}}},
        {30301000,
         true,
         1,
         {{1, {{10003, 40000, 80000}}}, {2, {}}, {3, {}}, {5, {{2001, 0, 0}, {2002, 0, 0}}}}},
        {30319001, false, 0, {}},
        {30019101, false, 0, {}},
        {30300999, false, 0, {}},
        {30018999, false, 0, {}},
        {30020999, false, 0, {}},
        {30021101, false, 0, {}},
        {420099, false, 0, {}},
        {420100, false, 0, {{1, {{90005, 2000, 0}}}}},
        {420900, false, 0, {{1, {{90005, 2000, 0}}}}},
        {420901, false, 0, {}},
        {1010101, false, 0, {}},
    };
    for (const auto& c : cases) {
        // Both fields persist between iterations. Every case sets both, so no case inherits the
        // previous case's values.
        globals->challenge_state.on_challenge = c.challenge;
        globals->custom_mode_state.challenge_node = c.node;
        auto battle = setUp({}, {}, {}, {}, c.stage);
        Map got;
        for (const auto& [key, list] : battle.battle_target_info) {
            // An empty list is still sent, as a present empty message.
            EXPECT_TRUE(list) << c.stage << " key " << key;
            // A missing list is recorded as empty, so the map comparison still runs after the
            // presence check fails.
            got.emplace_back(key, list ? list->battle_target_list : Targets{});
        }
        EXPECT_EQ(got, c.targets) << c.stage;
    }
}

TEST(BattleSeedTest, ClockModuloTwoToThe32MinusOne) {
    // The seed is the clock value modulo 4294967295 (2^32 − 1, not 2^32): 4294967295 maps to 0 and
    // 4294967296 maps to 1.
    EXPECT_EQ(manager::logicRandomSeed(0), 0u);
    EXPECT_EQ(manager::logicRandomSeed(1700000000), 1700000000u);
    EXPECT_EQ(manager::logicRandomSeed(4294967294), 4294967294u);
    EXPECT_EQ(manager::logicRandomSeed(4294967295), 0u);
    EXPECT_EQ(manager::logicRandomSeed(4294967296), 1u);
}

TEST(CreateBattleTest, ConfiguredBattleForTheBattleLineup) {
    gameserver::testing::SampleSet folder;
    // SampleSet supplies a folder holding the sample configuration, which initGameGlobals loads.
    // name() turns a load error into text for the failure message.
    auto globals = initGameGlobals(folder.path());
    ASSERT_TRUE(globals) << name(globals.error());
    (*globals)->selected_avatar_id = {1313, 0, 8001, 1304};
    // builder is const, yet each createBattle call reads the current globals and files, so later
    // changes to either affect it.
    const manager::BattleManager builder{**globals};
    // The clock is read before the call, so the seed may fall in the same second or the next one.
    // If the seed were earlier, the unsigned difference would wrap to a large value and the check
    // would fail.
    const auto before = std::chrono::system_clock::now();
    auto battle = builder.createBattle();
    ASSERT_TRUE(battle) << name(battle.error());
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    EXPECT_LE(battle->logic_random_seed - manager::logicRandomSeed(now), 1u);
    // The sample configuration.
    EXPECT_EQ(battle->rounds_limit, 30u);
    EXPECT_EQ(battle->battle_id, 1u);
    EXPECT_EQ(battle->stage_id, 1010101u);
    EXPECT_EQ(battle->monster_wave_length, 2u);
    EXPECT_EQ(battle->world_level, 6u);
    // The 0 slot of selected_avatar_id is skipped, leaving three avatars in slot order.
    EXPECT_EQ(avatarIds(*battle), (Ids{1313, 8001, 1304}));
    ASSERT_EQ(battle->monster_wave_list.size(), 2u);
    EXPECT_EQ(battle->monster_wave_list[0].monster_param->level, 80u);

    // Fun mode fights with the fun-mode lineup.
    (*globals)->fun_mode_state.on_funmode = true;
    (*globals)->funmode_avatar_id = {1224, 1224};
    battle = builder.createBattle();
    ASSERT_TRUE(battle);
    EXPECT_EQ(avatarIds(*battle), (Ids{1224, 1224}));

    // Without config.json (and without the export) nothing is built.
    std::filesystem::remove(folder.path() / "config.json");
    // Each createBattle call reads the configuration again, so the deleted file surfaces as
    // Error::FileNotFound.
    battle = builder.createBattle();
    ASSERT_FALSE(battle);
    EXPECT_EQ(battle.error(), Error::FileNotFound);
}

// The challenge battle over the sample configuration (battle 1) and a stage
// table of its own: stage 777 twice (the first counts), with an empty wave.
struct ChallengeStageTest : ::testing::Test {
    gameserver::testing::SampleSet folder;
    std::unique_ptr<GameGlobals> globals;
    ChallengeState* state = nullptr;

    // state points into globals and is set after globals has been moved in. It stays valid because
    // globals is never replaced afterwards.
    void SetUp() override {
        auto built = initGameGlobals(folder.path());
        ASSERT_TRUE(built) << name(built.error());
        globals = std::move(*built);
        // The stage table is replaced after loading. Stage 776 is never selected, and only the
        // first 777 row (level 55, three waves) shows up in the battles.
        globals->global_game_config_cache.stage_config.stage_config = {
            {.monster_list = {{11, 12}}, .level = 10, .stage_id = 776},
            {.monster_list = {{21, 22}, {}, {23}}, .level = 55, .stage_id = 777},
            {.monster_list = {{31}}, .level = 99, .stage_id = 777},
        };
        state = &globals->challenge_state;
        state->challenge_stage_id = 777;
    }

    Result<proto::SceneBattleInfo> build() const {
        // Each build creates a new ChallengeStageManager over the current globals, so state
        // changes made between calls are seen.
        return manager::ChallengeStageManager{*globals}.createChallengeStage();
    }

    // The blessings are the buffs that belong to no avatar.
    static Ids blessings(const proto::SceneBattleInfo& battle) {
        Ids ids;
        for (const auto& buff : battle.buff_list)
            if (buff.owner_index == kMax) ids.push_back(buff.id);
        return ids;
    }
};

TEST_F(ChallengeStageTest, StageWavesRoundsByModeLineupAndEveryBlessing) {
    globals->selected_avatar_id = {1313, 0, 1304, 0};
    // Two resolutions of one PF challenge: the pair twice, and both count.
    state->challenge_blessing = {500, 700, 500, 700};
    struct Case {
        ChallengeMode mode;
        std::uint32_t rounds;
    };
    // PF limits rounds to 4, while MoC and AS use 30. Everything else matches across the modes,
    // including all four blessings, which shows that none are removed as duplicates.
    for (const auto& c :
         {Case{ChallengeMode::Moc, 30}, Case{ChallengeMode::Pf, 4}, Case{ChallengeMode::As, 30}}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.mode));
        state->challenge_mode = c.mode;
        auto battle = build();
        ASSERT_TRUE(battle) << name(battle.error());
        EXPECT_EQ(battle->rounds_limit, c.rounds);
        EXPECT_EQ(battle->battle_id, 1u) << "the configured battle's id";
        EXPECT_EQ(battle->stage_id, 777u);
        EXPECT_EQ(battle->monster_wave_length, 3u);
        EXPECT_EQ(battle->world_level, 6u);
        Waves waves;
        for (const auto& wave : battle->monster_wave_list) {
            Ids ids;
            for (const auto& m : wave.monster_list)
                ids.push_back(m.monster_id);
            waves.push_back(ids);
            ASSERT_TRUE(wave.monster_param);
            EXPECT_EQ(wave.monster_param->level, 55u);
        }
        EXPECT_EQ(waves, (Waves{{21, 22}, {}, {23}}));
        // The 0 slots of selected_avatar_id are skipped.
        EXPECT_EQ(avatarIds(*battle), (Ids{1313, 1304}));
        EXPECT_EQ(blessings(*battle), (Ids{500, 700, 500, 700}));
    }

    // Fun mode fights with the fun-mode lineup.
    globals->funmode_avatar_id = {1304, 1304, 1313};
    globals->fun_mode_state.on_funmode = true;
    auto battle = build();
    ASSERT_TRUE(battle);
    EXPECT_EQ(avatarIds(*battle), (Ids{1304, 1304, 1313}));
}

TEST_F(ChallengeStageTest, NoStageOrAMissingStageGiveAnEmptyBattle) {
    // Without a stage nothing is reloaded: not even a missing config.json is
    // noticed.
    std::filesystem::remove(folder.path() / "config.json");
    state->challenge_stage_id = 0;
    {
        // LogCapture collects log lines while it is in scope. The block ends it before the next
        // capture starts.
        gameserver::testing::LogCapture log;
        auto battle = build();
        ASSERT_TRUE(battle) << name(battle.error());
        // A default SceneBattleInfo is returned as a success, not as an error.
        EXPECT_EQ(*battle, proto::SceneBattleInfo{});
        EXPECT_EQ(log.lines(), std::vector<std::string>{
                                   "info: Challenge stage ID is 0, skipping challenge battle "
                                   "creation and returning an empty battle info.\n"});
    }
    // With a stage the configuration is checked first, and its error returned.
    state->challenge_stage_id = 777;
    auto failed = build();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), Error::FileNotFound);

    // Restoring config.json from the source tree lets the reload succeed, so this case reaches the
    // stage lookup. 4294967295 matches no stage row, which gives an empty battle and an error log
    // line, still reported as a success.
    std::filesystem::copy_file(std::filesystem::path(BRISVANE_SOURCE_DIR) / "config.json",
                               folder.path() / "config.json");
    state->challenge_stage_id = 4294967295u;
    gameserver::testing::LogCapture log;
    auto battle = build();
    ASSERT_TRUE(battle) << name(battle.error());
    EXPECT_EQ(*battle, proto::SceneBattleInfo{});
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "error: Challenge stage with ID 4294967295 not found in config.\n"});
}

} // namespace
