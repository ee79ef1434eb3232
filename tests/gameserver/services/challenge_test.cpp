/*
 * Tests the challenge service end to end against the sample data. It covers the challenge list,
 * group statistics and rewards, the friend battle record, peak data with lineups and hard mode,
 * challenge and peak starts, the current-challenge status trace and leaving. The fixture keeps the
 * client in an optional, so a test can drop it, stop the server, rewrite a resource file, start
 * again and connect afresh. Tests preset and read the ChallengeState inside the server's globals
 * directly between requests. Answers are read in the order the server sends them, including one
 * move per actor after an anchored start, so an unread message would shift every later receive.
 */
#include "protocol/battle.pb.hpp"
#include "protocol/challenge.pb.hpp"
#include "protocol/challenge_service.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/scene.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/log_capture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <variant>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Ids = std::vector<std::uint32_t>;

// An entry of the challenge list: every challenge shows all three stars
// (0b111) and reward bits 42, and its score in both score fields.
proto::Challenge challengeListEntry(std::uint32_t id, std::uint32_t score) {
    // The designated initializers follow the declaration order of proto::Challenge, as C++
    // requires.
    return proto::Challenge{
        .star = 7, .taken_reward = 42, .score_two = score, .challenge_id = id, .score_id = score};
}

// Over the sample data: MoC 1011 and 1012 (the latter without a second node),
// PF 20011, AS 30011; peaks 4001 to 4004 in group 1, whose boss is 4004.
struct ChallengeServiceTest : ::testing::Test {
    DirectServer server;
    // Built in place against the server when the fixture starts. reset() closes the connection
    // before server.stop() is called.
    std::optional<DirectClient> client{std::in_place, server};
    LogCapture log;

    // Returns a reference, so tests can preset fields before a request and inspect them after it.
    ChallengeState& state() { return server.globals().challenge_state; }

    // Pass placed as false when the entry has no anchor: then no moves come, and draining would
    // block waiting for them.
    proto::StartChallengeScRsp start(std::uint32_t id, const Ids& first, const Ids& second = {},
                                     std::optional<proto::ChallengeBuffInfo> buffs = {},
                                     bool placed = true) {
        proto::StartChallengeCsReq request;
        request.challenge_id = id;
        request.first_lineup = first;
        request.second_lineup = second;
        request.stage_info = std::move(buffs);
        EXPECT_TRUE(client->send(request));
        auto answer = client->receive<proto::StartChallengeScRsp>();
        // Only an answer that carries a scene is followed by moves.
        if (answer.scene && placed) drainMoves(*answer.scene);
        return answer;
    }

    // One move per actor follows a start at an entry with an anchor.
    void drainMoves(const proto::SceneInfo& scene) {
        // Counts actor entities across every group and reads one SceneEntityMoveScNotify for each,
        // in any group order.
        for (const auto& group : scene.entity_group_list)
            for (const auto& e : group.entity_list)
                if (std::holds_alternative<proto::SceneEntityInfo::actor>(e.entity))
                    client->receive<proto::SceneEntityMoveScNotify>();
    }

    // The story variant is what PF takes its buff from. AS ignores it, as the "AS without its
    // blessing" case shows.
    static proto::ChallengeBuffInfo story(std::uint32_t one, std::uint32_t two) {
        return {proto::ChallengeBuffInfo::story_info{{.buff_two = two, .buff_one = one}}};
    }
    // The boss variant is what AS takes its buff from.
    static proto::ChallengeBuffInfo boss(std::uint32_t one, std::uint32_t two) {
        return {proto::ChallengeBuffInfo::boss_info{{.buff_two = two, .buff_one = one}}};
    }

    // A peak group of the overview as every group is shown: all stars, every
    // reward taken, its boss passed in hard mode by 1321 under `buff`.
    static proto::ChallengePeakGroup peakGroup(std::uint32_t group, std::uint32_t buff) {
        // These values are the same for every group shown. Only the group id and the boss's buff
        // vary.
        proto::ChallengePeakGroup out;
        out.obtained_stars = 9;
        out.peak_group_id = group;
        out.count_of_peaks = 3;
        out.taken_star_rewards = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        out.peak_boss = proto::ChallengePeakBoss{
            .hard_mode_has_passed = true,
            .hard_mode = proto::ChallengePeakBossClearance{.has_passed = true,
                                                           .IDHOKMBMKNJ = {1321},
                                                           .buff_id = buff,
                                                           .peak_avatar_id_list = {1321}},
            .finished_target_list = {3003, 3004, 3005}};
        return out;
    }

