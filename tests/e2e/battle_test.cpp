// Battles end to end: a scripted client logs in, starts the configured battle
// in each of the four ways, asks for the battle in progress, ends it, and
// casts skills at monsters; the battle configuration is rewritten and removed
// under the running server. Expected values are worked out here from the
// sample data files (config.json, resources/AvatarConfig.json,
// resources/AvatarSkillTreeConfig.json).
#include "protocol/battle_result.pb.hpp"
#include "protocol/battle_service.pb.hpp"
#include "protocol/lineup_service.pb.hpp"
#include "protocol/login.pb.hpp"
#include "protocol/login_service.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "tests/support/battle_buffs.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/json_file.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using nlohmann::json;
using proto::MonsterBattleType;
using protocol::CmdID;

namespace {

using Ids = std::vector<std::uint32_t>;

// The largest uint32, which the expected blessing buff carries in its second field.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// The battle lineup of the save the tests log in with; it is also the lineup a
// fresh server starts with.
constexpr std::string_view kSave = R"({
  "uid": 1, "level": 70, "world_level": 6, "stamina": 240,
  "mcoin": 0, "hcoin": 16000, "scoin": 100000,
  "materials": [],
  "selected_lineup": [1304, 1313, 1406, 1004]
})";

// Wall-clock Unix seconds, read just before and just after a request to bracket the seed expected
// from it.
std::uint64_t unixSeconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// The login brings in the saved battle lineup; the battle requests need
// nothing else of it.
void login(GameClient& client) {
    // The server echoes login_random, so the check ties the answer to this request.
    proto::PlayerLoginCsReq request;
    request.login_random = 7;
    ASSERT_TRUE(client.send(request));
    EXPECT_EQ(client.receive<proto::PlayerLoginScRsp>().login_random, 7u);
}

struct BattleFixture {
    GameServerFixture game;
    // The save goes into the server's folder in the constructor, before any test logs in.
    BattleFixture() { game.folder.write("saves/1.json", kSave); }

    std::filesystem::path path(const char* relative) const { return game.folder.path() / relative; }

    json config() const { return test_support::readJsonFile(path("config.json")); }

    // Rewrites config.json, a little later each time than the last, so the
    // next battle sees it as changed whatever the file system's time grain.
    void writeConfig(const json& config) {
        game.folder.write("config.json", config.dump(2));
        // Shared by every fixture in the process, so each write is stamped later than the one
        // before: 11 s ahead of now, then 12 s, and so on.
        static int later = 0;
        std::filesystem::last_write_time(path("config.json"),
                                         std::filesystem::file_time_type::clock::now() +
                                             std::chrono::seconds(10 + ++later));
    }
};

// Avatar ids in the order the battle lists them.
Ids avatarIds(const proto::SceneBattleInfo& battle) {
    Ids out;
    for (const auto& a : battle.battle_avatar_list)
        out.push_back(a.id);
    return out;
}

// A seed taken between `before` and `after` (Unix seconds).
void expectSeed(const proto::SceneBattleInfo& battle, std::uint64_t before, std::uint64_t after) {
    const std::uint64_t seed = battle.logic_random_seed;
    // Taken as Unix seconds modulo 4294967295, the seed must lie between the two readings; for
    // current clock values the modulo leaves the seconds unchanged.
    EXPECT_GE(seed, before % 4294967295u);
    EXPECT_LE(seed, after % 4294967295u);
}

