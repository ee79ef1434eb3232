// Challenges end to end: a scripted client lists the challenges, starts one of
// each mode, fights its battle through the battle-in-progress request, follows
// and leaves it, and plays the peaks. Expected values are worked out here from
// the sample data files (resources/ChallengeMazeConfig.json, MapEntrance.json,
// MazePlane.json, res.json, Anchor.json, MainMission.json, StageConfig.json
// and the peak tables).
#include "protocol/battle.pb.hpp"
#include "protocol/battle_service.pb.hpp"
#include "protocol/challenge.pb.hpp"
#include "protocol/challenge_service.pb.hpp"
#include "protocol/lineup.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/scene.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/chat.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Ids = std::vector<std::uint32_t>;

// Buffs whose owner_index equals this value, the largest std::uint32_t, count as unowned blessings
// in blessings() below; the last test also writes the same value into a peak's event list.
constexpr std::uint32_t kNoOwner = 4294967295u;

// Designated initializers must follow declaration order in C++20, so proto::Vector's fields are
// named z, x, y here; listing them as x, y, z would not compile, though the arguments still keep
// their meaning.
proto::Vector vec(std::int32_t x, std::int32_t y, std::int32_t z) {
    return proto::Vector{.z = z, .x = x, .y = y};
}
// The same rule puts rot before pos for proto::MotionInfo.
proto::MotionInfo at(proto::Vector pos, proto::Vector rot) {
    return proto::MotionInfo{.rot = rot, .pos = pos};
}

// Builds the lineup a challenge start should answer with: each id in its own slot numbered from 0
// in the given order, at 10000 hp with a full 10000 of 10000 sp bar, and mp and max_mp both 5; an
// empty id list still gives mp 5 with no avatars.
proto::LineupInfo challengeLineup(const Ids& ids, proto::ExtraLineupType type) {
    proto::LineupInfo lineup;
    for (std::uint32_t slot = 0; slot < ids.size(); ++slot)
        lineup.avatar_list.push_back({.sp_bar = proto::SpBarInfo{.cur_sp = 10000, .max_sp = 10000},
                                      .hp = 10000,
                                      .avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE,
                                      .slot = slot,
                                      .id = ids[slot]});
    lineup.extra_lineup_type = type;
    lineup.max_mp = lineup.mp = 5;
    return lineup;
}

// Every group built here has state 1 and keeps its entities in the given order; the MoC test uses
// group 0 for the actors and two separate groups with id 5 for the monster and the prop.
proto::SceneEntityGroupInfo group(std::uint32_t id, std::vector<proto::SceneEntityInfo> entities) {
    proto::SceneEntityGroupInfo g;
    g.state = 1;
    g.group_id = id;
    g.entity_list = std::move(entities);
    return g;
}

// The entity id is 100000 plus the avatar id, so avatar 1304 becomes 101304, the id that
// expectMoves and leader_entity_id are checked against; inst_id and uid are 1 and the actor sits
// at the origin.
proto::SceneEntityInfo actor(std::uint32_t id) {
    proto::SceneEntityInfo e;
    e.inst_id = 1;
    e.entity_id = 100000 + id;
    e.motion = at(vec(0, 0, 0), vec(0, 0, 0));
    e.entity = proto::SceneEntityInfo::actor{proto::SceneActorInfo{
        .uid = 1, .avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE, .base_avatar_id = id}};
    return e;
}

// The blessings of a battle are its buffs without an owner.
Ids blessings(const proto::SceneBattleInfo& battle) {
    // Keeps the battle's buff order and any duplicates, so tests compare exact sequences; the PF
    // and AS test relies on this to see the pair twice.
    Ids ids;
    for (const auto& buff : battle.buff_list)
        if (buff.owner_index == kNoOwner) ids.push_back(buff.id);
    return ids;
}

// Per-test harness: a server over a fresh data folder, a client on its port, and a log whose
// waitFor and count check the server's output lines. Members are built in declaration order, so
// the fixture exists before the client reads game.port(); the client is optional so restart() can
// drop it and connect again.
struct ChallengeRoad {
    GameServerFixture game;
    std::optional<GameClient> client{std::in_place, game.port()};
    LogCapture log;