    // The built-in friend's record of a peak group: its boss `boss` beaten by
    // 1321 at level 80 under `buff`.
    static proto::EJHAMBODINL friendPeakRecord(std::uint32_t group, std::uint32_t boss,
                                               std::uint32_t buff) {
        // Every group's record has the same shape; only group, boss and buff differ.
        return proto::EJHAMBODINL{
            .group_id = group,
            .OFAOOKEDCGB = proto::PlayerChallengePeakRecordBossData{
                .DCBDFGCJPJD = true,
                .lineup =
                    proto::ChallengeLineupList{
                        .avatar_list = {proto::ChallengeAvatarInfo{
                            .avatar_type = proto::AvatarType::AVATAR_UPGRADE_AVAILABLE_TYPE,
                            .id = 1321,
                            .level = 80}}},
                .peak_id = boss,
                .buff_id = buff,
                .EOJFDBCGCOP = true}};
    }
};

TEST_F(ChallengeServiceTest, ChallengeListStatisticsRewardsAndFriendRecord) {
    // An arbitrary one-byte body is sent, and the answer is the full list all the same.
    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetChallengeCsReq, Bytes{0xFF}));
    auto list = client->receive<proto::GetChallengeScRsp>();
    using Level = proto::ChallengeHistoryMaxLevel;
    // One entry per challenge, in list order. As the boundary test pins down, ids below 20001 get
    // {12, 101212} and the others {4, 101404}.
    EXPECT_EQ(list.max_level_list,
              (std::vector<Level>{{12, 101212}, {12, 101212}, {4, 101404}, {4, 101404}}));
    // Only the PF challenge 20011 carries a score, 40000. The other three have 0.
    EXPECT_EQ(list.challenge_list, (std::vector<proto::Challenge>{challengeListEntry(1011, 0),
                                                                  challengeListEntry(1012, 0),
                                                                  challengeListEntry(20011, 40000),
                                                                  challengeListEntry(30011, 0)}));

    proto::GetChallengeGroupStatisticsCsReq statistics;
    statistics.group_id = 3001;
    ASSERT_TRUE(client->send(statistics));
    auto frame = client->receiveFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cmd_id, CmdID::CmdGetChallengeGroupStatisticsScRsp);
    EXPECT_EQ(frame->body, (Bytes{0x70, 0xB9, 0x17})); // group_id (14) = 3001, nothing else

    // The group id is echoed even at the largest 32-bit value. Among these three groups, only 2000
    // reports 36 stars.
    for (auto [group, stars] : {std::pair{2001u, 12u}, {2000u, 36u}, {4294967295u, 12u}}) {
        proto::TakeChallengeRewardCsReq take;
        take.group_id = group;
        ASSERT_TRUE(client->send(take));
        auto reward = client->receive<proto::TakeChallengeRewardScRsp>();
        EXPECT_EQ(reward.group_id, group);
        EXPECT_EQ(reward.taken_reward_list,
                  (std::vector<proto::TakenChallengeRewardInfo>{{.star_count = stars}}));
    }

    proto::GetFriendBattleRecordDetailCsReq friend_record;
    friend_record.uid = 2000;
    ASSERT_TRUE(client->send(friend_record));
    auto detail = client->receive<proto::GetFriendBattleRecordDetailScRsp>();
    proto::GetFriendBattleRecordDetailScRsp expected;
    expected.uid = 2000;
    // Group 1's boss 4004 under buff 4000301, the same buff the peak overview shows for group 1.
    expected.PLCGIEMKGNA = {friendPeakRecord(1, 4004, 4000301)};
    EXPECT_EQ(detail, expected);
}

