/*
 * Tests ChallengeManager, which resolves a challenge id into ChallengeState. createChallenge
 * follows the challenge config to a map entrance for the current custom node, then to the floor
 * and the maze planes listing it. From these it writes the floor, world, monster, event, group,
 * plane, entry and stage ids, picks the mode from the id range, appends blessings for PF and AS,
 * and returns a CurChallenge record. createChallengePeak resolves peak records through the
 * entrance's own plane, with tag or hard-tag blessings, and calChallengePeakEventId picks the
 * stage event. State accumulates across calls unless resetChallengeState clears it, so tests
 * compare a nine-field snapshot taken before and after.
 */
#include "gameserver/src/manager/challenge_mgr.hpp"
#include "gameserver/src/state/globals.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;

namespace {

using Ids = std::vector<std::uint32_t>;
using data::challenge_config::ChallengeConfig;
using BuffVariant = decltype(proto::ChallengeCurBuffInfo{}.MLNEDDHOJGC);

// Only the id, floor and plane are set; every other field keeps its default.
data::misc_config::MapEntrance entrance(std::uint32_t id, std::uint32_t floor_id,
                                        std::uint32_t plane_id) {
    data::misc_config::MapEntrance e;
    e.id = id;
    e.floor_id = floor_id;
    e.plane_id = plane_id;
    return e;
}

// A small world: MoC 1011 (second node without a group), PF 20011 and AS
// 30011 on both nodes, each node behind its own entrance and floor, and a
// maze plane per floor pair.
struct ChallengeMgrTest : ::testing::Test {
    // Members initialise in declaration order, so globals exists before manager and state bind to
    // *globals. Moving those two members above globals would dereference a null pointer.
    std::unique_ptr<GameGlobals> globals = std::make_unique<GameGlobals>(".");
    manager::ChallengeManager manager{*globals};
    ChallengeState& state = globals->challenge_state;

    void SetUp() override {
        auto& cache = globals->global_game_config_cache;
        // 1011 has no second group and buff 0. 20011 and 30011 have both groups, and their buffs
        // 500 and 600 become the first id of each blessing pair.
        cache.challenge_maze_config.challenge_config = {
            challenge(1011, 101, 102, 5, std::nullopt, 0),
            challenge(20011, 201, 202, 7, 8, 500),
            challenge(30011, 301, 302, 9, 10, 600),
        };
        // Each entrance maps to a floor and a plane: 1011 uses entrances 101 and 102, 20011 uses
        // 201 and 202, and 30011 uses 301 and 302.
        cache.map_entrance_config.map_entrance_config = {
            entrance(101, 1001, 1), entrance(102, 1002, 1), entrance(201, 2001, 2),
            entrance(202, 2002, 2), entrance(301, 3001, 3), entrance(302, 3002, 3),
        };
        // Planes are found by floor. Floors 1001 and 1002 resolve to plane 20501 and world 301,
        // and the other two floor pairs resolve the same way.
        cache.maze_config.maze_plane_config = {
            {.floor_id_list = {1001, 1002}, .challenge_plane_id = 20501, .world_id = 301},
            {.floor_id_list = {2001, 2002}, .challenge_plane_id = 20502, .world_id = 302},
            {.floor_id_list = {3001, 3002}, .challenge_plane_id = 20503, .world_id = 303},
        };
    }

    // Node 1 lists end in monster id*10+1 and event id*100+1; node 2 in +2.
    static ChallengeConfig challenge(std::uint32_t id, std::uint32_t entrance1,
                                     std::uint32_t entrance2, std::uint32_t group1,
                                     std::optional<std::uint32_t> group2, std::uint32_t buff) {
        ChallengeConfig c;
        c.id = id;
        c.map_entrance_id = entrance1;
        c.map_entrance_id2 = entrance2;
        c.maze_group_id1 = group1;
        c.maze_group_id2 = group2;
        c.maze_buff_id = buff;
        // The leading 7, 8 and 9 show that the last entry of each list is the one taken: MoC on
        // node 1 resolves monster 10111 and event 101101.
        c.npc_monster_id_list1 = {7, id * 10 + 1};
        c.npc_monster_id_list2 = {id * 10 + 2};
        c.event_id_list1 = {8, 9, id * 100 + 1};
        c.event_id_list2 = {id * 100 + 2};
        return c;
    }