    // story fills the PF kind of stage_info and boss the AS kind; buff_two is named before
    // buff_one because of the nested type's declaration order.
    static proto::ChallengeBuffInfo story(std::uint32_t one, std::uint32_t two) {
        return {proto::ChallengeBuffInfo::story_info{{.buff_two = two, .buff_one = one}}};
    }
    static proto::ChallengeBuffInfo boss(std::uint32_t one, std::uint32_t two) {
        return {proto::ChallengeBuffInfo::boss_info{{.buff_two = two, .buff_one = one}}};
    }

    // Only sends; callers receive the StartChallengeScRsp themselves. ASSERT_TRUE in a void helper
    // returns from this helper alone, so a failed send does not stop the calling test.
    void sendStart(std::uint32_t id, const Ids& first, const Ids& second,
                   std::optional<proto::ChallengeBuffInfo> buffs) {
        proto::StartChallengeCsReq request;
        request.challenge_id = id;
        request.first_lineup = first;
        request.second_lineup = second;
        request.stage_info = std::move(buffs);
        ASSERT_TRUE(client->send(request));
    }

    // Every move after a start: one per actor, in scene order.
    void expectMoves(const Ids& entities, const proto::MotionInfo& motion, std::uint32_t entry) {
        // Reads exactly one notify per listed entity and compares it field for field, with the
        // same motion and entry for every actor; a missing or extra move leaves later receives out
        // of step.
        for (std::uint32_t entity : entities) {
            auto move = client->receive<proto::SceneEntityMoveScNotify>();
            EXPECT_EQ(move, (proto::SceneEntityMoveScNotify{
                                .entity_id = entity, .motion = motion, .entry_id = entry}));
        }
    }

    // A bodyless request; an answer without battle_info compares as a default SceneBattleInfo,
    // which the tests read as no battle at all.
    proto::SceneBattleInfo currentBattle() {
        EXPECT_TRUE(client->sendRaw(CmdID::CmdGetCurBattleInfoCsReq));
        return client->receive<proto::GetCurBattleInfoScRsp>().battle_info.value_or(
            proto::SceneBattleInfo{});
    }

    // Both leaves: 195, the home scene with the normal lineup, then the answer
    // of the request's kind.
    void leave(CmdID request, CmdID answer, const Ids& lineup) {
        // Expectations follow wire order: a bodyless quit-battle notify, the home scene notify,
        // then the bodyless answer of the leave.
        ASSERT_TRUE(client->sendRaw(request));
        client->expectEmpty(CmdID::CmdQuitBattleScNotify);
        auto home = client->receive<proto::EnterSceneByServerScNotify>();
        EXPECT_EQ(home.reason, proto::EnterSceneReason::ENTER_SCENE_REASON_NONE);
        ASSERT_TRUE(home.scene && home.lineup);
        EXPECT_EQ(home.scene->plane_id, 20422u);
        EXPECT_EQ(home.scene->floor_id, 20422001u);
        EXPECT_EQ(home.scene->entry_id, 2042201u);
        EXPECT_EQ(home.scene->game_mode_type, 1u);
        // The lineup is compared by ids in order, and must no longer carry a challenge lineup
        // type.
        Ids members;
        for (const auto& a : home.lineup->avatar_list)
            members.push_back(a.id);
        EXPECT_EQ(members, lineup);
        EXPECT_EQ(home.lineup->extra_lineup_type, proto::ExtraLineupType::LINEUP_NONE);
        client->expectEmpty(answer);
    }

    // Sends a GM chat line through the support helpers; the replies are discarded.
    void chat(std::string_view line) { chatReplies(*client, chatBody(line)); }

    // A new server instance over the folder as it now is, and a new client.
    void restart() {
        // The old connection is closed before the server restarts, and the new client uses the
        // port the fixture reports after the restart.
        client.reset();
        game.restart();
        client.emplace(game.port());
    }
};