// The mode of an id decides its list entry: below 20001 the MoC level, from
// 20001 to 29999 the PF score, and 30000 counts as MoC for the score but not
// for the level.
TEST_F(ChallengeServiceTest, ChallengeListAtTheModeBoundaries) {
    // The client must go before the server stops, so its connection is closed first.
    client.reset();
    server.stop();
    std::string records;
    // Traced: 20000 gives {12, 101212} and score 0; 20001 and 29999 give {4, 101404} and 40000;
    // 30000 and 30001 give {4, 101404} and 0.
    for (std::uint32_t id : {20000u, 20001u, 29999u, 30000u, 30001u}) {
        if (!records.empty()) records += ",";
        // The doubled braces are fmt's escape for literal braces in the JSON record.
        records += fmt::format(R"({{"ID": {}, "GroupID": 1, "MazeBuffID": 1, "MapEntranceID": 1,
            "MapEntranceID2": 2, "MazeGroupID1": 1, "MazeGroupID2": 2, "NpcMonsterIDList1": [1],
            "NpcMonsterIDList2": [1], "EventIDList1": [1], "EventIDList2": [1]}})",
                               id);
    }
    server.folder.write("resources/ChallengeMazeConfig.json",
                        R"({"challenge_config": [)" + records + "]}");
    server.start();
    client.emplace(server);

    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetChallengeCsReq));
    auto list = client->receive<proto::GetChallengeScRsp>();
    using Level = proto::ChallengeHistoryMaxLevel;
    EXPECT_EQ(
        list.max_level_list,
        (std::vector<Level>{{12, 101212}, {4, 101404}, {4, 101404}, {4, 101404}, {4, 101404}}));
    EXPECT_EQ(list.challenge_list, (std::vector<proto::Challenge>{challengeListEntry(20000, 0),
                                                                  challengeListEntry(20001, 40000),
                                                                  challengeListEntry(29999, 40000),
                                                                  challengeListEntry(30000, 0),
                                                                  challengeListEntry(30001, 0)}));
}

// A group whose boss is missing adds nothing, not even the current group id;
// of two boss records with one id the later one counts.
TEST_F(ChallengeServiceTest, PeakOverviewAndFriendRecordFollowTheBossTable) {
    client.reset();
    server.stop();
    server.folder.write("resources/ChallengePeakBossConfig.json",
                        R"({"challenge_peak_boss_config": [
        {"ID": 4004, "HardTagList": [1], "BuffList": [10, 11]},
        {"ID": 4005, "HardTagList": [2], "BuffList": [20]},
        {"ID": 4004, "HardTagList": [3], "BuffList": [30, 31]}]})");
    server.folder.write("resources/ChallengePeakGroupConfig.json",
                        R"({"challenge_peak_group_config": [
        {"ID": 1, "BossLevelID": 4004}, {"ID": 3, "BossLevelID": 4005},
        {"ID": 2, "BossLevelID": 4999}]})");
    server.start();
    client.emplace(server);

    struct Listed {
        std::uint32_t group, boss, buff;
    };
    // Group 1 takes buff 30, the first of the later 4004 record's BuffList, and group 3 takes
    // 4005's 20. Group 2 is dropped because boss 4999 is absent, so the current id stays 3, the
    // last group added.
    const Listed listed[] = {{1, 4004, 30}, {3, 4005, 20}};

    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetChallengePeakDataCsReq));
    auto data = client->receive<proto::GetChallengePeakDataScRsp>();
    std::vector<proto::ChallengePeakGroup> groups;
    for (const auto& l : listed)
        groups.push_back(peakGroup(l.group, l.buff));
    EXPECT_EQ(data.challenge_peak_groups, groups);
    EXPECT_EQ(data.current_peak_group_id, 3u);

    ASSERT_TRUE(client->send(proto::GetFriendBattleRecordDetailCsReq{.uid = 2000}));
    auto detail = client->receive<proto::GetFriendBattleRecordDetailScRsp>();
    proto::GetFriendBattleRecordDetailScRsp expected;
    expected.uid = 2000;
    for (const auto& l : listed)
        expected.PLCGIEMKGNA.push_back(friendPeakRecord(l.group, l.boss, l.buff));
    EXPECT_EQ(detail, expected);
}