// The battle of the sample config.json fought by 1304, 1313, 1406, 1004 with
// the leader in slot 0.
void expectSampleBattle(const proto::SceneBattleInfo& battle) {
    // Stage, battle id, round limit and wave count come from the sample battle_config, and the
    // world level equals the save's world_level.
    EXPECT_EQ(battle.stage_id, 1010101u);
    EXPECT_EQ(battle.battle_id, 1u);
    EXPECT_EQ(battle.rounds_limit, 30u);
    EXPECT_EQ(battle.monster_wave_length, 2u);
    EXPECT_EQ(battle.world_level, 6u);

    ASSERT_EQ(avatarIds(battle), (Ids{1304, 1313, 1406, 1004}));
    // One equipment entry per avatar, in lineup order.
    const proto::BattleEquipment cones[] = {
        {23002, 80, 6, 1}, {23003, 80, 6, 1}, {23004, 80, 6, 1}, {21001, 80, 6, 5}};
    // Only 1406, third in the lineup, is at rank 1.
    const std::uint32_t ranks[] = {0, 0, 1, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& a = battle.battle_avatar_list[i];
        EXPECT_EQ(a.avatar_type, proto::AvatarType::AVATAR_FORMAL_TYPE);
        EXPECT_EQ(a.level, 80u);
        EXPECT_EQ(a.promotion, 6u);
        EXPECT_EQ(a.rank, ranks[i]);
        EXPECT_EQ(a.hp, 10000u);
        EXPECT_EQ(a.sp_bar, (proto::SpBarInfo{.cur_sp = 5000, .max_sp = 10000}));
        EXPECT_EQ(a.enhanced_id, 0u);
        EXPECT_EQ(a.index, 0u);
        EXPECT_EQ(a.equipment_list, std::vector<proto::BattleEquipment>{cones[i]});
        ASSERT_EQ(a.relic_list.size(), 6u);
        // Relic ids run in blocks of ten per lineup slot: slot 0 has 61011 to 61016, slot 1 has
        // 61021 to 61026, and so on.
        for (std::uint32_t r = 0; r < 6; ++r)
            EXPECT_EQ(a.relic_list[r].id, 61011 + 10 * i + r);
    }
    // 1304's relics in full: a slot without a stat carries no sub-affix.
    using Affixes = std::vector<proto::RelicAffix>;
    // Sub-affix lists of 1304's six relics in relic order, each with two to four entries.
    const Affixes affixes[] = {
        {{5, 2, 3}, {7, 1, 0}, {9, 2, 4}, {10, 1, 2}},
        {{4, 1, 1}, {6, 2, 2}, {8, 1, 0}, {11, 3, 5}},
        {{2, 1, 0}, {7, 2, 3}, {9, 1, 1}},
        {{1, 3, 2}, {5, 1, 0}},
        {{3, 1, 1}, {6, 1, 0}, {8, 2, 2}, {12, 1, 0}},
        {{2, 2, 0}, {4, 1, 1}, {7, 1, 0}, {10, 2, 3}},
    };
    // Main affix of each of 1304's relics, in relic order.
    const std::uint32_t main_affixes[] = {1, 1, 5, 4, 2, 3};
    for (std::size_t r = 0; r < 6; ++r) {
        const auto& relic = battle.battle_avatar_list[0].relic_list[r];
        EXPECT_EQ(relic.level, 15u);
        EXPECT_EQ(relic.main_affix_id, main_affixes[r]);
        EXPECT_EQ(relic.sub_affix_list, affixes[r]) << r;
    }
    // Every skill point at its highest level; 1304001 at level 1 is no such row.
    EXPECT_EQ(battle.battle_avatar_list[0].skilltree_list,
              (std::vector<proto::AvatarSkillTree>{
                  {1304001, 6}, {1304002, 10}, {1304003, 10}, {1304004, 10}}));

    // Techniques of 1304, 1313 and 1004 (1406 uses none), the leader's opening
    // attack (1304: physical), the blessing.
    EXPECT_EQ(buffs(battle), (std::vector<Buff>{{130403, 0, skill(3)},
                                                {131301, 1, skill(0)},
                                                {100401, 3, skill(0)},
                                                {1000111, 0, skill(1)},
                                                {1000101, kMax, skill(0)}}));

    // Two waves, matching monster_wave_length, with each wave's monster ids compared in order.
    ASSERT_EQ(battle.monster_wave_list.size(), 2u);
    const Ids waves[] = {{3013010, 1012010}, {3024010}};
    for (std::size_t w = 0; w < 2; ++w) {
        const auto& wave = battle.monster_wave_list[w];
        EXPECT_EQ(wave.monster_param, (proto::SceneMonsterWaveParam{.level = 80}));
        Ids ids;
        for (const auto& m : wave.monster_list) {
            // Every monster is sent with max_hp 0.
            EXPECT_EQ(m.max_hp, 0u);
            ids.push_back(m.monster_id);
        }
        EXPECT_EQ(ids, waves[w]);
    }
    // The sample stage has no battle targets; the reload test checks stages that do.
    EXPECT_TRUE(battle.battle_target_info.empty());
}