TEST(ChallengeTest, MocFromTheListToTheHomeScene) {
    ChallengeRoad road;
    auto& client = *road.client;

    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetChallengeCsReq));
    Ids listed;
    for (const auto& c : client.receive<proto::GetChallengeScRsp>().challenge_list)
        listed.push_back(c.challenge_id);
    // The list order is fixed: the two MoC ids first, then 20011 (PF) and 30011 (AS), which the
    // later tests start.
    EXPECT_EQ(listed, (Ids{1011, 1012, 20011, 30011}));

    // MoC 1011 on the first node: entrance 1000101, floor 20501001 of plane
    // 20501 (world 301); group 5 with its monster and prop; event 30011011.
    road.sendStart(1011, {1304, 1313}, {1406}, std::nullopt);
    proto::StartChallengeScRsp expected;
    auto& scene = expected.scene.emplace();
    scene.floor_id = 20501001;
    scene.world_id = 301;
    scene.plane_id = 20501;
    scene.entry_id = 1000101;
    scene.group_state_list = {{.state = 0, .is_default = true, .group_id = 5}};
    scene.scene_mission_info = proto::MissionStatusBySceneInfo{
        .finished_main_mission_id_list = {1000101, 1000102, 1000201, 4030001}};
    // The leader is the actor entity of the first member of the first lineup, 100000 + 1304.
    scene.leader_entity_id = 101304;
    proto::SceneEntityInfo monster;
    monster.inst_id = 1;
    monster.entity_id = 1;
    monster.group_id = 5;
    monster.motion = at(vec(0, 0, 12000), vec(0, 180000, 0));
    monster.entity = proto::SceneEntityInfo::npc_monster{
        proto::SceneNpcMonsterInfo{.monster_id = 3013010, .event_id = 30011011, .world_level = 6}};
    proto::SceneEntityInfo prop;
    prop.inst_id = 1;
    prop.entity_id = 2;
    prop.group_id = 5;
    prop.motion = at(vec(0, 0, 8000), vec(0, 90000, 0));
    prop.entity =
        proto::SceneEntityInfo::prop{proto::ScenePropInfo{.prop_state = 1, .prop_id = 60401}};
    scene.entity_group_list = {group(0, {actor(1304), actor(1313)}), group(5, {monster}),
                               group(5, {prop})};
    // Challenge scenes use game mode 4, where the home scene checked in leave() uses 1.
    scene.game_mode_type = 4;
    expected.lineup_list = {
        challengeLineup({1304, 1313}, proto::ExtraLineupType::LINEUP_CHALLENGE)};
    expected.cur_challenge =
        proto::CurChallenge{.challenge_id = 1011,
                            .extra_lineup_type = proto::ExtraLineupType::LINEUP_CHALLENGE,
                            .status = proto::ChallengeStatus::CHALLENGE_DOING};
    // Checked twice: byte for byte against the encoding of the expected message, which pins the
    // wire form, and again after decoding, which gives a readable diff when the bytes differ.
    auto frame = client.receiveFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cmd_id, CmdID::CmdStartChallengeScRsp);
    Bytes expected_body;
    encode(expected, expected_body);
    EXPECT_EQ(frame->body, expected_body);
    EXPECT_EQ(proto::decode<proto::StartChallengeScRsp>(frame->body)
                  .value_or(proto::StartChallengeScRsp{}),
              expected);
    // Both actors are moved to z 2000 with no rotation on entrance 1000101, in lineup order.
    road.expectMoves({101304, 101313}, at(vec(0, 0, 2000), vec(0, 0, 0)), 1000101);
    EXPECT_TRUE(road.log.waitFor(
        "SEND PLANE ID 20501 FLOOR ID 20501001 ENTRY ID 1000101 GROUP ID 5 MAZE GROUP ID 5\n"));

    // Its battle: stage 30011011 (level 70, two waves), 30 rounds, fought by
    // the challenge lineup, no blessing.
    auto battle = road.currentBattle();
    EXPECT_EQ(battle.stage_id, 30011011u);
    EXPECT_EQ(battle.battle_id, 1u); // the configured battle's id
    EXPECT_EQ(battle.rounds_limit, 30u);
    EXPECT_EQ(battle.monster_wave_length, 2u);
    ASSERT_EQ(battle.monster_wave_list.size(), 2u);
    EXPECT_EQ(battle.monster_wave_list[0].monster_list.size(), 2u);
    EXPECT_EQ(battle.monster_wave_list[0].monster_param->level, 70u);
    Ids fighters;
    for (const auto& a : battle.battle_avatar_list)
        fighters.push_back(a.id);
    EXPECT_EQ(fighters, (Ids{1304, 1313}));
    EXPECT_TRUE(blessings(battle).empty());

    // An actor's skill on the challenge monster (entity 1) starts the same
    // battle, and marks no normal battle as in progress.
    proto::SceneCastSkillCsReq skill;
    skill.skill_index = 1;
    skill.attacked_by_entity_id = 101304;
    skill.cast_entity_id = 101304;
    skill.assist_monster_entity_id_list = {1};
    ASSERT_TRUE(client.send(skill));
    auto cast = client.receive<proto::SceneCastSkillScRsp>();
    ASSERT_EQ(cast.monster_battle_info.size(), 1u);
    EXPECT_EQ(cast.monster_battle_info[0].monster_battle_type,
              proto::MonsterBattleType::MONSTER_BATTLE_TYPE_TRIGGER_BATTLE);
    ASSERT_TRUE(cast.battle_info);
    EXPECT_EQ(cast.battle_info->stage_id, 30011011u);
    EXPECT_EQ(cast.battle_info->battle_avatar_list.size(), 2u);
    // The globals' on_battle flag stays false, so a challenge battle is kept apart from the normal
    // battle state.
    EXPECT_FALSE(road.game.globals().on_battle);

    // Following the challenge answers with the same current challenge and lineups the start gave.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetCurChallengeCsReq));
    auto current = client.receive<proto::GetCurChallengeScRsp>();
    EXPECT_EQ(current.cur_challenge, expected.cur_challenge);
    EXPECT_EQ(current.lineup_list, expected.lineup_list);
    EXPECT_TRUE(road.log.waitFor("CURRENT CHALLENGE: MOC\n"));

    // Home carries the avatars of the challenge's first lineup, 1304 and 1313, not the second
    // lineup's 1406.
    road.leave(CmdID::CmdLeaveChallengeCsReq, CmdID::CmdLeaveChallengeScRsp, {1304, 1313});

    // With no challenge left, following answers with an empty body and a trace line instead of a
    // challenge.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetCurChallengeCsReq));
    client.expectEmpty(CmdID::CmdGetCurChallengeScRsp);
    EXPECT_TRUE(road.log.waitFor("NOT ON CHALLENGE\n"));
    // No challenge and no battle in progress: no battle.
    EXPECT_EQ(road.currentBattle(), proto::SceneBattleInfo{});
    EXPECT_TRUE(road.log.waitFor("info: Challenge stage ID is 0, skipping challenge battle "
                                 "creation and returning an empty battle info.\n"));
}