TEST_F(ChallengeServiceTest, PeakDataLineupsHardModeAndEmptyAnswers) {
    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetChallengePeakDataCsReq));
    auto data = client->receive<proto::GetChallengePeakDataScRsp>();
    EXPECT_EQ(data.current_peak_group_id, 1u);
    EXPECT_EQ(data.challenge_peak_groups,
              std::vector<proto::ChallengePeakGroup>{peakGroup(1, 4000301)});

    // Two lineups for one peak: both reported, the second kept.
    proto::SetChallengePeakMobLineupAvatarCsReq lineups;
    lineups.peak_group_id = 1;
    lineups.JJCGAINCIDL = {9};
    // Two lineups for 4001 and an empty one for 4002. The notification lists all three as sent.
    lineups.lineup_list = {{.peak_id = 4001, .peak_avatar_id_list = {1304, 1313}},
                           {.peak_id = 4001, .peak_avatar_id_list = {1406}},
                           {.peak_id = 4002, .peak_avatar_id_list = {}}};
    ASSERT_TRUE(client->send(lineups));
    auto update = client->receive<proto::ChallengePeakGroupDataUpdateScNotify>();
    proto::ChallengePeakGroup updated;
    updated.obtained_stars = 9;
    updated.peaks = {{.peak_avatar_id_list = {1304, 1313}, .peak_id = 4001},
                     {.peak_avatar_id_list = {1406}, .peak_id = 4001},
                     {.peak_id = 4002}};
    updated.peak_group_id = 1;
    updated.count_of_peaks = 3;
    EXPECT_EQ(update.challenge_peak_group, updated);
    client->expectEmpty(CmdID::CmdSetChallengePeakMobLineupAvatarScRsp);
    // The saved map holds one lineup per peak. The later 4001 lineup replaced the earlier one, and
    // the empty list for 4002 is kept.
    EXPECT_EQ(state().saved_peak_lineups.all(),
              (std::map<std::uint32_t, Ids>{{4001, {1406}}, {4002, {}}}));

    for (bool hard : {false, true}) {
        proto::SetChallengePeakBossHardModeCsReq mode;
        mode.peak_group_id = 1;
        mode.is_hard_mode = hard;
        // The flag is echoed in the answer and stored in the state, in both directions.
        ASSERT_TRUE(client->send(mode));
        auto echo = client->receive<proto::SetChallengePeakBossHardModeScRsp>();
        EXPECT_EQ(echo.peak_group_id, 1u);
        EXPECT_EQ(echo.is_hard_mode, hard);
        EXPECT_EQ(state().challenge_peak_hard, hard);
    }

    // These requests carry arbitrary bodies, and only empty answers come back.
    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetCurChallengePeakCsReq, Bytes{1, 2, 3}));
    client->expectEmpty(CmdID::CmdGetCurChallengePeakScRsp);
    ASSERT_TRUE(client->sendRaw(CmdID::CmdReStartChallengePeakCsReq, Bytes{1, 2, 3}));
    client->expectEmpty(CmdID::CmdReStartChallengePeakScRsp);
}

TEST_F(ChallengeServiceTest, StartTakesTheBlessingOfItsModeAndNode) {
    struct Case {
        const char* what;
        bool second_node;
        std::uint32_t id;
        std::optional<proto::ChallengeBuffInfo> buffs;
        std::uint32_t buff;
        Ids blessings;
    };
    // Traced, "PF, second node": node 1 takes the story's buff_two 6, the blessing becomes
    // {3000201, 6}, the second lineup {1313} is used, and the lineup type is LINEUP_CHALLENGE_2.
    const Case cases[] = {
        {"PF, first node", false, 20011, story(5, 6), 5, {3000201, 5}},
        {"PF, second node", true, 20011, story(5, 6), 6, {3000201, 6}},
        {"AS, second node", true, 30011, boss(7, 8), 8, {3000301, 8}},
        {"AS without its blessing", false, 30011, story(7, 8), 0, {3000301, 0}},
        {"PF without stage_info", false, 20011, std::nullopt, 0, {3000201, 0}},
        {"MoC keeps the buff", false, 1011, boss(7, 8), 99, {}},
    };
    for (const auto& c : cases) {
        state().resetChallengeState();
        // Presetting 99 shows that a MoC start leaves the buff untouched, while PF and AS
        // overwrite it, even with 0.
        state().challenge_buff_id = 99;
        server.globals().custom_mode_state.challenge_node = c.second_node ? 1 : 0;
        auto answer = start(c.id, {1304}, {1313}, c.buffs);
        EXPECT_EQ(state().challenge_buff_id, c.buff) << c.what;
        EXPECT_EQ(state().challenge_blessing, c.blessings) << c.what;
        EXPECT_EQ(state().avatar_list, (Ids{c.second_node ? 1313u : 1304u})) << c.what;
        ASSERT_EQ(answer.lineup_list.size(), 1u) << c.what;
        EXPECT_EQ(answer.lineup_list[0].extra_lineup_type,
                  c.second_node ? proto::ExtraLineupType::LINEUP_CHALLENGE_2
                                : proto::ExtraLineupType::LINEUP_CHALLENGE)
            << c.what;
        EXPECT_TRUE(state().on_challenge) << c.what;
    }

    // The chat selection overrides the request's id and blessing.
    state().resetChallengeState();
    // With custom mode on, the selected challenge and buff replace the request's 30011 and its
    // boss buffs.
    server.globals().custom_mode_state = {.custom_mode = true,
                                          .selected_challenge_id = 20011,
                                          .selected_buff_id = 700,
                                          .challenge_node = 0};
    auto answer = start(30011, {1304, 1313}, {}, boss(7, 8));
    ASSERT_TRUE(answer.cur_challenge);
    EXPECT_EQ(answer.cur_challenge->challenge_id, 20011u);
    EXPECT_EQ(state().challenge_blessing, (Ids{3000201, 700}));
    EXPECT_EQ(state().avatar_list, (Ids{1304, 1313}));
}