    struct Scene {
        std::uint32_t floor, world, monster, event, group, maze_group, plane, entry, stage;
        // The defaulted equality compares all nine fields, so one EXPECT_EQ checks the whole
        // resolved scene.
        friend bool operator==(const Scene&, const Scene&) = default;
    };
    Scene scene() const {
        return {state.challenge_floor_id, state.challenge_world_id, state.challenge_monster_id,
                state.challenge_event_id, state.challenge_group_id, state.challenge_maze_group_id,
                state.challenge_plane_id, state.challenge_entry_id, state.challenge_stage_id};
    }
};

TEST(ChallengeModeTest, ModeFromTheIdsRange) {
    // MoC covers 0 through 20000 and exactly 30000; PF covers 20001 through 29999; AS covers 30001
    // up to the uint32 maximum.
    const std::pair<std::uint32_t, ChallengeMode> cases[] = {
        {0, ChallengeMode::Moc},    {1011, ChallengeMode::Moc},       {20000, ChallengeMode::Moc},
        {20001, ChallengeMode::Pf}, {29999, ChallengeMode::Pf},       {30000, ChallengeMode::Moc},
        {30001, ChallengeMode::As}, {4294967295u, ChallengeMode::As},
    };
    for (const auto& [id, mode] : cases)
        EXPECT_EQ(manager::challengeModeOf(id), mode) << id;
}

TEST_F(ChallengeMgrTest, MocOnTheFirstNode) {
    state.challenge_mode = ChallengeMode::As; // left as it is by a MoC resolution
    LogCapture log;
    // MoC does not use the buff argument 77: the blessings stay empty and the record has no
    // stage_info.
    auto record = manager.createChallenge(1011, 77);

    proto::CurChallenge expected;
    expected.challenge_id = 1011;
    expected.extra_lineup_type = proto::ExtraLineupType::LINEUP_CHALLENGE;
    expected.status = proto::ChallengeStatus::CHALLENGE_DOING;
    EXPECT_EQ(record, expected);
    // Entrance 101 gives floor 1001, and the plane listing that floor gives 20501 and world 301.
    // Group and maze group both take maze_group_id1, which is 5, and the stage equals the event
    // id.
    EXPECT_EQ(scene(), (Scene{1001, 301, 10111, 101101, 5, 5, 20501, 101, 101101}));
    EXPECT_EQ(state.challenge_mode, ChallengeMode::As);
    EXPECT_TRUE(state.challenge_blessing.empty());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"TRACING CONFIG ID 1011 WITH CHALLENGE ID 1011\n"});
}