TEST(ChallengeTest, PfAndAsFightWithTheirBlessings) {
    ChallengeRoad road;
    struct Case {
        const char* what;
        std::uint32_t id;
        proto::ChallengeBuffInfo buffs;
        Ids blessings;
        std::uint32_t stage;
        std::uint32_t rounds;
    };
    // Expected blessings are the challenge's own maze buff followed by buff_one of the request:
    // 3000201 then 3000211 for PF, 3000301 then 3000311 for AS; rounds are 4 for PF and 30 for AS.
    const Case cases[] = {
        {"PF", 20011, ChallengeRoad::story(3000211, 3000212), {3000201, 3000211}, 30020111, 4},
        {"AS", 30011, ChallengeRoad::boss(3000311, 3000312), {3000301, 3000311}, 30030111, 30},
    };
    for (const auto& c : cases) {
        // Only 1313 fights, so one move follows; the entry is read from the answer, so each mode's
        // own entrance is used.
        road.sendStart(c.id, {1313}, {}, c.buffs);
        auto answer = road.client->receive<proto::StartChallengeScRsp>();
        road.expectMoves({101313}, at(vec(0, 0, 2000), vec(0, 0, 0)), answer.scene->entry_id);
        auto battle = road.currentBattle();
        EXPECT_EQ(battle.stage_id, c.stage) << c.what;
        EXPECT_EQ(battle.rounds_limit, c.rounds) << c.what;
        EXPECT_EQ(blessings(battle), c.blessings) << c.what;

        // Following the challenge resolves it again: the pair comes twice.
        ASSERT_TRUE(road.client->sendRaw(CmdID::CmdGetCurChallengeCsReq));
        road.client->receive<proto::GetCurChallengeScRsp>();
        // Expected list after following: the same pair appended to itself, for example {3000201,
        // 3000211, 3000201, 3000211}.
        Ids twice = c.blessings;
        twice.insert(twice.end(), c.blessings.begin(), c.blessings.end());
        EXPECT_EQ(blessings(road.currentBattle()), twice) << c.what;

        // Both modes leave through the peak leave request and return home with 1313.
        road.leave(CmdID::CmdLeaveChallengePeakCsReq, CmdID::CmdLeaveChallengePeakScRsp, {1313});
    }
}