// Two battles built from the same configuration differ only in their seed.
void expectSameBattle(proto::SceneBattleInfo a, proto::SceneBattleInfo b) {
    // Taken by value, so zeroing both seeds leaves the callers' battles untouched.
    a.logic_random_seed = b.logic_random_seed = 0;
    EXPECT_EQ(a, b);
}

// Sends cocoon 5, wave 2 and prop entity 7 and checks that each is echoed. With no battle_info it
// records a failure and returns an empty battle, so the caller can go on.
proto::SceneBattleInfo startCocoon(GameClient& client) {
    proto::StartCocoonStageCsReq start;
    start.cocoon_id = 5;
    start.wave = 2;
    start.prop_entity_id = 7;
    EXPECT_TRUE(client.send(start));
    auto answer = client.receive<proto::StartCocoonStageScRsp>();
    EXPECT_EQ(answer.cocoon_id, 5u);
    EXPECT_EQ(answer.wave, 2u);
    EXPECT_EQ(answer.prop_entity_id, 7u);
    EXPECT_TRUE(answer.battle_info);
    return answer.battle_info.value_or(proto::SceneBattleInfo{});
}

std::optional<proto::SceneBattleInfo> currentBattle(GameClient& client) {
    // Sent as a bare command with no body; an empty optional in the answer means no battle is in
    // progress.
    EXPECT_TRUE(client.sendRaw(CmdID::CmdGetCurBattleInfoCsReq));
    return client.receive<proto::GetCurBattleInfoScRsp>().battle_info;
}

void endBattle(GameClient& client, proto::BattleEndStatus status) {
    proto::PVEBattleResultCsReq result;
    // Ids of the sample battle, which the answer must echo; the statistics are present with three
    // turns.
    result.battle_id = 1;
    result.stage_id = 1010101;
    result.end_status = status;
    result.stt = proto::BattleStatistics{};
    result.stt->total_battle_turns = 3;
    ASSERT_TRUE(client.send(result));
    auto answer = client.receive<proto::PVEBattleResultScRsp>();
    EXPECT_EQ(answer.battle_id, 1u);
    EXPECT_EQ(answer.stage_id, 1010101u);
    EXPECT_EQ(answer.end_status, status);
}