TEST_F(ChallengeMgrTest, PfAndAsCarryTheirBlessingPair) {
    auto pf = manager.createChallenge(20011, 700);
    // PF records carry score_id 40000, while the AS record below carries 0.
    EXPECT_EQ(pf.score_id, 40000u);
    ASSERT_TRUE(pf.stage_info);
    // The story-buff list is the challenge's maze_buff_id 500 followed by the buff argument 700.
    EXPECT_EQ(pf.stage_info->MLNEDDHOJGC,
              (BuffVariant{proto::ChallengeCurBuffInfo::cur_story_buffs{
                  proto::ChallengeStoryBuffList{.buff_list = {500, 700}}}}));
    EXPECT_EQ(state.challenge_blessing, (Ids{500, 700}));
    EXPECT_EQ(state.challenge_mode, ChallengeMode::Pf);
    EXPECT_EQ(scene(), (Scene{2001, 302, 200111, 2001101, 7, 7, 20502, 201, 2001101}));

    // AS on the second node: its own ids, the boss variant, appended after.
    globals->custom_mode_state.selectCustomNode(2);
    // Node 2 selects map_entrance_id2 302, maze_group_id2 10 and the list2 ids 300112 and 3001102,
    // and it marks the record LINEUP_CHALLENGE_2.
    auto as = manager.createChallenge(30011, 701);
    EXPECT_EQ(as.extra_lineup_type, proto::ExtraLineupType::LINEUP_CHALLENGE_2);
    EXPECT_EQ(as.score_id, 0u);
    ASSERT_TRUE(as.stage_info);
    EXPECT_EQ(as.stage_info->MLNEDDHOJGC,
              (BuffVariant{proto::ChallengeCurBuffInfo::cur_boss_buffs{proto::ChallengeBossBuffList{
                  .buff_list = {600, 701}, .challenge_boss_const = 1}}}));
    // Blessings are not reset between challenges, so the AS pair is appended after the PF pair.
    EXPECT_EQ(state.challenge_blessing, (Ids{500, 700, 600, 701}));
    EXPECT_EQ(state.challenge_mode, ChallengeMode::As);
    EXPECT_EQ(scene(), (Scene{3002, 303, 300112, 3001102, 10, 10, 20503, 302, 3001102}));

    // Resolving again appends the pair again.
    manager.createChallenge(30011, 701);
    EXPECT_EQ(state.challenge_blessing, (Ids{500, 700, 600, 701, 600, 701}));
}

TEST_F(ChallengeMgrTest, SecondNodeWithoutAGroupChangesNothing) {
    // The PF resolution leaves a filled scene to compare against.
    manager.createChallenge(20011, 700);
    const Scene before = scene();
    globals->custom_mode_state.selectCustomNode(2);
    LogCapture log;
    // 1011 has no maze_group_id2, so on node 2 the record has no stage_info, the state is
    // untouched, and the message is logged after the trace line.
    auto record = manager.createChallenge(1011, 0);
    EXPECT_FALSE(record.stage_info);
    EXPECT_EQ(scene(), before);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "TRACING CONFIG ID 1011 WITH CHALLENGE ID 1011\n",
                  "THIS CHALLENGE ID: 1011 DOES NOT SUPPORT 2ND NODE. PLEASE DO COMMAND /node TO "
                  "SWITCH BACK TO FIRST NODE\n"}));
}

// PF and AS take a blessing on every resolution that gets through; a
// second node without a group must not get that far.
TEST_F(ChallengeMgrTest, PfAndAsOnASecondNodeWithoutAGroupTakeNoBlessing) {
    auto& configs = globals->global_game_config_cache.challenge_maze_config.challenge_config;
    // Removing group 2 from the PF and AS records lets the loop run both of them on node 2.
    configs[1].maze_group_id2.reset();
    configs[2].maze_group_id2.reset();
    // The MoC baseline leaves the blessings empty and the mode Moc, so any blessing or mode change
    // during the loop would show.
    manager.createChallenge(1011, 0);
    const Scene before = scene();
    globals->custom_mode_state.selectCustomNode(2);
    for (std::uint32_t id : {20011u, 30011u}) {
        SCOPED_TRACE(id);
        LogCapture log;
        auto record = manager.createChallenge(id, 700);
        EXPECT_FALSE(record.stage_info);
        // The lineup type already follows node 2, even though the resolution stops before changing
        // any state.
        EXPECT_EQ(record.extra_lineup_type, proto::ExtraLineupType::LINEUP_CHALLENGE_2);
        EXPECT_TRUE(state.challenge_blessing.empty());
        EXPECT_EQ(state.challenge_mode, ChallengeMode::Moc);
        EXPECT_EQ(scene(), before);
        EXPECT_EQ(log.count("THIS CHALLENGE ID: " + std::to_string(id) +
                            " DOES NOT SUPPORT 2ND NODE. PLEASE DO COMMAND /node TO SWITCH BACK "
                            "TO FIRST NODE\n"),
                  1u);
    }
}