// Challenge 1012 of the sample has no second node at all (its second
// entrance is 0): here it gets an entrance there, but still no maze group.
TEST(ChallengeTest, SecondNodeOfAChallengeWithoutOne) {
    ChallengeRoad road;
    // Rewritten config: 1012 gains a second entrance but no MazeGroupID2, and 20011 has groups 7
    // and 8; 1011 and 30011 are left out.
    road.game.folder.write("resources/ChallengeMazeConfig.json", R"({"challenge_config": [
        {"ID": 1012, "GroupID": 1001, "MazeBuffID": 3000101, "MapEntranceID": 1000101,
         "MapEntranceID2": 1000102, "MazeGroupID1": 5, "NpcMonsterIDList1": [3013010],
         "NpcMonsterIDList2": [3024010], "EventIDList1": [30011011],
         "EventIDList2": [30011012]},
        {"ID": 20011, "GroupID": 2001, "MazeBuffID": 3000201, "MapEntranceID": 1000201,
         "MapEntranceID2": 1000202, "MazeGroupID1": 7, "MazeGroupID2": 8,
         "NpcMonsterIDList1": [3013020], "NpcMonsterIDList2": [3013020],
         "EventIDList1": [30020111], "EventIDList2": [30020112]}]})");
    // The new config is in effect only after the restart.
    road.restart();

    // After /node, starts use the second node: the second lineup fights, the lineup type is
    // LINEUP_CHALLENGE_2, the event comes from EventIDList2 and the blessing from buff_two.
    road.chat("/node");
    // PF 20011 on the second node: entrance 1000202 (anchor z 3000), group
    // 8, event 30020112, the second blessing of the request.
    road.sendStart(20011, {1304}, {1313}, ChallengeRoad::story(5, 6));
    auto first = road.client->receive<proto::StartChallengeScRsp>();
    ASSERT_TRUE(first.scene && first.cur_challenge);
    EXPECT_EQ(first.scene->entry_id, 1000202u);
    EXPECT_EQ(first.cur_challenge->extra_lineup_type, proto::ExtraLineupType::LINEUP_CHALLENGE_2);
    road.expectMoves({101313}, at(vec(0, 0, 3000), vec(0, 0, 0)), 1000202);
    auto battle = road.currentBattle();
    EXPECT_EQ(battle.stage_id, 30020112u);
    // 3000201 is 20011's maze buff and 6 is buff_two of story(5, 6).
    EXPECT_EQ(blessings(battle), (Ids{3000201, 6}));

    // 1012 on the second node: one plane lists its entrance's floor, so one
    // trace line; nothing else changes.
    road.sendStart(1012, {1304}, {1406}, std::nullopt);
    auto answer = road.client->receive<proto::StartChallengeScRsp>();
    EXPECT_EQ(road.log.count("THIS CHALLENGE ID: 1012 DOES NOT SUPPORT 2ND NODE. PLEASE DO "
                             "COMMAND /node TO SWITCH BACK TO FIRST NODE\n"),
              1u);
    ASSERT_TRUE(answer.scene && answer.cur_challenge);
    // 1012 resolves no stage, so stage_info is absent, while the scene and battle stay those of
    // the PF start.
    EXPECT_FALSE(answer.cur_challenge->stage_info);
    // The scene stays the one of the last resolved challenge, with both
    // starts' lineups.
    EXPECT_EQ(answer.scene->entry_id, 1000202u);
    EXPECT_EQ(answer.lineup_list.at(0).extra_lineup_type,
              proto::ExtraLineupType::LINEUP_CHALLENGE_2);
    // One move per actor of the merged lineup, 1313 from the PF start, then 1406 from this one.
    road.expectMoves({101313, 101406}, at(vec(0, 0, 3000), vec(0, 0, 0)), 1000202);
    battle = road.currentBattle();
    EXPECT_EQ(battle.stage_id, 30020112u);
    EXPECT_EQ(battle.rounds_limit, 4u) << "still the PF mode of the first start";
}