TEST_F(ChallengeServiceTest, CurrentChallengeInAndOut) {
    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetCurChallengeCsReq));
    client->expectEmpty(CmdID::CmdGetCurChallengeScRsp);
    // Before any start, the empty answer comes with this log line, and the battle lineup is still
    // the sample data's.
    EXPECT_TRUE(log.waitFor("NOT ON CHALLENGE\n"));
    EXPECT_EQ(server.globals().selected_avatar_id,
              (std::array<std::uint32_t, 4>{1304, 1313, 1406, 1004}));

    start(30011, {1313, 1304}, {}, boss(7, 8));
    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetCurChallengeCsReq));
    auto current = client->receive<proto::GetCurChallengeScRsp>();
    ASSERT_EQ(current.lineup_list.size(), 1u);
    EXPECT_EQ(current.lineup_list[0].avatar_list.size(), 2u);
    ASSERT_TRUE(current.cur_challenge);
    EXPECT_EQ(current.cur_challenge->challenge_id, 30011u);
    // Resolved again: the pair comes once more.
    EXPECT_EQ(state().challenge_blessing, (Ids{3000301, 7, 3000301, 7}));
    for (const char* line :
         {"CURRENT CHALLENGE STAGE ID:30030111\n",
          "CURRENT CHALLENGE LINEUP AVATAR ID:[1313, 1304]\n",
          "CURRENT CHALLENGE MONSTER ID:3024020\n", "CURRENT CHALLENGE: AS\n",
          "CURRENT CHALLENGE STAGE BLESSING ID:3000301, SELECTED BLESSING ID:7\n"})
        EXPECT_TRUE(log.waitFor(line)) << line;
}

// The blessing line belongs to PF and AS: a peak start appends blessings
// but leaves the mode at MoC, and then the status trace ends with the mode.
TEST_F(ChallengeServiceTest, CurrentChallengeStatusOfAMocChallengeHasNoBlessingLine) {
    ASSERT_TRUE(client->send(proto::StartChallengePeakCsReq{
        .boss_buff_id = 77, .peak_id = 4004, .peak_avatar_id_list = {1304}}));
    auto enter = client->receive<proto::EnterSceneByServerScNotify>();
    ASSERT_TRUE(enter.scene);
    drainMoves(*enter.scene);
    client->expectEmpty(CmdID::CmdStartChallengePeakScRsp);
    // The request's boss_buff_id comes first, followed by the two blessings of the hard boss. The
    // mode stays MoC.
    ASSERT_EQ(state().challenge_blessing, (Ids{77, 4000201, 4000202}));
    ASSERT_EQ(state().challenge_mode, ChallengeMode::Moc);

    // Only status lines logged after this index are compared.
    const std::size_t from = log.lines().size();
    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetCurChallengeCsReq));
    client->receive<proto::GetCurChallengeScRsp>();
    std::vector<std::string> status;
    const auto lines = log.lines();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].starts_with("CURRENT CHALLENGE")) status.push_back(lines[i]);
    EXPECT_EQ(status, (std::vector<std::string>{"CURRENT CHALLENGE STAGE ID:40010042\n",
                                                "CURRENT CHALLENGE LINEUP AVATAR ID:[1304]\n",
                                                "CURRENT CHALLENGE MONSTER ID:3024030\n",
                                                "CURRENT CHALLENGE: MOC\n"}));
}