TEST_F(ChallengeMgrTest, NothingMatchedLeavesTheState) {
    manager.createChallenge(1011, 0);
    const Scene before = scene();
    auto& cache = globals->global_game_config_cache;
    struct Case {
        const char* what;
        std::uint32_t id;
        std::function<void()> change;
    };
    // Changes accumulate across cases, so later cases restore what earlier ones broke. Entrance
    // 201 is put back for 20011, and floor 3001 is put back on plane 20503, before a list is
    // emptied.
    const Case cases[] = {
        {"no such challenge", 20012, [] {}},
        {"no such entrance", 20011,
         [&] { cache.challenge_maze_config.challenge_config[1].map_entrance_id = 999; }},
        {"no plane lists the floor", 30011,
         [&] { cache.maze_config.maze_plane_config[2].floor_id_list = {}; }},
        // The data can leave a node without monsters or events: the record
        // is skipped, blessing included.
        {"empty event list", 20011,
         [&] {
             cache.challenge_maze_config.challenge_config[1].map_entrance_id = 201;
             cache.challenge_maze_config.challenge_config[1].event_id_list1.clear();
         }},
        {"empty monster list", 30011,
         [&] {
             cache.maze_config.maze_plane_config[2].floor_id_list = {3001};
             cache.challenge_maze_config.challenge_config[2].npc_monster_id_list1.clear();
         }},
    };
    for (const auto& c : cases) {
        c.change();
        auto record = manager.createChallenge(c.id, 700);
        // Even an unresolved record keeps the requested challenge_id.
        EXPECT_EQ(record.challenge_id, c.id) << c.what;
        EXPECT_FALSE(record.stage_info) << c.what;
        EXPECT_EQ(scene(), before) << c.what;
        EXPECT_TRUE(state.challenge_blessing.empty()) << c.what;
        EXPECT_EQ(state.challenge_mode, ChallengeMode::Moc) << c.what;
    }
}

TEST_F(ChallengeMgrTest, EveryMatchingPlaneAndRecordIsResolved) {
    auto& cache = globals->global_game_config_cache;
    // A second plane lists the PF floor: the pair comes twice, the last
    // plane's values stay.
    cache.maze_config.maze_plane_config.push_back(
        {.floor_id_list = {2001}, .challenge_plane_id = 20999, .world_id = 399});
    // Each matching plane appends the pair again and overwrites the plane and world, so the added
    // plane's values 20999 and 399 remain.
    manager.createChallenge(20011, 700);
    EXPECT_EQ(state.challenge_blessing, (Ids{500, 700, 500, 700}));
    EXPECT_EQ(state.challenge_plane_id, 20999u);
    EXPECT_EQ(state.challenge_world_id, 399u);

    // A second record with the same id: traced and resolved after the first.
    auto second = challenge(1011, 102, 102, 6, 6, 0);
    cache.challenge_maze_config.challenge_config.push_back(second);
    LogCapture log;
    manager.createChallenge(1011, 0);
    EXPECT_EQ(log.count("TRACING CONFIG ID 1011 WITH CHALLENGE ID 1011\n"), 2u);
    // The second record's entrance 102 and group 6 overwrite the first record's 101 and 5.
    EXPECT_EQ(state.challenge_entry_id, 102u);
    EXPECT_EQ(state.challenge_group_id, 6u);
}

TEST_F(ChallengeMgrTest, RepeatedResolutionsStopGrowingTheBlessings) {
    // Each resolution would append 500 and 700, but the list stops growing at
    // ChallengeState::kMaxBlessingIds.
    for (int i = 0; i < 1000; ++i)
        manager.createChallenge(20011, 700);
    ASSERT_EQ(state.challenge_blessing.size(), ChallengeState::kMaxBlessingIds);
    // The capped list still alternates in pairs: even positions hold 500 and odd positions hold
    // 700.
    for (std::size_t i = 0; i < state.challenge_blessing.size(); i += 2) {
        EXPECT_EQ(state.challenge_blessing[i], 500u);
        EXPECT_EQ(state.challenge_blessing[i + 1], 700u);
    }
    // The record the client sees keeps its pair.
    auto record = manager.createChallenge(20011, 700);
    ASSERT_TRUE(record.stage_info);
}