TEST(BattleTest, StartCurrentBattleAndEnd) {
    BattleFixture f;
    LogCapture log;
    GameClient client(f.game.port());
    login(client);

    // No battle handed out yet: the answer carries none.
    EXPECT_FALSE(currentBattle(client));

    const auto before = unixSeconds();
    const auto battle = startCocoon(client);
    const auto after = unixSeconds();
    expectSampleBattle(battle);
    expectSeed(battle, before, after);

    // During the battle: a newly built one, the same but for its seed.
    auto during = currentBattle(client);
    // The current battle is built anew, so its seed is checked against a newer upper bound.
    ASSERT_TRUE(during);
    expectSameBattle(*during, battle);
    expectSeed(*during, before, unixSeconds());

    // A lost battle ends like a won one.
    endBattle(client, proto::BattleEndStatus::BATTLE_END_LOSE);
    EXPECT_FALSE(currentBattle(client));

    // The other three starts fight the same configured battle, whatever they
    // ask for, and each marks a battle as in progress.
    {
        proto::QuickStartCocoonStageCsReq start;
        start.cocoon_id = 4;
        start.wave = 3;
        // unnamed_7, like the differing cocoon and wave, leaves the battle unchanged.
        start.unnamed_7 = 99;
        ASSERT_TRUE(client.send(start));
        auto answer = client.receive<proto::QuickStartCocoonStageScRsp>();
        EXPECT_EQ(answer.cocoon_id, 4u);
        EXPECT_EQ(answer.wave, 3u);
        ASSERT_TRUE(answer.battle_info);
        expectSameBattle(*answer.battle_info, battle);
        EXPECT_TRUE(currentBattle(client));
        endBattle(client, proto::BattleEndStatus::BATTLE_END_WIN);
    }
    {
        proto::QuickStartFarmElementCsReq start;
        // world_level 5 is echoed, yet the battle keeps world level 6; KIDIEOBNBDM is sent but not
        // checked in the answer.
        start.world_level = 5;
        start.LOFAFGIPDFP = 9;
        start.KIDIEOBNBDM = 8;
        ASSERT_TRUE(client.send(start));
        auto answer = client.receive<proto::QuickStartFarmElementScRsp>();
        EXPECT_EQ(answer.world_level, 5u);
        EXPECT_EQ(answer.LOFAFGIPDFP, 9u);
        ASSERT_TRUE(answer.battle_info);
        expectSameBattle(*answer.battle_info, battle);
        EXPECT_TRUE(currentBattle(client));
        endBattle(client, proto::BattleEndStatus::BATTLE_END_QUIT);
    }
    {
        proto::StartBattleCollegeCsReq start;
        start.id = 11;
        ASSERT_TRUE(client.send(start));
        auto answer = client.receive<proto::StartBattleCollegeScRsp>();
        EXPECT_EQ(answer.id, 11u);
        ASSERT_TRUE(answer.battle_info);
        expectSameBattle(*answer.battle_info, battle);
        EXPECT_TRUE(currentBattle(client));
        endBattle(client, proto::BattleEndStatus::BATTLE_END_WIN);
    }
    // Each start was ended, so none is in progress.
    EXPECT_FALSE(currentBattle(client));

    // The two echoes; the resource version is traced without colour.
    proto::SceneCastSkillCostMpCsReq cost;
    // The cost request is answered by echoing only cast_entity_id.
    cost.cast_entity_id = 100004;
    ASSERT_TRUE(client.send(cost));
    EXPECT_EQ(client.receive<proto::SceneCastSkillCostMpScRsp>().cast_entity_id, 100004u);
    proto::SyncClientResVersionCsReq version;
    version.client_res_version = 1234567;
    ASSERT_TRUE(client.send(version));
    EXPECT_EQ(client.receive<proto::SyncClientResVersionScRsp>().client_res_version, 1234567u);
    // The resource-version line appears exactly once, with no colour codes around it.
    EXPECT_EQ(log.count("CLIENT RES VERSION: 1234567\n"), 1u);
}

// Wraps text in ANSI yellow and reset plus a newline, the form that the server's highlighted log
// lines take.
std::string highlighted(const std::string& text) {
    return "\x1b[33m" + text + "\x1b[0m\n";
}