TEST_F(ChallengeServiceTest, LeaveEndsTheChallengeButKeepsThePeakSettings) {
    state().challenge_peak_hard = false;
    state().saved_peak_lineups.save(4001, Ids{1406});
    // Node 1 makes the start use the second lineup, {1313, 1304}.
    server.globals().custom_mode_state.challenge_node = 1;
    start(30011, {}, {1313, 1304}, boss(7, 8));
    state().on_peak_king_stage = true;

    // Twice: the second time no challenge runs, and the same three come.
    for (CmdID request : {CmdID::CmdLeaveChallengeCsReq, CmdID::CmdLeaveChallengePeakCsReq}) {
        ASSERT_TRUE(client->sendRaw(request));
        client->expectEmpty(CmdID::CmdQuitBattleScNotify);
        auto home = client->receive<proto::EnterSceneByServerScNotify>();
        ASSERT_TRUE(home.scene);
        EXPECT_EQ(home.scene->entry_id, 2042201u);
        client->expectEmpty(request == CmdID::CmdLeaveChallengeCsReq
                                ? CmdID::CmdLeaveChallengeScRsp
                                : CmdID::CmdLeaveChallengePeakScRsp);
        EXPECT_FALSE(state().on_challenge);
        EXPECT_EQ(state().challenge_mode, ChallengeMode::Moc);
        EXPECT_EQ(state().challenge_id, 0u);
        EXPECT_EQ(state().challenge_buff_id, 0u);
        EXPECT_EQ(state().challenge_stage_id, 0u);
        EXPECT_EQ(state().challenge_plane_id, 0u);
        EXPECT_TRUE(state().avatar_list.empty());
        EXPECT_TRUE(state().challenge_blessing.empty());
        // The peak settings and the chat selection outlive it.
        EXPECT_TRUE(state().on_peak_king_stage);
        EXPECT_FALSE(state().challenge_peak_hard);
        EXPECT_EQ(state().saved_peak_lineups.all(), (std::map<std::uint32_t, Ids>{{4001, {1406}}}));
        EXPECT_EQ(server.globals().custom_mode_state.challenge_node, 1u);
        // The challenge lineup stays the battle lineup.
        EXPECT_EQ(server.globals().selected_avatar_id,
                  (std::array<std::uint32_t, 4>{1313, 1304, 0, 0}));
    }
}