TEST(ChallengeTest, PeaksFromTheOverviewToBothModes) {
    ChallengeRoad road;
    auto& client = *road.client;

    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetChallengePeakDataCsReq));
    // One group (1), whose boss 4004 has the buffs 4000301 and 4000302.
    proto::ChallengePeakGroup group;
    group.obtained_stars = 9;
    group.peak_group_id = 1;
    group.peak_boss = proto::ChallengePeakBoss{
        .hard_mode_has_passed = true,
        .hard_mode = proto::ChallengePeakBossClearance{.has_passed = true,
                                                       .IDHOKMBMKNJ = {1321},
                                                       .buff_id = 4000301,
                                                       .peak_avatar_id_list = {1321}},
        .finished_target_list = {3003, 3004, 3005}};
    group.taken_star_rewards = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    group.count_of_peaks = 3;
    EXPECT_EQ(client.receive<proto::GetChallengePeakDataScRsp>(),
              (proto::GetChallengePeakDataScRsp{.current_peak_group_id = 1,
                                                .challenge_peak_groups = {group}}));

    // Saving peak 4001's lineup answers with a group update holding one peak and then an empty
    // answer; 1406 and 1004 are what the mob case fights with and brings home.
    proto::SetChallengePeakMobLineupAvatarCsReq lineups;
    lineups.peak_group_id = 1;
    lineups.lineup_list = {{.peak_id = 4001, .peak_avatar_id_list = {1406, 1004}}};
    ASSERT_TRUE(client.send(lineups));
    EXPECT_EQ(client.receive<proto::ChallengePeakGroupDataUpdateScNotify>()
                  .challenge_peak_group->peaks.size(),
              1u);
    client.expectEmpty(CmdID::CmdSetChallengePeakMobLineupAvatarScRsp);

    struct Case {
        const char* what;
        bool hard;
        std::uint32_t peak_id;
        Ids own;
        Ids actors;
        std::uint32_t stage;
        Ids blessings;
    };
    const Case cases[] = {
        // A mob stage with its saved lineup.
        {"mob", true, 4001, {}, {101406, 101004}, 40010011, {4000501, 4000101}},
        // The boss stage with the request's lineup, in hard mode: the boss's
        // hard tags and the next event.
        {"boss, hard", true, 4004, {1304}, {101304}, 40010042, {4000501, 4000201, 4000202}},
        {"boss, easy", false, 4004, {1304}, {101304}, 40010041, {4000501, 4000104}},
    };
    // Hard mode is set before every start; the mob case keeps it on, yet its stage 40010011 does
    // not come from the boss's events.
    for (const auto& c : cases) {
        proto::SetChallengePeakBossHardModeCsReq mode;
        mode.peak_group_id = 1;
        mode.is_hard_mode = c.hard;
        ASSERT_TRUE(client.send(mode));
        EXPECT_EQ(client.receive<proto::SetChallengePeakBossHardModeScRsp>().is_hard_mode, c.hard);

        proto::StartChallengePeakCsReq start;
        start.boss_buff_id = 4000501;
        start.peak_id = c.peak_id;
        start.peak_avatar_id_list = c.own;
        ASSERT_TRUE(client.send(start));
        auto enter = client.receive<proto::EnterSceneByServerScNotify>();
        ASSERT_TRUE(enter.scene && enter.lineup) << c.what;
        // Peak starts answer with a scene notify on plane 20601 with world 0, then the moves
        // facing y 90000, and only then the empty start answer.
        EXPECT_EQ(enter.lineup->extra_lineup_type, proto::ExtraLineupType::LINEUP_CHALLENGE);
        EXPECT_EQ(enter.scene->plane_id, 20601u) << c.what;
        EXPECT_EQ(enter.scene->world_id, 0u) << c.what;
        road.expectMoves(c.actors, at(vec(0, 0, 2000), vec(0, 90000, 0)), 1000401);
        client.expectEmpty(CmdID::CmdStartChallengePeakScRsp);

        auto battle = road.currentBattle();
        EXPECT_EQ(battle.stage_id, c.stage) << c.what;
        EXPECT_EQ(blessings(battle), c.blessings) << c.what;
        // An empty own list means the saved mob lineup fought, so home carries 1406 and 1004.
        road.leave(CmdID::CmdLeaveChallengePeakCsReq, CmdID::CmdLeaveChallengePeakScRsp,
                   c.own.empty() ? Ids{1406, 1004} : c.own);
    }
}

