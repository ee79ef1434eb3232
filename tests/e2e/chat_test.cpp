// GM chat commands, end to end: a scripted client types command lines into the
// private chat of a game server running on a fresh copy of the sample data,
// checks the exact replies, and sees what each command changed through the
// requests that follow. The sample player is uid 1, a female warrior (main
// character 8002) with the companion 1224; config.json lists the avatars
// 1304, 1313, 1406, 1004, 8001, 1001 and 1224, each with a light cone and six
// relics.
#include "protocol/avatar_service.pb.hpp"
#include "protocol/battle.pb.hpp"
#include "protocol/battle_service.pb.hpp"
#include "protocol/challenge_service.pb.hpp"
#include "protocol/gacha_service.pb.hpp"
#include "protocol/lineup.pb.hpp"
#include "protocol/login.pb.hpp"
#include "protocol/player_sync.pb.hpp"
#include "protocol/scene.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/chat.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/json_file.hpp"
#include "tests/support/session_steps.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Lines = std::vector<std::string>;
using Ids = std::vector<std::uint32_t>;

// A server over the sample data and one logged-in client.
struct ChatFixture {
    GameServerFixture game;
    GameClient client{game.port()};
    explicit ChatFixture(bool log_in = true) {
        if (log_in) login(client);
    }
    std::string file(const std::filesystem::path& relative) const {
        return game.folder.read(relative);
    }
};

// Sends a request without a body and returns its answer, skipping whatever
// notifications came before it.
template <typename Answer> Answer ask(GameClient& client, CmdID request) {
    EXPECT_TRUE(client.sendRaw(request));
    for (;;) {
        auto frame = client.receiveFrame();
        if (!frame) {
            ADD_FAILURE() << "no answer to " << protocol::cmdText(request);
            return Answer{};
        }
        if (frame->cmd_id != proto::MessageCmd<Answer>::id) continue;
        auto answer = proto::decode<Answer>(frame->body);
        EXPECT_TRUE(answer);
        return answer.value_or(Answer{});
    }
}

template <typename T> T decoded(const Frame& frame) {
    EXPECT_EQ(frame.cmd_id, proto::MessageCmd<T>::id) << protocol::cmdText(frame.cmd_id);
    auto message = proto::decode<T>(frame.body);
    EXPECT_TRUE(message);
    return message.value_or(T{});
}

// Every frame that arrives before the next heartbeat answer.
std::vector<Frame> drain(GameClient& client) {
    EXPECT_TRUE(client.send(proto::PlayerHeartBeatCsReq{}));
    std::vector<Frame> out;
    for (;;) {
        auto frame = client.receiveFrame();
        if (!frame || frame->cmd_id == CmdID::CmdPlayerHeartBeatScRsp) return out;
        out.push_back(std::move(*frame));
    }
}

proto::SceneBattleInfo battle(GameClient& client) {
    proto::StartCocoonStageCsReq start;
    start.cocoon_id = 5;
    start.wave = 1;
    EXPECT_TRUE(client.send(start));
    return client.receive<proto::StartCocoonStageScRsp>().battle_info.value_or(
        proto::SceneBattleInfo{});
}

Ids battleAvatars(const proto::SceneBattleInfo& b) {
    Ids out;
    for (const auto& a : b.battle_avatar_list)
        out.push_back(a.id);
    return out;
}

Ids monsterHp(const proto::SceneBattleInfo& b) {
    Ids out;
    for (const auto& wave : b.monster_wave_list)
        for (const auto& m : wave.monster_list)
            out.push_back(m.max_hp);
    return out;
}

Ids lineupIds(const proto::LineupInfo& lineup) {
    Ids out;
    for (const auto& a : lineup.avatar_list)
        out.push_back(a.id);
    return out;
}

nlohmann::json saved(const ChatFixture& f) {
    return test_support::readJsonFile(f.game.folder.path() / "saves/1.json");
}