// Peaks: 4001 a mob stage, 4004 a boss stage with its boss record.
struct ChallengePeakMgrTest : ChallengeMgrTest {
    void SetUp() override {
        ChallengeMgrTest::SetUp();
        auto& cache = globals->global_game_config_cache;
        // Entrance 401 supplies plane 20601 directly; no maze plane lists floor 4001.
        cache.map_entrance_config.map_entrance_config.push_back(entrance(401, 4001, 20601));
        // Peak 4001 has tags {41} and peak 4004 has tags {44, 45}. Only 4004 has a boss record,
        // and its hard tags are 91 and 92.
        cache.challenge_peak_config.challenge_peak = {
            {.npc_monster_id_list = {1, 40011},
             .event_id_list = {2, 400101},
             .tag_list = {41},
             .id = 4001,
             .maze_group_id = 11,
             .map_entrance_id = 401},
            {.npc_monster_id_list = {40041},
             .event_id_list = {400401},
             .tag_list = {44, 45},
             .id = 4004,
             .maze_group_id = 12,
             .map_entrance_id = 401},
        };
        cache.challenge_peak_boss_config.challenge_peak_boss_config = {
            {.hard_tag_list = {91, 92}, .buff_list = {93}, .id = 4004},
        };
    }
};

TEST_F(ChallengePeakMgrTest, StageBlessingsAndHardMode) {
    struct Case {
        const char* what;
        std::uint32_t peak_id;
        std::uint32_t boss_buff;
        bool hard;
        bool king;
        Ids blessings;
        std::uint32_t stage;
    };
    // Blessings are the boss buff when it is non-zero, then either the tag list or, when hard on a
    // king stage, the boss hard tags; the boss buff_list entry 93 never appears. Stage and event
    // are the last event id, plus one only when hard on a king stage. So 400401 becomes 400402,
    // while the mob stage keeps 400101 because king is off.
    const Case cases[] = {
        {"mob stage", 4001, 7, true, false, {7, 41}, 400101},
        {"boss stage, easy", 4004, 7, false, true, {7, 44, 45}, 400401},
        {"boss stage, hard", 4004, 7, true, true, {7, 91, 92}, 400402},
        {"no boss buff", 4004, 0, true, true, {91, 92}, 400402},
    };
    for (const auto& c : cases) {
        // The reset keeps each case's blessings from piling onto the previous case's.
        state.resetChallengeState();
        state.challenge_peak_hard = c.hard;
        state.on_peak_king_stage = c.king;
        manager.createChallengePeak(c.peak_id, c.boss_buff);
        EXPECT_EQ(state.challenge_blessing, c.blessings) << c.what;
        EXPECT_EQ(state.challenge_stage_id, c.stage) << c.what;
        EXPECT_EQ(state.challenge_event_id, c.stage) << c.what;
        EXPECT_EQ(state.challenge_floor_id, 4001u) << c.what;
        EXPECT_EQ(state.challenge_plane_id, 20601u) << c.what;
        EXPECT_EQ(state.challenge_entry_id, 401u) << c.what;
        // Peaks set no world id, so it stays 0 after the reset.
        EXPECT_EQ(state.challenge_world_id, 0u) << c.what;
    }
    // After the loop, the last case (4004) has left group 12 and monster 40041.
    EXPECT_EQ(state.challenge_group_id, 12u);
    EXPECT_EQ(state.challenge_maze_group_id, 12u);
    EXPECT_EQ(state.challenge_monster_id, 40041u);
}