TEST(BattleTest, CastSkillRules) {
    BattleFixture f;
    LogCapture log;
    GameClient client(f.game.port());
    login(client);
    constexpr auto kTrigger = MonsterBattleType::MONSTER_BATTLE_TYPE_TRIGGER_BATTLE;
    constexpr auto kSkip = MonsterBattleType::MONSTER_BATTLE_TYPE_DIRECT_DIE_SKIP_BATTLE;
    constexpr auto kNoBattle = MonsterBattleType::MONSTER_BATTLE_TYPE_NO_BATTLE;
    // None means no battle and no mark. Normal means the sample battle with on_battle set.
    // Challenge means the empty challenge battle, with on_battle left clear.
    enum class Battle { None, Normal, Challenge };
    struct Hit {
        std::uint32_t monster;
        MonsterBattleType type;
    };
    struct Case {
        const char* what;
        bool challenge;
        std::uint32_t skill_index;
        std::uint32_t attacker;
        Ids monsters;
        std::vector<Hit> hits; // the monsters answered, in order
        Battle battle;
    };
    // The table encodes these rules outside a challenge. An attacker in 1001 to 1000000 gets no
    // answer for monsters in 1000 to 1000000. With skill index 1, attacker 101305 gets NO_BATTLE,
    // and 101308 or 101408 get DIRECT_DIE_SKIP_BATTLE for monsters below 1000 and TRIGGER_BATTLE
    // above 1000000. Any trigger starts one normal battle. In a challenge, only pairs with an
    // attacker of at most 1000 or a monster below 1000 are answered, and a trigger returns the
    // empty challenge battle.
    const Case cases[] = {
        {"no-battle attacker", false, 1, 101305, {500}, {{500, kNoBattle}}, Battle::None},
        {"both in the skipped ranges", false, 1, 101305, {20001}, {}, Battle::None},
        {"direct die on a scene monster", false, 1, 101308, {500}, {{500, kSkip}}, Battle::None},
        {"direct die at the first surviving monster",
         false,
         1,
         101308,
         {1000001},
         {{1000001, kTrigger}},
         Battle::Normal},
        {"direct die past 1000000",
         false,
         1,
         101408,
         {2000000},
         {{2000000, kTrigger}},
         Battle::Normal},
        {"direct die in a challenge", true, 1, 101308, {500}, {{500, kTrigger}}, Battle::Challenge},
        {"other skill index",
         false,
         2,
         101305,
         {500, 2000000},
         {{500, kTrigger}, {2000000, kTrigger}},
         Battle::Normal},
        {"attacker below 100000", false, 1, 50, {1500}, {{1500, kTrigger}}, Battle::Normal},
        {"scene entity on scene entity", false, 2, 1500, {1500}, {}, Battle::None},
        {"monster below 1000", false, 2, 1500, {999}, {{999, kTrigger}}, Battle::Normal},
        {"range ends",
         false,
         1,
         1000001,
         {1000, 1000000},
         {{1000, kTrigger}, {1000000, kTrigger}},
         Battle::Normal},
        {"attacker below the skipped range",
         false,
         2,
         1000,
         {1000, 1000000},
         {{1000, kTrigger}, {1000000, kTrigger}},
         Battle::Normal},
        {"first attacker of the skipped range: monster range ends",
         false,
         2,
         1001,
         {999, 1000, 1000000, 1000001},
         {{999, kTrigger}, {1000001, kTrigger}},
         Battle::Normal},
        {"last attacker of the skipped range",
         false,
         2,
         1000000,
         {1000, 1000000},
         {},
         Battle::None},
        {"challenge: neither small", true, 1, 5000, {5000}, {}, Battle::None},
        {"challenge: small attacker", true, 1, 100, {5000}, {{5000, kTrigger}}, Battle::Challenge},
        {"challenge: last small attacker",
         true,
         1,
         1000,
         {5000},
         {{5000, kTrigger}},
         Battle::Challenge},
        {"challenge: first attacker past it", true, 1, 1001, {5000}, {}, Battle::None},
        {"challenge: small monster",
         true,
         1,
         101305,
         {999, 1000},
         {{999, kNoBattle}},
         Battle::None},
        {"several hits, one battle",
         false,
         1,
         101308,
         {500, 2000000, 1500, 3000000, 999},
         {{500, kSkip}, {2000000, kTrigger}, {3000000, kTrigger}, {999, kSkip}},
         Battle::Normal},
        {"nobody hit", false, 1, 101308, {}, {}, Battle::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears any mark a previous case left, so each case starts from the same state.
        endBattle(client, proto::BattleEndStatus::BATTLE_END_WIN); // no battle in progress
        // The challenge flag is set straight in the server's globals, which this process shares
        // with the server.
        f.game.globals().challenge_state.on_challenge = c.challenge;
        // Log length before the request, so only this case's lines are compared below.
        const std::size_t seen = log.lines().size();

        proto::SceneCastSkillCsReq request;
        request.skill_index = c.skill_index;
        request.attacked_by_entity_id = c.attacker;
        request.cast_entity_id = 4242;
        request.assist_monster_entity_id_list = c.monsters;
        request.hit_target_entity_id_list = {777}; // not the list that counts
        ASSERT_TRUE(client.send(request));
        const auto answer = client.receive<proto::SceneCastSkillScRsp>();

        EXPECT_EQ(answer.cast_entity_id, 4242u);
        std::vector<std::string> expected_lines = {
            highlighted("SKILL INDEX: " + std::to_string(c.skill_index)),
            highlighted("ATTACKED BY ENTITY ID: " + std::to_string(c.attacker))};
        // Asserted so the indexed reads below stay within the answer.
        ASSERT_EQ(answer.monster_battle_info.size(), c.hits.size());
        for (std::size_t i = 0; i < c.hits.size(); ++i) {
            const auto& got = answer.monster_battle_info[i];
            EXPECT_EQ(got.target_monster_entity_id, c.hits[i].monster);
            EXPECT_EQ(got.monster_battle_type, c.hits[i].type);
            const char* type = c.hits[i].type == kTrigger ? "MONSTER_BATTLE_TYPE_TRIGGER_BATTLE"
                               : c.hits[i].type == kSkip
                                   ? "MONSTER_BATTLE_TYPE_DIRECT_DIE_SKIP_BATTLE"
                                   : "MONSTER_BATTLE_TYPE_NO_BATTLE";
            // For example, a NO_BATTLE hit on 500 outside a challenge expects "BATTLE, MONSTER
            // ENTITY ID: 500 -> protocol.pb.MonsterBattleType.MONSTER_BATTLE_TYPE_NO_BATTLE" in
            // yellow.
            expected_lines.push_back(highlighted(
                std::string(c.challenge ? "CHALLENGE" : "BATTLE") + ", MONSTER ENTITY ID: " +
                std::to_string(c.hits[i].monster) + " -> protocol.pb.MonsterBattleType." + type));
        }
        std::vector<std::string> lines;
        const auto all = log.lines();
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].starts_with("\x1b[33m")) lines.push_back(all[i]);
        EXPECT_EQ(lines, expected_lines);

        switch (c.battle) {
        case Battle::None:
            EXPECT_FALSE(answer.battle_info);
            EXPECT_FALSE(f.game.globals().on_battle);
            break;
        case Battle::Normal:
            ASSERT_TRUE(answer.battle_info);
            expectSampleBattle(*answer.battle_info);
            EXPECT_TRUE(f.game.globals().on_battle);
            break;
        case Battle::Challenge:
            // No challenge stage is set: the challenge battle is the empty one,
            // and no normal battle is marked as in progress.
            ASSERT_TRUE(answer.battle_info);
            EXPECT_EQ(*answer.battle_info, proto::SceneBattleInfo{});
            EXPECT_FALSE(f.game.globals().on_battle);
            break;
        }
    }

    // During a challenge the battle in progress is the challenge's, whatever
    // the normal battle's mark says.
    f.game.globals().challenge_state.on_challenge = false;
    (void)startCocoon(client);
    f.game.globals().challenge_state.on_challenge = true;
    auto current = currentBattle(client);
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, proto::SceneBattleInfo{});
    // Clearing the flag brings back the normal battle started above, whose mark stayed set.
    f.game.globals().challenge_state.on_challenge = false;
    current = currentBattle(client);
    ASSERT_TRUE(current);
    expectSampleBattle(*current);
}