TEST(ChatE2eTest, BeforeLogin) {
    ChatFixture f(false);
    const std::pair<const char*, Lines> cases[] = {
        {"/info", {"Player info unavailable (no active state)"}},
        {"/level 5", {"Player save not found"}},
        {"/savelineup", {"未找到玩家存档\n"}},
        {"/scene pos", {"No player state; position unavailable"}},
        {"/funmode on", {"Fun mode ON\n"}},
        {"/funmode off", {"Fun mode OFF\n"}},
        {"/test", {"Test Command for Chat\n"}},
    };
    for (const auto& [line, replies] : cases)
        EXPECT_EQ(command(f.client, line), replies) << line;
    EXPECT_EQ(command(f.client, "/help").size(), 17u);
    // Nothing was saved or written for a player that is not there.
    EXPECT_FALSE(std::filesystem::exists(f.game.folder.path() / "saves"));
}

TEST(ChatE2eTest, HelpAndTheInterpreter) {
    ChatFixture f;
    const Lines help = command(f.client, "/help");
    ASSERT_EQ(help.size(), 17u);
    EXPECT_EQ(help.front(), "/tp to teleport, /sync to sync data from config\n");
    EXPECT_EQ(help[7], "Please strictly distinguish between /sync and /syncdata");
    EXPECT_EQ(help.back(), "/kick to disconnect your session");

    const Lines invalid = {"Invalid command"};
    struct Case {
        const char* what;
        Bytes body;
        Lines replies;
    };
    const Case cases[] = {
        {"unknown word", chatBody("/teleport 1"), invalid},
        {"case matters", chatBody("/INFO"), invalid},
        {"a tab belongs to the word", chatBody("/info\t"), invalid},
        {"a lone slash", chatBody("/"), invalid},
        {"blanks only", chatBody("/    "), invalid},
        {"blanks before the word", chatBody("/   test"), {"Test Command for Chat\n"}},
        {"no slash", chatBody("test"), {}},
        {"a body too short", Bytes{0x08, 0x01, 0x12, 0x00, '/', 't', 0x18, 0x01, 0x20, 0x01}, {}},
        {"eleven bytes: the lone slash", Bytes{0, 0, 0, 0, '/', 0, 0, 0, 0, 0, 0}, invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chatReplies(f.client, c.body), c.replies) << c.what;
}

TEST(ChatE2eTest, BannerNodeAndChallengeSelection) {
    ChatFixture f;
    auto standard = [&] {
        Ids ids;
        const auto info = ask<proto::GetGachaInfoScRsp>(f.client, CmdID::CmdGetGachaInfoCsReq);
        for (const auto& avatar : info.gacha_info_list.at(0).gacha_ceiling->avatar_list)
            ids.push_back(avatar.avatar_id);
        return ids;
    };
    const Ids before = standard();
    struct Case {
        const char* line;
        std::string reply;
        Ids banner;
    };
    const Case cases[] = {
        {"/set standard 1001 1002 1003 1004 1005", "Error: You must provide exactly 6 avatar IDs.",
         before},
        {"/set standard 1001 1002 1003 1004 1005 999", "Error: Invalid Avatar ID format.", before},
        {"/set standard 1101 1102 1103 1104 1105 9999",
         "Set standard banner ID to: 1101, 1102, 1103, 1104, 1105, 9999",
         {1101, 1102, 1103, 1104, 1105, 9999}},
        {"/set rateup 5 1308", "Set rate up ID to: 1308", {1101, 1102, 1103, 1104, 1105, 9999}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command(f.client, c.line), Lines{c.reply}) << c.line;
        EXPECT_EQ(standard(), c.banner) << c.line;
    }

    // The node picks the lineup of the next challenge start, and the selection
    // its challenge.
    auto start = [&] {
        proto::StartChallengeCsReq request;
        request.challenge_id = 1001;
        request.first_lineup = {1304};
        request.second_lineup = {1313};
        EXPECT_TRUE(f.client.send(request));
        auto answer = f.client.receive<proto::StartChallengeScRsp>();
        drain(f.client);
        ask<proto::LeaveChallengeScRsp>(f.client, CmdID::CmdLeaveChallengeCsReq);
        return std::pair{answer.cur_challenge.value_or(proto::CurChallenge{}).challenge_id,
                         lineupIds(answer.lineup_list.at(0))};
    };
    EXPECT_EQ(start(), std::pair(1001u, Ids{1304}));
    EXPECT_EQ(command(f.client, "/node"), Lines{"Change Challenge Node 2\n"});
    EXPECT_EQ(start(), std::pair(1001u, Ids{1313}));
    EXPECT_EQ(command(f.client, "/id 1001 floor 2 node 1"),
              (Lines{"Challenge mode: MoC", "Selected MoC Challenge ID: 1012"}));
    EXPECT_EQ(start(), std::pair(1012u, Ids{1304}));
    EXPECT_EQ(command(f.client, "/node x"), Lines{"Change Challenge Node 2\n"});
    EXPECT_EQ(command(f.client, "/id Off"), Lines{"Custom mode OFF."});
    EXPECT_EQ(start(), std::pair(1001u, Ids{1313}));
}

// The lineup the builder makes of these ids: each member in its slot, a
// formal avatar at full health with full technique points, mp 5 (7 with 1408
// in it), under the player's lineup name.
proto::LineupInfo builtLineup(const Ids& ids) {
    proto::LineupInfo lineup;
    bool has_1408 = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        proto::LineupAvatar avatar;
        avatar.id = ids[i];
        avatar.slot = static_cast<std::uint32_t>(i);
        avatar.avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE;
        avatar.hp = 10000;
        avatar.sp_bar = proto::SpBarInfo{.cur_sp = 10000, .max_sp = 10000};
        lineup.avatar_list.push_back(avatar);
        has_1408 = has_1408 || ids[i] == 1408;
    }
    lineup.mp = lineup.max_mp = has_1408 ? 7 : 5;
    lineup.name = "Tamsiel";
    return lineup;
}