// A start without a lineup, then a server over data whose challenge and
// peak have no monsters or events, whose boss has no buffs, and whose hard
// boss stage is the last event id: every request is answered, and the next
// client is served.
TEST(ChallengeTest, EmptyLineupAndEmptyDataLists) {
    ChallengeRoad road;
    // With no lineup the leader is 0 and no moves are sent, so currentBattle's answer is the very
    // next frame.
    road.sendStart(1011, {}, {}, std::nullopt);
    auto answer = road.client->receive<proto::StartChallengeScRsp>();
    ASSERT_TRUE(answer.scene);
    EXPECT_EQ(answer.scene->leader_entity_id, 0u);
    EXPECT_TRUE(answer.lineup_list.at(0).avatar_list.empty());
    // No actor, no move: the next frame is the battle.
    auto battle = road.currentBattle();
    EXPECT_EQ(battle.stage_id, 30011011u);
    EXPECT_TRUE(battle.battle_avatar_list.empty());
    // Back home with the new player's lineup: the battle lineup is empty.
    road.leave(CmdID::CmdLeaveChallengeCsReq, CmdID::CmdLeaveChallengeScRsp,
               {1001, 1304, 1313, 8001});

    // Both challenges keep their entrances but list no events, so no stage resolves; peak 4003's
    // single event id is the largest std::uint32_t, and peak 4004 and boss 4004 list nothing at
    // all.
    road.game.folder.write("resources/ChallengeMazeConfig.json", R"({"challenge_config": [
        {"ID": 1011, "GroupID": 1001, "MazeBuffID": 3000101, "MapEntranceID": 1000101,
         "MapEntranceID2": 1000102, "MazeGroupID1": 5, "MazeGroupID2": 6,
         "NpcMonsterIDList1": [], "NpcMonsterIDList2": [], "EventIDList1": [],
         "EventIDList2": []},
        {"ID": 20011, "GroupID": 2001, "MazeBuffID": 3000201, "MapEntranceID": 1000201,
         "MapEntranceID2": 1000202, "MazeGroupID1": 7, "MazeGroupID2": 8,
         "NpcMonsterIDList1": [3013020], "NpcMonsterIDList2": [], "EventIDList1": [],
         "EventIDList2": []}]})");
    road.game.folder.write("resources/ChallengePeakConfig.json", R"({"challenge_peak_config": [
        {"ID": 4003, "MapEntranceID": 1000401, "MazeGroupID": 11, "TagList": [4000103],
         "NpcMonsterIDList": [3013030], "EventIDList": [4294967295]},
        {"ID": 4004, "MapEntranceID": 1000401, "MazeGroupID": 12, "TagList": [],
         "NpcMonsterIDList": [], "EventIDList": []}]})");
    road.game.folder.write(
        "resources/ChallengePeakBossConfig.json",
        R"({"challenge_peak_boss_config": [{"ID": 4004, "HardTagList": [], "BuffList": []}]})");
    // The rewritten peak and boss files are read only by the restarted server.
    road.restart();
    auto& client = *road.client;

    // Nothing to resolve: no stage, no blessing, the empty battle.
    road.sendStart(1011, {1304}, {}, std::nullopt);
    // Neither start resolves a stage, so both answers lack stage_info even with buffs in the
    // request.
    EXPECT_FALSE(client.receive<proto::StartChallengeScRsp>().cur_challenge->stage_info);
    road.sendStart(20011, {}, {}, ChallengeRoad::story(3000211, 3000212));
    EXPECT_FALSE(client.receive<proto::StartChallengeScRsp>().cur_challenge->stage_info);
    EXPECT_EQ(road.currentBattle(), proto::SceneBattleInfo{});
    // Home carries 1304, the member of the 1011 start, although the 20011 start came after it with
    // no members.
    road.leave(CmdID::CmdLeaveChallengeCsReq, CmdID::CmdLeaveChallengeScRsp, {1304});

    // Peak 4004 with no avatars: the scene notify, no moves, then the empty answer.
    ASSERT_TRUE(client.send(proto::StartChallengePeakCsReq{.peak_id = 4004}));
    client.receive<proto::EnterSceneByServerScNotify>();
    client.expectEmpty(CmdID::CmdStartChallengePeakScRsp);
    EXPECT_EQ(road.currentBattle(), proto::SceneBattleInfo{});

    // A boss without buffs shows buff 0.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetChallengePeakDataCsReq));
    auto overview = client.receive<proto::GetChallengePeakDataScRsp>();
    ASSERT_EQ(overview.challenge_peak_groups.size(), 1u);
    EXPECT_EQ(overview.challenge_peak_groups[0].peak_boss->hard_mode->buff_id, 0u);
    // The peak's empty lineup became the battle lineup: home with the defaults.
    road.leave(CmdID::CmdLeaveChallengePeakCsReq, CmdID::CmdLeaveChallengePeakScRsp,
               {1001, 1304, 1313, 8001});

    // Hard mode on the king stage of the last event id keeps that id, which
    // names no stage.
    ASSERT_TRUE(client.send(
        proto::StartChallengePeakCsReq{.peak_id = 4003, .peak_avatar_id_list = {1304}}));
    auto enter = client.receive<proto::EnterSceneByServerScNotify>();
    ASSERT_TRUE(enter.scene);
    EXPECT_EQ(enter.scene->entry_id, 1000401u);
    road.expectMoves({101304}, at(vec(0, 0, 2000), vec(0, 90000, 0)), 1000401);
    client.expectEmpty(CmdID::CmdStartChallengePeakScRsp);
    // The event id is stored as the stage id even though no stage config has it; the battle comes
    // back empty, and an error line is logged.
    EXPECT_EQ(road.game.globals().challenge_state.challenge_stage_id, 4294967295u);
    EXPECT_EQ(road.currentBattle(), proto::SceneBattleInfo{});
    EXPECT_TRUE(
        road.log.waitFor("error: Challenge stage with ID 4294967295 not found in config.\n"));

    // Dropping the client ends its session; a fresh client is answered with the two challenges of
    // the rewritten config.
    road.client.reset();
    GameClient next(road.game.port());
    ASSERT_TRUE(next.sendRaw(CmdID::CmdGetChallengeCsReq));
    EXPECT_EQ(next.receive<proto::GetChallengeScRsp>().challenge_list.size(), 2u);
}

} // namespace