TEST(BattleTest, ConfigurationReloadedWhenChanged) {
    BattleFixture f;
    GameClient client(f.game.port());
    login(client);
    EXPECT_EQ(startCocoon(client).stage_id, 1010101u);

    using Targets = std::vector<proto::BattleTarget>;
    using Map = std::vector<std::pair<std::uint32_t, Targets>>;
    struct Case {
        std::uint32_t stage;
        Map targets;
    };
    // For each stage, the expected targets in the order the server sends their keys. Keys 2 and 3
    // of the first stage come with empty lists, and stage 30319001 has none at all.
    const Case cases[] = {
        {30301000, {{1, {{10002, 0, 80000}}}, {2, {}}, {3, {}}, {5, {{2001, 0, 0}, {2002, 0, 0}}}}},
        {30319001, {}},
        {420900, {{1, {{90005, 2000, 0}}}}},
    };
    // Each case rewrites only the stage id of the loaded sample config.
    json config = f.config();
    for (const auto& c : cases) {
        config["battle_config"]["stage_id"] = c.stage;
        f.writeConfig(config);
        const auto battle = startCocoon(client);
        EXPECT_EQ(battle.stage_id, c.stage);
        Map got;
        for (const auto& [key, list] : battle.battle_target_info) {
            EXPECT_TRUE(list) << "an empty list is sent as a present message";
            // A missing list is collected as empty, so the comparison still runs after the failure
            // above.
            got.emplace_back(key, list ? list->battle_target_list : Targets{});
        }
        EXPECT_EQ(got, c.targets) << c.stage;
    }
    // The current-battle request reloads too.
    config["battle_config"]["stage_id"] = 1010102;
    f.writeConfig(config);
    auto current = currentBattle(client);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->stage_id, 1010102u);

    // With the player-data export beside it, a removed config.json keeps the
    // configuration in force.
    std::filesystem::copy_file(std::filesystem::path(BRISVANE_SOURCE_DIR) /
                                   "tests/gameserver/data/fixtures/velbrook-data.json",
                               f.path("velbrook-data.json"));
    std::filesystem::remove(f.path("config.json"));
    // The stage is the last one written, not the sample's 1010101.
    EXPECT_EQ(startCocoon(client).stage_id, 1010102u);

    // Without either, a battle cannot be built: the session ends unanswered,
    // and the server serves the next client once the file is back.
    std::filesystem::remove(f.path("velbrook-data.json"));
    proto::StartBattleCollegeCsReq start;
    start.id = 1;
    ASSERT_TRUE(client.send(start));
    EXPECT_FALSE(client.receiveFrame());
    f.writeConfig(config);
    // The new client starts a battle without logging in and is answered.
    GameClient next(f.game.port());
    EXPECT_EQ(startCocoon(next).stage_id, 1010102u);
}