TEST(ChatE2eTest, TeleportUnstuckRefillAndSync) {
    ChatFixture f;
    // The sample player's lineup is the defaults' 1001, 1304, 1313, 8001 as
    // typed; the first lineup built records it with the companion's 1224 and
    // the female warrior's 8002, and every later one is built from those.
    const Ids typed = {1001, 1304, 1313, 8001};
    const Ids recorded = {1224, 1304, 1313, 8002};
    const std::string scene_notice = notice(CmdID::CmdEnterSceneByServerScNotify);
    struct Case {
        const char* line;
        std::vector<std::string> sequence;
        proto::EnterSceneReason reason;
        std::uint32_t plane, floor, entry;
        Ids lineup;
    };
    const auto none = proto::EnterSceneReason::ENTER_SCENE_REASON_NONE;
    const Case cases[] = {
        {"/tp 2042201 20422 20422001",
         {"Teleporting to entry ID: 2042201 20422 20422001\n", scene_notice},
         none,
         20422,
         20422001,
         2042201,
         typed},
        {"/tp 2042201",
         {"Teleporting to entry ID: 2042201 null null\n", scene_notice},
         none,
         0,
         0,
         2042201,
         recorded},
        {"/unstuck",
         {scene_notice},
         proto::EnterSceneReason::ENTER_SCENE_REASON_DIMENSION_MERGE,
         20421,
         20421001,
         2042101,
         recorded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto frames = commandFrames(f.client, c.line);
        ASSERT_EQ(shown(frames), c.sequence);
        const auto notify = decoded<proto::EnterSceneByServerScNotify>(frames.back());
        EXPECT_EQ(notify.reason, c.reason);
        ASSERT_TRUE(notify.scene && notify.lineup);
        EXPECT_EQ(notify.scene->plane_id, c.plane);
        EXPECT_EQ(notify.scene->floor_id, c.floor);
        EXPECT_EQ(notify.scene->entry_id, c.entry);
        EXPECT_EQ(lineupIds(*notify.lineup), c.lineup);
        EXPECT_EQ(*notify.lineup, builtLineup(c.lineup));
    }

    // Refill: the line first, then the lineup with full technique points.
    const auto refill = commandFrames(f.client, "/refill");
    ASSERT_EQ(shown(refill), (Lines{"Refill skill points\n", notice(CmdID::CmdSyncLineupNotify)}));
    const auto refilled = decoded<proto::SyncLineupNotify>(refill[1]);
    EXPECT_TRUE(refilled.ReasonList.empty());
    ASSERT_TRUE(refilled.lineup);
    EXPECT_EQ(*refilled.lineup, builtLineup(recorded));

    std::vector<Frame> others;
    // Four syncs: the items unequipped, equipped, the avatars, the paths. The
    // 49 items of a pass (seven light cones and their relics) are numbered on
    // from where the last unequipped pass ended.
    std::uint32_t first_id = 0;
    for (int round = 0; round < 2; ++round) {
        const auto frames = commandFrames(f.client, "/sync");
        const std::string sync = notice(CmdID::CmdPlayerSyncScNotify);
        ASSERT_EQ(shown(frames), (Lines{"Sync items with config\n", sync, sync, sync, sync}));
        others.assign(frames.begin() + 1, frames.end());
        const auto unequipped = decoded<proto::PlayerSyncScNotify>(others[0]);
        const auto equipped = decoded<proto::PlayerSyncScNotify>(others[1]);
        ASSERT_EQ(unequipped.equipment_list.size(), 7u);
        ASSERT_EQ(equipped.equipment_list.size(), 7u);
        if (round > 0) {
            EXPECT_EQ(unequipped.equipment_list[0].unique_id, first_id + 49);
        }
        first_id = unequipped.equipment_list[0].unique_id;
        EXPECT_EQ(equipped.equipment_list[0].unique_id, first_id + 49);
        EXPECT_EQ(unequipped.equipment_list[0].dress_avatar_id, 0u);
        EXPECT_EQ(equipped.equipment_list[0].dress_avatar_id, 1304u);
        EXPECT_TRUE(decoded<proto::PlayerSyncScNotify>(others[2]).avatar_sync);
        EXPECT_EQ(decoded<proto::PlayerSyncScNotify>(others[3]).multi_path_avatar_info_list.size(),
                  10u);
    }
}

TEST(ChatE2eTest, FunModeGiveLevelAndInfo) {
    ChatFixture f;
    const auto normal = battle(f.client);
    EXPECT_EQ(battleAvatars(normal), (Ids{1001, 1304, 1313, 8001}));
    EXPECT_EQ(command(f.client, "/funmode on"), Lines{"Fun mode ON\n"});
    const Ids fun_lineup = {1304, 1313, 1406, 1004, 8002, 1224};
    EXPECT_EQ(saved(f)["funmode_lineup"].get<Ids>(), fun_lineup);
    // The battle fights with the configured avatars the lineup names: the
    // main character is configured as 8001 only, so 8002 has none.
    const auto fun = battle(f.client);
    EXPECT_EQ(battleAvatars(fun), (Ids{1304, 1313, 1406, 1004, 1224}));
    EXPECT_EQ(monsterHp(fun), monsterHp(normal));

    EXPECT_EQ(command(f.client, "/funmode hp 12345"),
              (Lines{"Set HP = 12345\n", "Remember to set it back to 0 to use actual HP value\n"}));
    for (auto hp : monsterHp(battle(f.client)))
        EXPECT_EQ(hp, 12345u);
    EXPECT_EQ(command(f.client, "/funmode off"), Lines{"Fun mode OFF\n"});
    const auto off = battle(f.client);
    EXPECT_EQ(battleAvatars(off), battleAvatars(normal));
    for (auto hp : monsterHp(off))
        EXPECT_EQ(hp, 12345u); // the hit points stay until set back to 0
    command(f.client, "/funmode hp 0");
    EXPECT_EQ(monsterHp(battle(f.client)), monsterHp(normal));

    // Give: the grant first, then the line naming the item of items.json.
    const auto item =
        test_support::readJsonFile(f.game.folder.path() / "resources/items.json")["2"];
    ASSERT_EQ(item["id"], 2);
    const auto given = commandFrames(f.client, "/give 2 300");
    ASSERT_EQ(shown(given),
              (Lines{notice(CmdID::CmdPlayerSyncScNotify),
                     "Granted " + item["name"].get<std::string>() + " x 300 (ID=2) via sync"}));
    const auto sync = decoded<proto::PlayerSyncScNotify>(given[0]);
    ASSERT_EQ(sync.material_list.size(), 1u);
    EXPECT_EQ(sync.material_list[0].tid, 2u);
    EXPECT_EQ(sync.material_list[0].num, 300u);

    const auto level_before = saved(f)["level"];
    const std::pair<const char*, std::string> levels[] = {
        {"/level 0", "Level must be in 1~70"},
        {"/level 71", "Level must be in 1~70"},
    };
    for (const auto& [line, reply] : levels) {
        EXPECT_EQ(command(f.client, line), Lines{reply}) << line;
        EXPECT_EQ(saved(f)["level"], level_before) << line;
    }
    for (std::uint32_t level : {1u, 70u}) {
        EXPECT_EQ(command(f.client, "/level " + std::to_string(level)),
                  Lines{"Set level to " + std::to_string(level)});
        EXPECT_EQ(saved(f)["level"], level);
    }
    const auto s = saved(f);
    EXPECT_EQ(command(f.client, "/info"),
              Lines{"UID=1, Level=70, WorldLevel=" + s["world_level"].dump() +
                    ", Stamina=" + s["stamina"].dump() + ", MCoin=" + s["mcoin"].dump() +
                    ", HCoin=" + s["hcoin"].dump() + ", SCoin=" + s["scoin"].dump()});
}

TEST(ChatE2eTest, LineupFileGenderAndPath) {
    ChatFixture f;
    const char* file = "saves/1_lineup.json";
    EXPECT_EQ(command(f.client, "/savelineup"), Lines{"Saved lineup to saves/1_lineup.json\n"});
    EXPECT_EQ(f.file(file), "{\"uid\": 1, \"lineup\": [1001, 1304, 1313, 8001]}\n");

    auto gender = [&] {
        return ask<proto::GetBasicInfoScRsp>(f.client, CmdID::CmdGetBasicInfoCsReq).gender;
    };
    auto shownMc = [&] {
        proto::GetAvatarDataCsReq request;
        request.is_get_all = true;
        EXPECT_TRUE(f.client.send(request));
        for (auto [base, current] : f.client.receive<proto::GetAvatarDataScRsp>().cur_avatar_path)
            if (base == 8001) return static_cast<std::uint32_t>(current);
        return 0u;
    };
    EXPECT_EQ(gender(), 2u);
    EXPECT_EQ(shownMc(), 8002u);
    struct Case {
        const char* line;
        std::string reply;
        std::uint32_t gender; // 1 male, 2 female in basic info
        std::uint32_t mc;
    };
    const Case cases[] = {
        {"/path knight", "Set main character path to knight (gender: female, id=8004)", 2, 8004},
        {"/gender MALE", "Set main character gender to male (path: knight, id=8003)", 1, 8003},
        {"/path Memory", "Set main character path to memory (gender: male, id=8007)", 1, 8007},
        {"/gender female", "Set main character gender to female (path: memory, id=8008)", 2, 8008},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command(f.client, c.line), Lines{c.reply}) << c.line;
        EXPECT_EQ(gender(), c.gender) << c.line;
        EXPECT_EQ(shownMc(), c.mc) << c.line;
        command(f.client, "/savelineup");
        EXPECT_EQ(f.file(file),
                  "{\"uid\": 1, \"lineup\": [1001, 1304, 1313, " + std::to_string(c.mc) + "]}\n")
            << c.line;
    }
    // The next save carries the battle lineup with the main character's id.
    command(f.client, "/level 3");
    EXPECT_EQ(saved(f)["selected_lineup"].get<Ids>(), (Ids{1001, 1304, 1313, 8008}));

    // With the fun mode on the file holds the fun-mode lineup, whose main
    // character follows the next change too.
    command(f.client, "/funmode on");
    EXPECT_EQ(saved(f)["funmode_lineup"].get<Ids>(), (Ids{1304, 1313, 1406, 1004, 8008, 1224}));
    command(f.client, "/path shaman");
    command(f.client, "/savelineup");
    EXPECT_EQ(f.file(file), "{\"uid\": 1, \"lineup\": [1304, 1313, 1406, 1004, 8006, 1224]}\n");
    // The path is not saved by itself; switching the fun mode off saves it.
    EXPECT_EQ(saved(f)["funmode_lineup"].get<Ids>(), (Ids{1304, 1313, 1406, 1004, 8008, 1224}));
    EXPECT_EQ(command(f.client, "/funmode off"), Lines{"Fun mode OFF\n"});
    EXPECT_EQ(saved(f)["funmode_lineup"].get<Ids>(), (Ids{1304, 1313, 1406, 1004, 8006, 1224}));
}