// Every boss record of the peak gives its hard tags, and every peak record
// of the id is resolved in turn: the later one's ids stay, the blessings of
// both are appended.
TEST_F(ChallengePeakMgrTest, EveryBossAndPeakRecordOfTheIdCounts) {
    auto& cache = globals->global_game_config_cache;
    cache.map_entrance_config.map_entrance_config.push_back(entrance(402, 4002, 20602));
    // This adds a second 4004 boss record with hard tag 95, and a 4001 boss record whose tag 97
    // and buff 98 must not show.
    cache.challenge_peak_boss_config.challenge_peak_boss_config.push_back(
        {.hard_tag_list = {95}, .buff_list = {96}, .id = 4004});
    cache.challenge_peak_boss_config.challenge_peak_boss_config.push_back(
        {.hard_tag_list = {97}, .buff_list = {98}, .id = 4001});
    // A second 4004 peak record on entrance 402, resolved after the first.
    cache.challenge_peak_config.challenge_peak.push_back({.npc_monster_id_list = {40042},
                                                          .event_id_list = {400411},
                                                          .tag_list = {46},
                                                          .id = 4004,
                                                          .maze_group_id = 13,
                                                          .map_entrance_id = 402});
    struct Case {
        const char* what;
        bool hard;
        Ids blessings;
        std::uint32_t stage;
    };
    // In hard mode, each of the two peak records appends 7 and the hard tags of both 4004 boss
    // records (91, 92, 95), and the stage is 400411 + 1 = 400412. In easy mode, each record
    // appends 7 and its own tags.
    const Case cases[] = {
        {"hard", true, {7, 91, 92, 95, 7, 91, 92, 95}, 400412},
        {"easy", false, {7, 44, 45, 7, 46}, 400411},
    };
    for (const auto& c : cases) {
        state.resetChallengeState();
        state.challenge_peak_hard = c.hard;
        state.on_peak_king_stage = true;
        manager.createChallengePeak(4004, 7);
        EXPECT_EQ(state.challenge_blessing, c.blessings) << c.what;
        EXPECT_EQ(state.challenge_stage_id, c.stage) << c.what;
        EXPECT_EQ(state.challenge_event_id, c.stage) << c.what;
        EXPECT_EQ(state.challenge_monster_id, 40042u) << c.what;
        EXPECT_EQ(state.challenge_group_id, 13u) << c.what;
        EXPECT_EQ(state.challenge_maze_group_id, 13u) << c.what;
        EXPECT_EQ(state.challenge_entry_id, 402u) << c.what;
        EXPECT_EQ(state.challenge_floor_id, 4002u) << c.what;
        EXPECT_EQ(state.challenge_plane_id, 20602u) << c.what;
    }
}

TEST_F(ChallengePeakMgrTest, UnmatchedOrEmptyPeaksChangeNoId) {
    // This sets the baseline scene from 4001. The blessings are then cleared so that anything
    // appended later shows.
    manager.createChallengePeak(4001, 0);
    const Scene before = scene();
    auto& peaks = globals->global_game_config_cache.challenge_peak_config.challenge_peak;
    state.challenge_blessing.clear();
    // The cases are an unknown id, a missing entrance (4004 now points at 499), an empty event
    // list and an empty monster list. None changes an id or appends a blessing, so blessings are
    // added only once the entrance and both lists resolve.
    manager.createChallengePeak(4999, 7);
    peaks[1].map_entrance_id = 499;
    manager.createChallengePeak(4004, 7);
    peaks[0].event_id_list.clear();
    manager.createChallengePeak(4001, 7);
    peaks[0].event_id_list = {1};
    peaks[0].npc_monster_id_list.clear();
    manager.createChallengePeak(4001, 7);
    EXPECT_EQ(scene(), before);
    EXPECT_TRUE(state.challenge_blessing.empty());
}

TEST(ChallengePeakEventTest, HardModeOnTheKingStageTakesTheNextEvent) {
    // Hard mode on the king stage adds one to the event id, while the uint32 maximum stays put
    // instead of wrapping to 0.
    EXPECT_EQ(manager::calChallengePeakEventId(400401, true), 400402u);
    EXPECT_EQ(manager::calChallengePeakEventId(400401, false), 400401u);
    EXPECT_EQ(manager::calChallengePeakEventId(4294967295u, true), 4294967295u);
}

} // namespace