// Faults of the state a battle is built from: each is answered, and the
// server goes on serving this client and the next.
TEST(BattleTest, FaultsAreAnswered) {
    BattleFixture f;
    json no_avatars = f.config();
    // An empty avatar_config, which only the third case writes to disk.
    no_avatars["avatar_config"] = json::array();
    struct Case {
        const char* what;
        // The captureless lambdas below convert to this plain function pointer.
        void (*set_up)(BattleFixture&, GameClient&, const json&);
        Ids avatars;
        std::vector<Buff> buffs;
    };
    // The three cases are a leader slot past the lineup, an empty fun-mode lineup and a
    // configuration without avatars. Only the first keeps the four avatars, and each keeps the
    // blessing.
    const Case cases[] = {
        {"leader slot 9",
         [](BattleFixture&, GameClient& client, const json&) {
             proto::ChangeLineupLeaderCsReq leader;
             leader.slot = 9;
             ASSERT_TRUE(client.send(leader));
             // The server echoes slot 9 without rejecting it.
             EXPECT_EQ(client.receive<proto::ChangeLineupLeaderScRsp>().slot, 9u);
         },
         {1304, 1313, 1406, 1004},
         {{130403, 0, skill(3)},
          {131301, 1, skill(0)},
          {100401, 3, skill(0)},
          {0, 9, skill(1)}, // the slot names nobody
          {1000101, kMax, skill(0)}}},
        {"empty fun-mode lineup",
         [](BattleFixture& f, GameClient&, const json&) {
             // With fun mode on and an empty avatar list, the battle has no avatars and the
             // opening-attack entry carries id 0.
             f.game.globals().fun_mode_state.on_funmode = true;
             f.game.globals().funmode_avatar_id.clear();
         },
         {},
         {{0, 0, skill(1)}, {1000101, kMax, skill(0)}}},
        {"configuration without avatars",
         [](BattleFixture& f, GameClient&, const json& config) { f.writeConfig(config); },
         {},
         {{1000111, 0, skill(1)}, {1000101, kMax, skill(0)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            GameClient client(f.game.port());
            login(client);
            // Leader slot and fun mode are reset before each set-up, since earlier cases change
            // them in the shared globals.
            f.game.globals().leader_slot = 0;
            f.game.globals().fun_mode_state.on_funmode = false;
            c.set_up(f, client, no_avatars);
            const auto battle = startCocoon(client);
            EXPECT_EQ(avatarIds(battle), c.avatars);
            EXPECT_EQ(buffs(battle), c.buffs);
            // The rebuilt current battle carries the same buffs.
            auto current = currentBattle(client);
            ASSERT_TRUE(current);
            EXPECT_EQ(buffs(*current), c.buffs);
        }
        // A fresh session after the first has closed must still be answered, and the
        // resource-version echo is the quick check.
        GameClient next(f.game.port());
        proto::SyncClientResVersionCsReq version;
        version.client_res_version = 1;
        ASSERT_TRUE(next.send(version));
        EXPECT_EQ(next.receive<proto::SyncClientResVersionScRsp>().client_res_version, 1u);
    }
}

// A cast skill builds both battles before it reads its request: a changed
// configuration is in force afterwards and the challenge battle's line is
// written, even when nothing is hit or the body does not decode.
TEST(BattleTest, CastSkillBuildsBothBattlesBeforeItDecodes) {
    BattleFixture f;
    LogCapture log;
    // The exact line logged when no challenge stage is set.
    const std::string challenge_line =
        "info: Challenge stage ID is 0, skipping challenge battle creation and returning an "
        "empty battle info.\n";
    proto::SceneCastSkillCsReq nothing_hit;
    nothing_hit.cast_entity_id = 5;
    nothing_hit.skill_index = 1;
    nothing_hit.attacked_by_entity_id = 101308;
    proto::Buffer encoded;
    // Encoded once before the loop; its bytes become the first case's body.
    proto::encode(nothing_hit, encoded);
    struct Case {
        const char* what;
        std::uint32_t stage;
        Bytes body;
        bool answered;
    };
    const Case cases[] = {
        {"nothing hit", 30319001, Bytes(encoded.begin(), encoded.end()), true},
        {"a body that does not decode", 420900, Bytes{0xFF}, false},
    };
    json config = f.config();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameClient client(f.game.port());
        login(client);
        config["battle_config"]["stage_id"] = c.stage;
        // Each case writes its own stage, so the configuration in force shows whether this request
        // reloaded it.
        f.writeConfig(config);
        // Counted before sending, so exactly one new challenge line must follow.
        const std::size_t lines_before = log.count(challenge_line);
        ASSERT_TRUE(client.sendRaw(CmdID::CmdSceneCastSkillCsReq, c.body));
        if (c.answered) {
            auto answer = client.receive<proto::SceneCastSkillScRsp>();
            EXPECT_EQ(answer.cast_entity_id, 5u);
            EXPECT_TRUE(answer.monster_battle_info.empty());
            EXPECT_FALSE(answer.battle_info);
        } else {
            EXPECT_FALSE(client.receiveFrame()) << "the session goes on";
        }
        EXPECT_EQ(log.count(challenge_line), lines_before + 1);
        // Read straight from the server's config cache after the request.
        auto in_force = f.game.globals().global_game_config_cache.gameConfig();
        ASSERT_TRUE(in_force);
        EXPECT_EQ(in_force->battle_config.stage_id, c.stage);
    }
}

// The mark of a battle in progress belongs to the process, not the session:
// the next session asks for the battle and gets it.
TEST(BattleTest, BattleInProgressOutlivesTheSession) {
    BattleFixture f;
    {
        // The first session starts a battle and closes without ending it.
        GameClient client(f.game.port());
        login(client);
        (void)startCocoon(client);
    }
    GameClient next(f.game.port());
    login(next);
    // The new session, logged in again, gets the sample battle back.
    auto current = currentBattle(next);
    ASSERT_TRUE(current);
    expectSampleBattle(*current);
    endBattle(next, proto::BattleEndStatus::BATTLE_END_WIN);
    // Ending the battle in the new session clears the mark.
    EXPECT_FALSE(currentBattle(next));
}

} // namespace