// One reply, then the connection closes without the closing answer; a
// request sent right behind the kick is never read, and the server serves the
// next client.
TEST(ChatE2eTest, Kick) {
    ChatFixture f;
    EXPECT_TRUE(f.client.sendRaw(CmdID::CmdSendMsgCsReq, chatBody("/kick me")));
    EXPECT_TRUE(f.client.send(proto::PlayerHeartBeatCsReq{}));
    const auto reply = f.client.receive<proto::RevcMsgScNotify>();
    EXPECT_EQ(reply.message_text, "You have been kicked by server");
    EXPECT_FALSE(f.client.receiveFrame());
    GameClient next(f.game.port());
    login(next);
    EXPECT_EQ(command(next, "/info").size(), 1u);
}

// A command that fails after its first line: that line stays on the wire, no
// closing answer follows, the session ends and the next client is served.
TEST(ChatE2eTest, AFailingCommandEndsItsSession) {
    ChatFixture f;
    // The item sync cannot look at a configuration file that is gone.
    f.game.folder.remove("config.json");
    ASSERT_TRUE(f.client.sendRaw(CmdID::CmdSendMsgCsReq, chatBody("/sync")));
    EXPECT_EQ(f.client.receive<proto::RevcMsgScNotify>().message_text, "Sync items with config\n");
    const auto after = f.client.receiveFrame();
    EXPECT_FALSE(after) << protocol::cmdText(after->cmd_id);
    EXPECT_TRUE(f.client.raw().closedByServer());
    GameClient next(f.game.port());
    login(next);
    EXPECT_EQ(command(next, "/test"), Lines{"Test Command for Chat\n"});
}