TEST_F(ChallengeServiceTest, LoopingClientsDoNotGrowTheChallengeWithoutEnd) {
    // A peak's saved lineup: more ids than a challenge lineup can take.
    auto longLineup = [](std::uint32_t peak_id) {
        Ids ids;
        for (std::uint32_t k = 0; k < 100; ++k)
            ids.push_back(peak_id * 1000 + k);
        return ids;
    };
    auto firstIds = [](const Ids& ids, std::size_t n) {
        return Ids(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
    };
    struct Case {
        const char* what;
        std::function<void()> loop;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"starts and follow-ups of one challenge",
         [&] {
             // 40 starts with four avatars each, then 40 status requests, each of which appends
             // again. The lists must stop at their caps.
             for (int i = 0; i < 40; ++i)
                 start(20011, {1304, 1313, 1406, 1004}, {}, story(5, 6));
             for (int i = 0; i < 40; ++i) {
                 ASSERT_TRUE(client->sendRaw(CmdID::CmdGetCurChallengeCsReq));
                 client->receive<proto::GetCurChallengeScRsp>();
             }
         },
         [&] {
             EXPECT_EQ(state().avatar_list.size(), ChallengeState::kMaxAvatarIds);
             EXPECT_EQ(state().challenge_blessing.size(), ChallengeState::kMaxBlessingIds);
             // The battle lineup is still the first start's.
             EXPECT_EQ(server.globals().selected_avatar_id,
                       (std::array<std::uint32_t, 4>{1304, 1313, 1406, 1004}));
         }},
        // 70 peaks the data does not know, then its peak 4001: only the
        // latest 64 peaks are kept, each with the ids a start can use.
        {"long mob lineups for ever new peaks",
         [&] {
             std::vector<std::uint32_t> peaks;
             for (std::uint32_t p = 5000; p < 5070; ++p)
                 peaks.push_back(p);
             peaks.push_back(4001);
             for (std::uint32_t peak_id : peaks) {
                 proto::SetChallengePeakMobLineupAvatarCsReq request;
                 request.peak_group_id = 1;
                 request.lineup_list = {
                     {.peak_id = peak_id, .peak_avatar_id_list = longLineup(peak_id)}};
                 ASSERT_TRUE(client->send(request));
                 // The notice still reports every id sent.
                 auto update = client->receive<proto::ChallengePeakGroupDataUpdateScNotify>();
                 ASSERT_TRUE(update.challenge_peak_group);
                 ASSERT_EQ(update.challenge_peak_group->peaks.size(), 1u);
                 EXPECT_EQ(update.challenge_peak_group->peaks[0].peak_avatar_id_list,
                           longLineup(peak_id));
                 client->expectEmpty(CmdID::CmdSetChallengePeakMobLineupAvatarScRsp);
             }
             // Reset before the peak start, so avatar_list holds only what this start takes.
             state().resetChallengeState();
             ASSERT_TRUE(client->send(proto::StartChallengePeakCsReq{.peak_id = 4001}));
             auto enter = client->receive<proto::EnterSceneByServerScNotify>();
             ASSERT_TRUE(enter.scene);
             drainMoves(*enter.scene);
             client->expectEmpty(CmdID::CmdStartChallengePeakScRsp);
         },
         [&] {
             std::map<std::uint32_t, Ids> kept;
             // 71 peaks were saved: 5000 to 5069, then 4001. 64 are kept: 5007 to 5069 (63 peaks)
             // plus 4001. Each keeps only its first 64 ids.
             for (std::uint32_t p = 5070 - 63; p < 5070; ++p)
                 kept.emplace(p, firstIds(longLineup(p), 64));
             kept.emplace(4001, firstIds(longLineup(4001), 64));
             EXPECT_EQ(state().saved_peak_lineups.all(), kept);
             // The start took the ids it would have taken from the whole list.
             EXPECT_EQ(state().avatar_list, firstIds(longLineup(4001), 64));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.loop();
        c.check();
    }
}

TEST_F(ChallengeServiceTest, PeakStartInBothModes) {
    struct Case {
        const char* what;
        bool hard;
        Ids own_lineup;
        std::uint32_t peak_id;
        Ids avatars;
        Ids blessings;
        std::uint32_t stage;
        bool king;
    };
    // Boss 4004 uses the request's own lineup and sets the king-stage flag. The mobs 4001 and 4003
    // take their saved lineup, or none. The stage and blessings depend on the peak and on hard
    // mode.
    const Case cases[] = {
        {"boss, hard",
         true,
         {1304, 1313},
         4004,
         {1304, 1313},
         {77, 4000201, 4000202},
         40010042,
         true},
        {"boss, easy", false, {1304}, 4004, {1304}, {77, 4000104}, 40010041, true},
        {"mob with its saved lineup", true, {}, 4001, {1406, 1004}, {77, 4000101}, 40010011, false},
        {"mob without a saved lineup", true, {}, 4003, {}, {77, 4000103}, 40010031, false},
    };
    // Saved once before all cases; resetChallengeState does not clear saved lineups.
    state().saved_peak_lineups.save(4001, Ids{1406, 1004});
    for (const auto& c : cases) {
        state().resetChallengeState();
        state().challenge_peak_hard = c.hard;
        proto::StartChallengePeakCsReq request;
        request.boss_buff_id = 77;
        request.peak_id = c.peak_id;
        request.peak_avatar_id_list = c.own_lineup;
        ASSERT_TRUE(client->send(request));
        auto enter = client->receive<proto::EnterSceneByServerScNotify>();
        ASSERT_TRUE(enter.lineup && enter.scene) << c.what;
        EXPECT_EQ(enter.reason, proto::EnterSceneReason::ENTER_SCENE_REASON_NONE);
        EXPECT_EQ(enter.lineup->avatar_list.size(), c.avatars.size()) << c.what;
        EXPECT_EQ(enter.scene->world_id, 0u) << c.what;
        EXPECT_EQ(enter.scene->entry_id, 1000401u) << c.what;
        for (std::size_t i = 0; i < c.avatars.size(); ++i) {
            auto move = client->receive<proto::SceneEntityMoveScNotify>();
            // An actor's entity id is 100000 plus its avatar id, and moves come in lineup order.
            EXPECT_EQ(move.entity_id, 100000 + c.avatars[i]) << c.what;
            EXPECT_EQ(move.entry_id, 1000401u) << c.what;
            ASSERT_TRUE(move.motion && move.motion->pos && move.motion->rot) << c.what;
            EXPECT_EQ(move.motion->pos->z, 2000) << c.what;
            EXPECT_EQ(move.motion->rot->y, 90000) << c.what;
        }
        client->expectEmpty(CmdID::CmdStartChallengePeakScRsp);
        EXPECT_EQ(state().avatar_list, c.avatars) << c.what;
        EXPECT_EQ(state().challenge_blessing, c.blessings) << c.what;
        EXPECT_EQ(state().challenge_stage_id, c.stage) << c.what;
        EXPECT_EQ(state().on_peak_king_stage, c.king) << c.what;
        EXPECT_TRUE(state().on_challenge) << c.what;
        // The send line names group 12 for boss 4004 and group 11 for the mob peaks.
        EXPECT_TRUE(log.waitFor("SEND PLANE ID 20601 FLOOR ID 20601001 ENTRY ID 1000401 GROUP ID " +
                                std::to_string(c.peak_id == 4004 ? 12 : 11) + " MAZE GROUP ID " +
                                std::to_string(c.peak_id == 4004 ? 12 : 11) + "\n"))
            << c.what;
    }
}

// The client can start with no lineup, and the data can hold a challenge or a
// peak without monsters or events and a boss without buffs: every request is
// answered and the server goes on serving.
TEST_F(ChallengeServiceTest, EmptyLineupsAndEmptyDataListsAreAnswered) {
    // An empty lineup still gets a scene, with no leader entity.
    auto answer = start(1011, {});
    ASSERT_TRUE(answer.scene);
    EXPECT_EQ(answer.scene->leader_entity_id, 0u);
    ASSERT_TRUE(client->send(proto::StartChallengePeakCsReq{.peak_id = 4002}));
    auto enter = client->receive<proto::EnterSceneByServerScNotify>();
    ASSERT_TRUE(enter.scene);
    EXPECT_EQ(enter.scene->leader_entity_id, 0u);
    client->expectEmpty(CmdID::CmdStartChallengePeakScRsp);

    client.reset();
    server.stop();
    // Node one lacks monsters and node two lacks events. Both starts below leave the stage id at 0
    // and add no blessings.
    server.folder.write("resources/ChallengeMazeConfig.json", R"({"challenge_config": [
        {"ID": 20011, "GroupID": 2001, "MazeBuffID": 3000201, "MapEntranceID": 1000201,
         "MapEntranceID2": 1000202, "MazeGroupID1": 7, "MazeGroupID2": 8,
         "NpcMonsterIDList1": [], "NpcMonsterIDList2": [3013020],
         "EventIDList1": [30020111], "EventIDList2": []}]})");
    server.folder.write("resources/ChallengePeakConfig.json", R"({"challenge_peak_config": [
        {"ID": 4004, "MapEntranceID": 1000401, "MazeGroupID": 12, "TagList": [],
         "NpcMonsterIDList": [], "EventIDList": []}]})");
    server.folder.write("resources/ChallengePeakBossConfig.json",
                        R"({"challenge_peak_boss_config": [{"ID": 4004, "HardTagList": [],
                            "BuffList": []}]})");
    server.start();
    client.emplace(server);

    for (bool second : {false, true}) {
        server.globals().custom_mode_state.challenge_node = second ? 1 : 0;
        // Nothing resolved: entry 0 has no anchor, so no move comes.
        auto empty_node = start(20011, {1304}, {1304}, story(5, 6), false);
        ASSERT_TRUE(empty_node.cur_challenge);
        EXPECT_FALSE(empty_node.cur_challenge->stage_info);
        EXPECT_EQ(state().challenge_stage_id, 0u);
        EXPECT_TRUE(state().challenge_blessing.empty());
    }
    ASSERT_TRUE(client->send(proto::StartChallengePeakCsReq{
        .boss_buff_id = 5, .peak_id = 4004, .peak_avatar_id_list = {1304}}));
    client->receive<proto::EnterSceneByServerScNotify>();
    client->expectEmpty(CmdID::CmdStartChallengePeakScRsp);
    EXPECT_EQ(state().challenge_stage_id, 0u);

    ASSERT_TRUE(client->sendRaw(CmdID::CmdGetChallengePeakDataCsReq));
    auto data = client->receive<proto::GetChallengePeakDataScRsp>();
    ASSERT_EQ(data.challenge_peak_groups.size(), 1u);
    // A boss with an empty BuffList shows buff 0, both here and in the friend record below.
    EXPECT_EQ(data.challenge_peak_groups[0].peak_boss->hard_mode->buff_id, 0u);
    ASSERT_TRUE(client->send(proto::GetFriendBattleRecordDetailCsReq{.uid = 7}));
    auto record = client->receive<proto::GetFriendBattleRecordDetailScRsp>();
    ASSERT_EQ(record.PLCGIEMKGNA.size(), 1u);
    EXPECT_EQ(record.PLCGIEMKGNA[0].OFAOOKEDCGB->buff_id, 0u);

    client.reset();
    // A fresh connection after the old client is dropped: the server still serves, and its list
    // holds only the one challenge written above.
    DirectClient next(server);
    ASSERT_TRUE(next.sendRaw(CmdID::CmdGetChallengeCsReq));
    EXPECT_EQ(next.receive<proto::GetChallengeScRsp>().challenge_list.size(), 1u);
}

} // namespace