TEST(ChatE2eTest, SyncDataWithTheExport) {
    ChatFixture f;
    const std::string done = "已重新加载 velbrook-data.json，并同步至客户端";
    const std::string sync = notice(CmdID::CmdPlayerSyncScNotify);
    // The item sync's line and notifications first, the reload's line last.
    auto frames = commandFrames(f.client, "/syncdata");
    ASSERT_EQ(shown(frames), (Lines{"Sync items with config\n", sync, sync, sync, sync, done}));
    EXPECT_EQ(decoded<proto::PlayerSyncScNotify>(frames[2]).equipment_list.size(), 7u);
    std::vector<Frame> others;

    // The export takes over: its four avatars are synchronised, and the next
    // battle fights with its configuration.
    std::filesystem::copy_file(std::filesystem::path(BRISVANE_SOURCE_DIR) /
                                   "tests/gameserver/data/fixtures/velbrook-data.json",
                               f.game.folder.path() / "velbrook-data.json");
    others.clear();
    EXPECT_EQ(command(f.client, "/syncdata", &others), (Lines{"Sync items with config\n", done}));
    ASSERT_EQ(others.size(), 4u);
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(decoded<proto::PlayerSyncScNotify>(others[pass]).equipment_list.size(), 4u);
    EXPECT_EQ(command(f.client, "/scene reload"),
              Lines{"Scene config reloaded; reconnect/reauth to apply"});

    // A broken export: the failure text alone, and the export loaded before
    // stays in force.
    f.game.folder.write("velbrook-data.json", "{");
    others.clear();
    EXPECT_EQ(command(f.client, "/syncdata", &others),
              Lines{"重新加载 velbrook-data.json / config.json 失败"});
    EXPECT_TRUE(others.empty());
    EXPECT_EQ(command(f.client, "/scene reload"),
              Lines{"Scene reload failed (config reload error)"});
    command(f.client, "/sync", &others);
    ASSERT_EQ(others.size(), 4u);
    EXPECT_EQ(decoded<proto::PlayerSyncScNotify>(others[0]).equipment_list.size(), 4u);
}

// Every command with arguments it cannot use gets a reply, never a crash, and
// the session goes on.
TEST(ChatE2eTest, MalformedArguments) {
    ChatFixture f;
    const std::string long_word(3000, '9');
    const std::string long_text(3000, 'x');
    struct Case {
        std::string line;
        Lines replies;
    };
    const std::string set_usage =
        "Error: Missing sub-command. Usage: /set <sub-command> [arguments]";
    const std::string tp_entry =
        "Error: Invalid entry ID. Please provide a valid unsigned 32-bit integer.";
    const std::string id_usage = "Error: Usage: /id <group_id> floor <n> node <1|2>";
    const std::string give_usage = "Usage: /give <itemId> <count>";
    const std::string level_usage = "Usage: /level <value>";
    const std::string hp_usage = "Usage: /funmode hp <max|number>\n";
    const std::string scene_usage = "Usage: /scene <pos|reload>";
    const std::string gender_usage = "Usage: /gender <male|female>";
    const std::string path_usage = "Usage: /path <warrior|knight|shaman|memory>";
    const Case cases[] = {
        {"/set", {set_usage}},
        {"/set rateup", {"Error: Missing number for rateup. Usage: /set rateup <number>"}},
        {"/set rateup 5 " + long_word,
         {"Error: Invalid avatar ID. Please provide a valid unsigned 32-bit integer."}},
        {"/set " + long_text,
         {"Error: Unknown sub-command. Available: standard, rateup 5, rateup 4"}},
        {"/tp", {tp_entry}},
        {"/tp abc", {tp_entry}},
        {"/tp " + long_word, {tp_entry}},
        {"/tp -1", {tp_entry}},
        {"/id", {"Error: Missing command arguments."}},
        {"/id 1001 floor", {id_usage}},
        {"/id " + long_word + " floor 1 node 1", {"Error: Invalid group ID."}},
        {"/id 1001 floor 1 node 9", {"Error: Node must be 1 or 2."}},
        {"/funmode " + long_text, {"Unknown funmode subcommand\n"}},
        {"/funmode hp", {hp_usage}},
        {"/funmode hp many", {hp_usage}},
        {"/funmode hp " + long_word, {hp_usage}},
        {"/funmode hp -5", {"Error: HP out of range (0 - 2147483647)\n"}},
        {"/give", {give_usage}},
        {"/give 2", {give_usage}},
        {"/give two 1", {give_usage}},
        {"/give 2 " + long_word, {give_usage}},
        {"/give 4294967295 1", {"Unknown item ID: 4294967295 (check items.json)"}},
        {"/level", {level_usage}},
        {"/level ten", {level_usage}},
        {"/level " + long_word, {level_usage}},
        {"/level 71 1", {"Level must be in 1~70"}},
        {"/scene", {scene_usage}},
        {"/scene " + long_text, {scene_usage}},
        {"/gender", {gender_usage}},
        {"/gender 1", {gender_usage}},
        {"/gender " + long_text, {gender_usage}},
        {"/path", {path_usage}},
        {"/path " + long_text, {path_usage}},
        {"/" + long_text, {"Invalid command"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command(f.client, c.line), c.replies) << c.line.substr(0, 40);
    // Commands that take no arguments ignore any.
    EXPECT_EQ(command(f.client, "/test " + long_text), Lines{"Test Command for Chat\n"});
    EXPECT_EQ(command(f.client, "/info " + long_text).size(), 1u);
    std::vector<Frame> others;
    EXPECT_EQ(command(f.client, "/savelineup " + long_text, &others),
              Lines{"Saved lineup to saves/1_lineup.json\n"});
    EXPECT_EQ(command(f.client, "/help " + long_text).size(), 17u);
    struct Ignored {
        std::string word;
        std::size_t replies, frames;
    };
    const Ignored with_frames[] = {
        {"/unstuck", 0, 1}, {"/refill", 1, 1}, {"/sync", 1, 4}, {"/syncdata", 2, 4}};
    for (const auto& c : with_frames) {
        others.clear();
        EXPECT_EQ(command(f.client, c.word + " " + long_text, &others).size(), c.replies) << c.word;
        EXPECT_EQ(others.size(), c.frames) << c.word;
    }
    // Nothing was saved to a typed name.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(f.game.folder.path() / "saves"))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"1.json", "1_lineup.json"}));
}

} // namespace
