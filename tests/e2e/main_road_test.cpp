// The main road of a player, end to end: the dispatch service and the game
// server run in-process on free loopback ports over a fresh copy of the sample
// data; a scripted client asks the dispatch for the gateway, then logs in and
// walks through roster, bag, lineups, items, heartbeat, path and skin. Every
// expected value is worked out here from the sample data files.
#include "common/base64.hpp"
#include "protocol/avatar_service.pb.hpp"
#include "protocol/dispatch.pb.hpp"
#include "protocol/item_service.pb.hpp"
#include "protocol/lineup.pb.hpp"
#include "protocol/lineup_service.pb.hpp"
#include "protocol/login_service.pb.hpp"
#include "protocol/player_sync.pb.hpp"
#include "tests/support/chat.hpp"
#include "tests/support/dispatch_service.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/json_file.hpp"
#include "tests/support/session_steps.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using nlohmann::json;
using protocol::CmdID;
using test_support::RunningDispatch;

namespace {

using Ids = std::vector<std::uint32_t>;

// Wall-clock milliseconds since the epoch. The heartbeat check takes one reading before sending
// and one after receiving, so the server's reported time must fall between the two.
std::uint64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One configured battle avatar of config.json, as the test reads it.
struct ConfiguredRelic {
    // The first three comma pieces of a relic string, in order.
    std::uint32_t id, level, main_affix;
    // Each entry holds the three numbers of one "stat:cnt:step" piece.
    std::vector<std::array<std::uint32_t, 3>> affixes; // always four, missing ones 0
};
// One entry of config.json's avatar_config, with its light cone fields flattened. The order of the
// entries is the order in which the roster and bag answers are checked.
struct ConfiguredAvatar {
    std::uint32_t id, level, promotion, rank;
    std::uint32_t cone_id, cone_rank, cone_level, cone_promotion;
    std::vector<ConfiguredRelic> relics;
};

// Splits on the separator and converts each piece with std::stoul. For example, "5:2:3" with ':'
// gives {5, 2, 3}, and empty text gives an empty vector. A piece that is not a number throws,
// which fails the test.
std::vector<std::uint32_t> numbersOf(const std::string& text, char separator) {
    std::vector<std::uint32_t> out;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, separator))
        out.push_back(static_cast<std::uint32_t>(std::stoul(piece)));
    return out;
}

// "id,level,main_affix,sub_count,stat:cnt:step,..."
ConfiguredRelic parseRelic(const std::string& text) {
    // Collects every comma piece first, so the fixed fields and the affix pieces can be taken by
    // index.
    std::vector<std::string> pieces;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ','))
        pieces.push_back(piece);
    ConfiguredRelic relic{static_cast<std::uint32_t>(std::stoul(pieces[0])),
                          static_cast<std::uint32_t>(std::stoul(pieces[1])),
                          static_cast<std::uint32_t>(std::stoul(pieces[2])),
                          {}};
    // Affix pieces start at index 4, so the sub_count piece at index 3 is never read. For example,
    // "7,15,1,2,5:2:3,9:1:0" gives id 7, level 15, main affix 1, and the affixes {5,2,3} and
    // {9,1,0}.
    for (std::size_t i = 4; i < pieces.size(); ++i) {
        auto n = numbersOf(pieces[i], ':');
        relic.affixes.push_back({n[0], n[1], n[2]});
    }
    // Pads with zero triples up to four entries and cuts off any beyond four. This matches the
    // four sub affixes that expectBag requires on every relic.
    relic.affixes.resize(4, {0, 0, 0});
    return relic;
}

// What the sample data set says, read with the JSON library alone.
struct SampleData {
    // Members are built in declaration order, so misc and config are already loaded when the body
    // walks avatar_config.
    explicit SampleData(const std::filesystem::path& folder)
        : misc(test_support::readJsonFile(folder / "misc.json")),
          config(test_support::readJsonFile(folder / "config.json")) {
        for (const auto& a : config["avatar_config"]) {
            ConfiguredAvatar avatar{a["id"],
                                    a["level"],
                                    a["promotion"],
                                    a["rank"],
                                    a["lightcone"]["id"],
                                    a["lightcone"]["rank"],
                                    a["lightcone"]["level"],
                                    a["lightcone"]["promotion"],
                                    {}};
            // Each relic in config.json is a single string, parsed by parseRelic.
            for (const auto& r : a["relics"])
                avatar.relics.push_back(parseRelic(r.get<std::string>()));
            configured.push_back(std::move(avatar));
        }
        // The roster: playable entries (their own adventure id, not the
        // companion's second form, nothing above the main character's base).
        const json table = test_support::readJsonFile(folder / "resources/AvatarConfig.json");
        for (const auto& e : table["avatar_config"]) {
            const std::uint32_t id = e["AvatarID"];
            // Entries keep the resource table's order, and the roster answer is compared against
            // them in that order. As examples, 1224 is dropped, 8002 is dropped for being above
            // 8001, and an entry whose AdventurePlayerID differs from its AvatarID is dropped.
            if (id != 1224 && id <= 8001 && id == e["AdventurePlayerID"].get<std::uint32_t>())
                roster.push_back(id);
        }
    }
    // The "player" object of misc.json, which holds the defaults a new player starts from.
    const json& player() const { return misc["player"]; }

    json misc;
    json config;
    // Filled in the constructor in config.json order.
    std::vector<ConfiguredAvatar> configured;
    // The playable avatar ids read from resources/AvatarConfig.json.
    Ids roster;
};

// The save file's layout: the twelve keys in order, two
// blanks of indent per level, one key or element per line, [] for an empty
// list, no line feed at the end.
struct SaveFile {
    // Zero until fromDefaults or the test fills them. text() writes them in this order.
    std::uint32_t uid = 0, level = 0, world_level = 0, stamina = 0, mcoin = 0, hcoin = 0, scoin = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> materials;
    Ids selected_lineup, funmode_lineup, opened_chests;
    std::uint32_t plane_id = 0, floor_id = 0, entry_id = 0;

    // Builds the save the server is expected to write on a first login. Inventory "id"/"count"
    // pairs become the material tid/count pairs.
    static SaveFile fromDefaults(const json& player) {
        SaveFile f;
        f.uid = player["uid"], f.level = player["level"], f.world_level = player["world_level"];
        f.stamina = player["stamina"], f.mcoin = player["mcoin"], f.hcoin = player["hcoin"];
        f.scoin = player["scoin"];
        for (const auto& m : player["inventory"])
            f.materials.emplace_back(m["id"], m["count"]);
        f.selected_lineup = player["lineup"].get<Ids>();
        // The saved lineup always has four slots. For example, a three-id default {a, b, c}
        // becomes {a, b, c, 0}.
        f.selected_lineup.resize(4, 0);
        f.funmode_lineup = player["funmode_lineup"].get<Ids>();
        f.opened_chests = player["opened_chests"].get<Ids>();
        f.plane_id = player["position"]["plane_id"];
        f.floor_id = player["position"]["floor_id"];
        f.entry_id = player["position"]["entry_id"];
        return f;
    }

    // Produces the exact bytes of the file, because the tests compare save files as whole strings.
    // Any difference in key order, indent or the final line feed fails the comparison.
    std::string text() const {
        // For example, an empty list gives "[]", and {5, 6} gives "[\n    5,\n    6\n  ]", with
        // its elements two levels deep.
        auto list = [](const Ids& ids) {
            if (ids.empty()) return std::string("[]");
            std::string out = "[\n";
            for (std::size_t i = 0; i < ids.size(); ++i)
                out += "    " + std::to_string(ids[i]) + (i + 1 < ids.size() ? ",\n" : "\n");
            return out + "  ]";
        };
        std::string out = "{\n";
        // Every plain number precedes the materials key, so each of these lines can end with a
        // comma.
        auto number = [&](const char* key, std::uint32_t v) {
            out += std::string("  \"") + key + "\": " + std::to_string(v) + ",\n";
        };
        number("uid", uid), number("level", level), number("world_level", world_level);
        number("stamina", stamina), number("mcoin", mcoin), number("hcoin", hcoin);
        number("scoin", scoin);
        // An empty material list is written inline, like the other empty lists.
        if (materials.empty()) {
            out += "  \"materials\": [],\n";
        } else {
            out += "  \"materials\": [\n";
            for (std::size_t i = 0; i < materials.size(); ++i)
                out += "    {\n      \"tid\": " + std::to_string(materials[i].first) +
                       ",\n      \"count\": " + std::to_string(materials[i].second) + "\n    }" +
                       (i + 1 < materials.size() ? ",\n" : "\n");
            out += "  ],\n";
        }
        out += "  \"selected_lineup\": " + list(selected_lineup) + ",\n";
        out += "  \"funmode_lineup\": " + list(funmode_lineup) + ",\n";
        out += "  \"opened_chests\": " + list(opened_chests) + ",\n";
        // Position is the last key, so it has no trailing comma, and the text ends with the
        // closing brace and no line feed.
        out += "  \"position\": {\n    \"plane_id\": " + std::to_string(plane_id) +
               ",\n    \"floor_id\": " + std::to_string(floor_id) +
               ",\n    \"entry_id\": " + std::to_string(entry_id) + "\n  }\n}";
        return out;
    }
};

// The body of a GET answered with 200, its connection closed after it.
std::string okBody(std::uint16_t port, const std::string& target) {
    // httpGet returns the whole raw response. The rfind at position 0 is a prefix test on the
    // status line.
    const std::string answer = httpGet(port, target);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    auto end = answer.find("\r\n\r\n");
    // The body is everything after the first blank line. A response without one yields an empty
    // string.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// The dispatch answers carry a protobuf message as base64 text. If either decoding step fails, it
// records a non-fatal failure and returns a default T, so the caller's size checks then fail on
// the empty message.
template <typename T> T decodeBase64Body(const std::string& body) {
    auto bytes = base64::decode(body);
    if (!bytes) {
        ADD_FAILURE() << "not base64: " << body;
        return T{};
    }
    auto message = proto::decode<T>(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!message) {
        ADD_FAILURE() << "does not decode";
        return T{};
    }
    return *message;
}

// Requiring slot == index means the server packs members into slots 0, 1, 2… whatever slots were
// requested. The ids come back in list order.
Ids checkedLineupIds(const proto::LineupInfo& lineup) {
    Ids out;
    for (std::size_t i = 0; i < lineup.avatar_list.size(); ++i) {
        EXPECT_EQ(lineup.avatar_list[i].slot, i);
        EXPECT_EQ(lineup.avatar_list[i].avatar_type, proto::AvatarType::AVATAR_FORMAL_TYPE);
        EXPECT_EQ(lineup.avatar_list[i].hp, 10000u);
        out.push_back(lineup.avatar_list[i].id);
    }
    return out;
}

// Returns the first avatar with this base id. The pointer is only valid while the list it points
// into is alive.
const proto::Avatar* findAvatar(const std::vector<proto::Avatar>& list, std::uint32_t id) {
    for (const auto& a : list)
        if (a.base_avatar_id == id) return &a;
    return nullptr;
}

// server is declared before sample and so is built first. The sample reads the server's data
// folder, which must already exist.
class MainRoadTest : public ::testing::Test {
protected:
    GameServerFixture server;
    SampleData sample{server.folder.path()};

    // Reads the save the server writes for the player, so the tests can compare it with
    // SaveFile::text().
    std::string saveText() const {
        return test_support::readTextFile(server.folder.path() / "saves/1.json");
    }

    // The bag that follows the counter at `counter`: per configured avatar its
    // light cone, then its relics.
    void expectBag(const proto::GetBagScRsp& bag,
                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& materials,
                   std::uint32_t counter) {
        // Materials must match in count, order, tid and amount.
        ASSERT_EQ(bag.material_list.size(), materials.size());
        for (std::size_t i = 0; i < materials.size(); ++i) {
            EXPECT_EQ(bag.material_list[i].tid, materials[i].first);
            EXPECT_EQ(bag.material_list[i].num, materials[i].second);
        }
        // There is one light cone per configured avatar, in config.json order.
        ASSERT_EQ(bag.equipment_list.size(), sample.configured.size());
        std::size_t relic = 0;
        for (std::size_t i = 0; i < sample.configured.size(); ++i) {
            const auto& c = sample.configured[i];
            const auto& e = bag.equipment_list[i];
            // counter is the id just before the first one in the bag. With two configured avatars
            // of six relics each and counter 14, the first cone is 15, its relics 16–21, the
            // second cone 22, and its relics 23–28.
            EXPECT_EQ(e.unique_id, ++counter);
            EXPECT_EQ(e.tid, c.cone_id);
            EXPECT_EQ(e.rank, c.cone_rank);
            EXPECT_EQ(e.level, c.cone_level);
            EXPECT_EQ(e.promotion, c.cone_promotion);
            EXPECT_EQ(e.dress_avatar_id, c.id);
            EXPECT_TRUE(e.is_protected);
            for (const auto& r : c.relics) {
                // Checked before indexing, so a short relic list stops this helper instead of
                // reading past the end.
                ASSERT_LT(relic, bag.relic_list.size());
                const auto& got = bag.relic_list[relic++];
                EXPECT_EQ(got.unique_id, ++counter);
                EXPECT_EQ(got.tid, r.id);
                EXPECT_EQ(got.level, r.level);
                EXPECT_EQ(got.main_affix_id, r.main_affix);
                EXPECT_EQ(got.dress_avatar_id, c.id);
                EXPECT_TRUE(got.is_protected);
                ASSERT_EQ(got.sub_affix_list.size(), 4u);
                for (std::size_t k = 0; k < 4; ++k) {
                    EXPECT_EQ(got.sub_affix_list[k].affix_id, r.affixes[k][0]);
                    EXPECT_EQ(got.sub_affix_list[k].cnt, r.affixes[k][1]);
                    EXPECT_EQ(got.sub_affix_list[k].step, r.affixes[k][2]);
                }
            }
        }
        // Every relic in the bag must belong to a configured avatar.
        EXPECT_EQ(relic, bag.relic_list.size());
    }

    // A missing lineup gives an empty list, so the caller's comparison fails visibly.
    Ids currentLineup(GameClient& client) {
        client.sendRaw(CmdID::CmdGetCurLineupDataCsReq);
        auto answer = client.receive<proto::GetCurLineupDataScRsp>();
        if (!answer.lineup) return {};
        return checkedLineupIds(*answer.lineup);
    }
};

TEST_F(MainRoadTest, FromDispatchToSkin) {
    // The dispatch names the gateway; the gateway the game server. A cached
    // hotfix entry keeps the gateway from fetching anything.
    server.folder.write("hotfix.json",
                        R"({"OSPRODWin3.2.0": {"asset_bundle_url": "https://c/ab",)"
                        R"( "ex_resource_url": "https://c/ex", "lua_url": "https://c/lua",)"
                        R"( "ifix_url": "https://c/if"}})");
    {
        // Scoped to this block. Only the game server is used after it.
        RunningDispatch dispatch(server.folder.path());
        auto regions =
            decodeBase64Body<proto::Dispatch>(okBody(dispatch.port(), "/query_dispatch"));
        ASSERT_EQ(regions.region_list.size(), 1u);
        // The answers name fixed addresses, independent of the free ports the test actually binds.
        EXPECT_EQ(regions.region_list[0].dispatch_url, "http://127.0.0.1:21000/query_gateway");
        auto gate = decodeBase64Body<proto::GateServer>(
            okBody(dispatch.port(), "/query_gateway?version=OSPRODWin3.2.0&dispatch_seed=1"));
        EXPECT_EQ(gate.ip, "127.0.0.1");
        EXPECT_EQ(gate.port, 23301u);
        EXPECT_TRUE(gate.use_tcp);
    }

    // The game server listens on a free port here instead of 23301.
    GameClient client(server.port());
    ASSERT_TRUE(client.connected());

    // Token: the two bytes 18 01, whatever the request holds.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdPlayerGetTokenCsReq, Bytes{0x0A, 0x02, 'h', 'i'}));
    // The answer's body is compared byte for byte.
    auto token = client.receiveFrame();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->cmd_id, CmdID::CmdPlayerGetTokenScRsp);
    EXPECT_EQ(token->body, (Bytes{0x18, 0x01}));

    // Login: a new player from the defaults, saved at once.
    const json& player = sample.player();
    proto::PlayerLoginCsReq login_request;
    // Each byte of this value differs, so a truncated or reordered echo would show.
    login_request.login_random = 0x1122334455667788ull;
    login_request.client_version = "OSPRODWin3.2.0";
    ASSERT_TRUE(client.send(login_request));
    auto login = client.receive<proto::PlayerLoginScRsp>();
    EXPECT_EQ(login.login_random, 0x1122334455667788ull);
    ASSERT_TRUE(login.basic_info);
    EXPECT_EQ(login.basic_info->nickname, "Tamsiel");
    EXPECT_EQ(login.basic_info->level, player["level"].get<std::uint32_t>());
    EXPECT_EQ(login.basic_info->exp, 0u);
    EXPECT_EQ(login.basic_info->stamina, player["stamina"].get<std::uint32_t>());
    EXPECT_EQ(login.basic_info->mcoin, player["mcoin"].get<std::uint32_t>());
    EXPECT_EQ(login.basic_info->hcoin, player["hcoin"].get<std::uint32_t>());
    EXPECT_EQ(login.basic_info->scoin, player["scoin"].get<std::uint32_t>());
    EXPECT_EQ(login.basic_info->world_level, player["world_level"].get<std::uint32_t>());
    EXPECT_EQ(login.stamina, player["stamina"].get<std::uint32_t>());
    SaveFile save = SaveFile::fromDefaults(player);
    // The save is read right after the login answer, so it must already be written by then.
    EXPECT_EQ(saveText(), save.text());

    // Login finish: the content packages first, then the empty answer.
    const Ids content_ids = {200001, 200002, 200003, 200004, 200005, 200006, 200007, 200008, 150017,
                             150015, 150021, 150018, 130011, 130012, 130013, 150025, 140006, 150026,
                             130014, 150034, 150029, 150035, 150041, 150039, 150045, 150057, 150042,
                             150067, 150064, 150063, 150024, 171002, 150068, 150070, 150071};
    // Shared by the notify and the GetData answer: both must carry the same list in the same
    // order, with every package finished and no current content id.
    auto expectPackages = [&](const std::optional<proto::ContentPackageData>& data) {
        ASSERT_TRUE(data);
        EXPECT_EQ(data->cur_content_id, 0u);
        Ids ids;
        for (const auto& p : data->content_package_list) {
            ids.push_back(p.content_id);
            EXPECT_EQ(p.status, proto::ContentPackageStatus::ContentPackageStatus_Finished);
        }
        EXPECT_EQ(ids, content_ids);
    };
    // receive takes frames in arrival order, so the notify must arrive before the empty
    // LoginFinish answer.
    client.sendRaw(CmdID::CmdPlayerLoginFinishCsReq);
    expectPackages(client.receive<proto::ContentPackageSyncDataScNotify>().data);
    client.expectEmpty(CmdID::CmdPlayerLoginFinishScRsp);
    client.sendRaw(CmdID::CmdContentPackageGetDataCsReq);
    expectPackages(client.receive<proto::ContentPackageGetDataScRsp>().data);

    // Basic info: a female main character in the sample data.
    ASSERT_EQ(sample.misc["mc_gender"], "female");
    client.sendRaw(CmdID::CmdGetBasicInfoCsReq);
    auto basic = client.receiveFrame();
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->cmd_id, CmdID::CmdGetBasicInfoScRsp);
    EXPECT_EQ(basic->body, (Bytes{0x28, 0x02, 0x50, 0x01, 0x32, 0x00}));

    // Roster: every playable avatar, then the configured ones numbered from 1,
    // seven ids each, then the ten multi-path records.
    proto::GetAvatarDataCsReq avatar_request;
    avatar_request.is_get_all = true;
    ASSERT_TRUE(client.send(avatar_request));
    auto avatars = client.receive<proto::GetAvatarDataScRsp>();
    EXPECT_EQ(avatars.skin_list, player["skins"].get<Ids>());
    EXPECT_TRUE(avatars.is_get_all);
    // The roster comes first, then the configured avatars.
    ASSERT_EQ(avatars.avatar_list.size(), sample.roster.size() + sample.configured.size());
    for (std::size_t i = 0; i < sample.roster.size(); ++i) {
        const auto& a = avatars.avatar_list[i];
        EXPECT_EQ(a.base_avatar_id, sample.roster[i]);
        // Every roster entry has the same fixed values and no light cone.
        EXPECT_EQ(a.level, 80u);
        EXPECT_EQ(a.promotion, 6u);
        EXPECT_EQ(a.rank, 6u);
        EXPECT_EQ(a.equipment_unique_id, 0u);
        EXPECT_EQ(a.has_taken_promotion_reward_list, (Ids{1, 2, 3, 4, 5}));
    }
    for (std::size_t i = 0; i < sample.configured.size(); ++i) {
        const auto& c = sample.configured[i];
        const auto& a = avatars.avatar_list[sample.roster.size() + i];
        // For example, a configured 1224 is shown as 1001, 8005 as 8001, and 1304 as itself.
        const std::uint32_t shown =
            c.id == 1224 ? 1001 : (c.id >= 8001 && c.id <= 8008 ? 8001 : c.id);
        EXPECT_EQ(a.base_avatar_id, shown);
        EXPECT_EQ(a.level, c.level);
        EXPECT_EQ(a.rank, c.rank);
        // Each configured avatar takes seven consecutive ids: one light cone, then six relics. So
        // i = 0 uses 1–7 and i = 1 uses 8–14.
        EXPECT_EQ(a.equipment_unique_id, 7 * i + 1);
        ASSERT_EQ(a.equip_relic_list.size(), 6u);
        for (std::uint32_t type = 0; type < 6; ++type) {
            EXPECT_EQ(a.equip_relic_list[type].relic_unique_id, 7 * i + 2 + type);
            EXPECT_EQ(a.equip_relic_list[type].type, type);
        }
    }
    // The order in which the server lists the multi-path records.
    const Ids multi_order = {8002, 8004, 8006, 8008, 8001, 8003, 8005, 8007, 1001, 1224};
    ASSERT_EQ(avatars.multi_path_avatar_info_list.size(), 10u);
    // For example, three configured avatars leave the counter at 21.
    const std::uint32_t counter_after_roster =
        7 * static_cast<std::uint32_t>(sample.configured.size());
    for (std::size_t k = 0; k < 10; ++k) {
        const auto& m = avatars.multi_path_avatar_info_list[k];
        EXPECT_EQ(static_cast<std::uint32_t>(m.avatar_id), multi_order[k]);
        // The last configured avatar of this id, if any, lends its ids.
        std::uint32_t first = counter_after_roster + 1;
        for (std::size_t i = 0; i < sample.configured.size(); ++i)
            if (sample.configured[i].id == multi_order[k]) first = 7 * i + 1;
        EXPECT_EQ(m.path_equipment_id, first) << multi_order[k];
    }
    // This list is in ascending order, unlike the record order above.
    EXPECT_EQ(avatars.basic_type_id_list,
              (Ids{8001, 8002, 8003, 8004, 8005, 8006, 8007, 8008, 1001, 1224}));
    // The companion starts on 1224; the main character from the defaults: a
    // female warrior.
    ASSERT_EQ(sample.misc["mc_path"], "warrior");
    using PathEntry = std::pair<std::uint32_t, proto::MultiPathAvatarType>;
    EXPECT_EQ(avatars.cur_avatar_path,
              (std::vector<PathEntry>{{1001, proto::MultiPathAvatarType::Ziv_7uvRogueType},
                                      {8001, proto::MultiPathAvatarType::GirlWarriorType}}));

    // Bag: the defaults' materials; light cones and relics numbered on from
    // where the roster left the counter.
    auto materials = save.materials;
    client.sendRaw(CmdID::CmdGetBagCsReq);
    expectBag(client.receive<proto::GetBagScRsp>(), materials, counter_after_roster);
    // Counts the ids the bag's relics take.
    std::uint32_t relic_count = 0;
    for (const auto& c : sample.configured)
        relic_count += static_cast<std::uint32_t>(c.relics.size());
    // One id per light cone plus one per relic. For example, 14 + 2 + 12 = 28 for two configured
    // avatars with six relics each.
    std::uint32_t counter =
        counter_after_roster + static_cast<std::uint32_t>(sample.configured.size()) + relic_count;

    // Current lineup: the defaults' lineup as given; recorded with the
    // companion's and the main character's current ids.
    const Ids default_lineup = player["lineup"].get<Ids>();
    EXPECT_EQ(currentLineup(client), default_lineup);

    // Replace the lineup: the members in list order, whatever their slots.
    proto::ReplaceLineupCsReq replace;
    // The requested slots are 3, 0 and 1, but the answer lists members 0, 1, 2 in this list order.
    for (auto [slot, id] : {std::pair{3u, 1304u}, std::pair{0u, 1001u}, std::pair{1u, 1406u}})
        replace.lineup_slot_list.push_back({.slot = slot, .id = id});
    ASSERT_TRUE(client.send(replace));
    auto replaced = client.receive<proto::SyncLineupNotify>();
    EXPECT_TRUE(replaced.ReasonList.empty());
    ASSERT_TRUE(replaced.lineup);
    EXPECT_EQ(checkedLineupIds(*replaced.lineup), (Ids{1304, 1001, 1406}));
    EXPECT_EQ(replaced.lineup->name, "Tamsiel");
    EXPECT_EQ(replaced.lineup->mp, 5u);
    client.expectEmpty(CmdID::CmdReplaceLineupScRsp);
    // The replace saves after its answers, so the file is only read after settle.
    settle(client);
    save.selected_lineup = {1304, 1224, 1406, 0}; // 1001 stands for the companion's 1224
    EXPECT_EQ(saveText(), save.text());

    // Leader: echoed in range and out of range; the session goes on.
    for (std::uint32_t slot : {2u, 7u}) {
        proto::ChangeLineupLeaderCsReq leader;
        leader.slot = slot;
        ASSERT_TRUE(client.send(leader));
        EXPECT_EQ(client.receive<proto::ChangeLineupLeaderScRsp>().slot, slot);
        settle(client);
        EXPECT_EQ(saveText(), save.text());
    }
    // The query now returns 1224, the id the replace recorded, where 1001 was requested.
    EXPECT_EQ(currentLineup(client), (Ids{1304, 1224, 1406}));

    // Item use, success: saved, then the bag, the lineup and the answer.
    ASSERT_GE(materials.size(), 3u);
    // held refers into the local materials copy. Lowering it updates both the expected bag and the
    // expected save.
    auto& [use_id, held] = materials[2];
    ASSERT_GE(held, 5u);
    proto::UseItemCsReq use;
    use.use_item_id = use_id;
    use.use_item_count = 5;
    ASSERT_TRUE(client.send(use));
    held -= 5;
    // The bag numbers its items on from the counter reached after the first bag. For example, with
    // counter 28 the first cone is 29.
    expectBag(client.receive<proto::GetBagScRsp>(), materials, counter);
    auto sync = client.receive<proto::SyncLineupNotify>();
    ASSERT_TRUE(sync.lineup);
    EXPECT_EQ(checkedLineupIds(*sync.lineup), (Ids{1304, 1224, 1406}));
    auto used = client.receive<proto::UseItemScRsp>();
    EXPECT_EQ(used.use_item_id, use_id);
    EXPECT_EQ(used.use_item_count, 5u);
    EXPECT_EQ(used.retcode, 0u);
    save.materials = materials;
    EXPECT_EQ(saveText(), save.text());

    // Item use, failure: one more than held; no bag, nothing saved.
    use.use_item_count = held + 1;
    ASSERT_TRUE(client.send(use));
    ASSERT_TRUE(client.receive<proto::SyncLineupNotify>().lineup);
    used = client.receive<proto::UseItemScRsp>();
    EXPECT_EQ(used.retcode, 1u);
    EXPECT_EQ(used.use_item_count, held + 1);
    EXPECT_EQ(used.use_item_id, use_id);
    EXPECT_EQ(saveText(), save.text());

    // Heartbeat: the client's time echoed, the server's time, the script.
    const std::uint64_t before = nowMs();
    proto::PlayerHeartBeatCsReq beat;
    beat.client_time_ms = 1234567;
    ASSERT_TRUE(client.send(beat));
    auto heartbeat = client.receive<proto::PlayerHeartBeatScRsp>();
    EXPECT_EQ(heartbeat.client_time_ms, 1234567u);
    EXPECT_GE(heartbeat.server_time_ms, before);
    EXPECT_LE(heartbeat.server_time_ms, nowMs());
    ASSERT_TRUE(heartbeat.download_data);
    EXPECT_EQ(heartbeat.download_data->version, 51u);
    // The script's time may not be later than the server's time.
    EXPECT_LE(static_cast<std::uint64_t>(heartbeat.download_data->time), heartbeat.server_time_ms);
    // Only these substrings are checked, not the whole script.
    for (const char* part :
         {"CS.UnityEngine.GameObject.Find", "GetComponentInChildren", "CS.RPG.Client.LocalizedText",
          "<color=#FF7BEA>", "<color=#A675FF>", "free and open source"})
        EXPECT_NE(heartbeat.download_data->data.find(part), std::string::npos) << part;

    // Path: a female knight; four messages in order.
    proto::SetAvatarPathCsReq path;
    path.avatar_id = proto::MultiPathAvatarType::GirlKnightType;
    ASSERT_TRUE(client.send(path));
    auto changed = client.receive<proto::AvatarPathChangedNotify>();
    EXPECT_EQ(changed.cur_multi_path_avatar_type, proto::MultiPathAvatarType::GirlKnightType);
    // The notify names 8004 as the base avatar of the female knight.
    EXPECT_EQ(changed.base_avatar_id, 8004u);
    auto path_sync = client.receive<proto::PlayerSyncScNotify>();
    ASSERT_TRUE(path_sync.avatar_sync);
    // The sync carries the full avatar list, the same size as the roster answer.
    EXPECT_EQ(path_sync.avatar_sync->avatar_list.size(), avatars.avatar_list.size());
    EXPECT_EQ(path_sync.multi_path_avatar_info_list.size(), 10u);
    auto path_lineup = client.receive<proto::SyncLineupNotify>();
    ASSERT_TRUE(path_lineup.lineup);
    EXPECT_EQ(client.receive<proto::SetAvatarPathScRsp>().avatar_id,
              proto::MultiPathAvatarType::GirlKnightType);
    // Asks for the roster again to see the path recorded for 8001.
    ASSERT_TRUE(client.send(avatar_request));
    EXPECT_EQ(client.receive<proto::GetAvatarDataScRsp>().cur_avatar_path,
              (std::vector<PathEntry>{{1001, proto::MultiPathAvatarType::Ziv_7uvRogueType},
                                      {8001, proto::MultiPathAvatarType::GirlKnightType}}));

    // Skin: dressing 1001 shows in the sync, then the empty answer.
    proto::DressAvatarSkinCsReq dress;
    dress.avatar_id = 1001;
    dress.skin_id = 1100102;
    ASSERT_TRUE(client.send(dress));
    auto skin_sync = client.receive<proto::PlayerSyncScNotify>();
    ASSERT_TRUE(skin_sync.avatar_sync);
    // The dressed avatar is looked up by base id in the sync's list.
    const proto::Avatar* dressed = findAvatar(skin_sync.avatar_sync->avatar_list, 1001);
    ASSERT_TRUE(dressed);
    EXPECT_EQ(dressed->dressed_skin_id, 1100102u);
    client.expectEmpty(CmdID::CmdDressAvatarSkinScRsp);

    // The item sync command moves the counter's start to where its unequipped
    // pass ended: every avatar sync after it numbers the configured avatars
    // from there, the roster answer still from 0.
    std::vector<Frame> item_sync;
    // The command's answer is one chat line. Four frames are collected while it runs.
    EXPECT_EQ(command(client, "/sync", &item_sync),
              std::vector<std::string>{"Sync items with config\n"});
    EXPECT_EQ(item_sync.size(), 4u);
    // The ids one unequipped pass takes: one per light cone and one per relic. For example, 2 + 12
    // = 14 for two configured avatars with six relics each.
    const std::uint32_t initial_uid =
        static_cast<std::uint32_t>(sample.configured.size()) + relic_count;
    // For configured avatar i, the light cone is start + 7i + 1 and the sixth relic is start + 7i
    // + 7. With start 14, avatar 0 gets 15 and 22.
    auto expectNumberedFrom = [&](const proto::PlayerSyncScNotify& sync, std::uint32_t start) {
        ASSERT_TRUE(sync.avatar_sync);
        const auto& list = sync.avatar_sync->avatar_list;
        ASSERT_EQ(list.size(), sample.roster.size() + sample.configured.size());
        for (std::size_t i = 0; i < sample.configured.size(); ++i) {
            const auto& a = list[sample.roster.size() + i];
            EXPECT_EQ(a.equipment_unique_id, start + 7 * i + 1) << i;
            ASSERT_EQ(a.equip_relic_list.size(), 6u);
            EXPECT_EQ(a.equip_relic_list[5].relic_unique_id, start + 7 * i + 7) << i;
        }
        ASSERT_EQ(sync.multi_path_avatar_info_list.size(), 10u);
        for (std::size_t k = 0; k < 10; ++k) {
            std::uint32_t first =
                start + 7 * static_cast<std::uint32_t>(sample.configured.size()) + 1;
            for (std::size_t i = 0; i < sample.configured.size(); ++i)
                if (sample.configured[i].id == multi_order[k]) first = start + 7 * i + 1;
            EXPECT_EQ(sync.multi_path_avatar_info_list[k].path_equipment_id, first)
                << multi_order[k];
        }
    };
    // Returns 0xFFFFFFFF when the avatar is absent, so absence stays distinct from a flag of 0.
    auto enhancedFlag = [](const proto::PlayerSyncScNotify& sync, std::uint32_t id) {
        const proto::Avatar* a =
            sync.avatar_sync ? findAvatar(sync.avatar_sync->avatar_list, id) : nullptr;
        return a ? a->unk_enhanced_id : 0xFFFFFFFFu;
    };

    // Enhanced ids: the four slots start full (1005, 1006, 1205, 1212), so
    // 1006 gives up its slot before the roster's 1321 can take one. The
    // answer echoes both numbers, the enhanced id first on the wire.
    ASSERT_NE(std::find(sample.roster.begin(), sample.roster.end(), 1321u), sample.roster.end());
    // One enhance request, together with the exact answer bytes and the 1321 flag expected in the
    // sync after it.
    struct EnhanceStep {
        std::uint32_t avatar_id, enhanced_id;
        Bytes answer;
        std::uint32_t flag_of_1321;
    };
    // The steps run in order: the first clears 1006 and leaves 1321 at 0; the second enhances 1321
    // and its flag then reads 1.
    const EnhanceStep enhance_steps[] = {
        {1006, 0, {0x08, 0xEE, 0x07}, 0},
        {1321, 3, {0x68, 0x03, 0x08, 0xA9, 0x0A}, 1},
    };
    for (const auto& step : enhance_steps) {
        SCOPED_TRACE(step.avatar_id);
        proto::SetAvatarEnhancedIdCsReq enhance;
        enhance.avatar_id = step.avatar_id;
        enhance.enhanced_id = step.enhanced_id;
        ASSERT_TRUE(client.send(enhance));
        const auto enhanced_sync = client.receive<proto::PlayerSyncScNotify>();
        expectNumberedFrom(enhanced_sync, initial_uid);
        EXPECT_EQ(enhancedFlag(enhanced_sync, 1321), step.flag_of_1321);
        auto answer = client.receiveFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->cmd_id, CmdID::CmdSetAvatarEnhancedIdScRsp);
        EXPECT_EQ(answer->body, step.answer);
    }
    ASSERT_TRUE(client.send(avatar_request));
    // The roster answer still numbers the first configured avatar's light cone as 1, as if
    // counting from 0.
    EXPECT_EQ(client.receive<proto::GetAvatarDataScRsp>()
                  .avatar_list[sample.roster.size()]
                  .equipment_unique_id,
              1u);
    EXPECT_TRUE(client.quiet());
}

// The leader and the lineup replace save after their answers: the leader
// request writes what a lineup query only recorded, and a save that fails
// ends the session only once the answers have gone out.
TEST_F(MainRoadTest, LineupRequestsSaveAfterTheirAnswers) {
    // Built once. Each check below changes only the fields the requests touched.
    SaveFile save = SaveFile::fromDefaults(sample.player());
    {
        GameClient client(server.port());
        login(client);
        // An empty lineup is saved as four zeros.
        ASSERT_TRUE(client.send(proto::ReplaceLineupCsReq{}));
        auto emptied = client.receive<proto::SyncLineupNotify>();
        ASSERT_TRUE(emptied.lineup);
        EXPECT_TRUE(emptied.lineup->avatar_list.empty());
        client.expectEmpty(CmdID::CmdReplaceLineupScRsp);
        settle(client);
        save.selected_lineup = {0, 0, 0, 0};
        EXPECT_EQ(saveText(), save.text());

        // The query falls back on the defaults' lineup and records it with
        // the companion's 1224 and the female warrior's 8002, unsaved.
        EXPECT_EQ(currentLineup(client), sample.player()["lineup"].get<Ids>());
        EXPECT_EQ(saveText(), save.text());
        proto::ChangeLineupLeaderCsReq leader; // slot 0: an empty answer
        ASSERT_TRUE(client.send(leader));
        client.expectEmpty(CmdID::CmdChangeLineupLeaderScRsp);
        settle(client);
        // The leader request saves the four ids the query recorded, in that order.
        save.selected_lineup = {1224, 1304, 1313, 8002};
        EXPECT_EQ(saveText(), save.text());
    }

    // The request is sent as raw bytes, and answers lists every frame expected before the server
    // closes the session.
    struct Case {
        const char* what;
        Bytes body;
        CmdID request;
        std::vector<CmdID> answers;
    };
    Bytes replace_body, leader_body;
    // Both bodies are encoded once, before the cases run.
    encode(proto::ReplaceLineupCsReq{.lineup_slot_list = {{.slot = 0, .id = 1304}}}, replace_body);
    encode(proto::ChangeLineupLeaderCsReq{.slot = 2}, leader_body);
    const Case cases[] = {
        {"replace",
         replace_body,
         CmdID::CmdReplaceLineupCsReq,
         {CmdID::CmdSyncLineupNotify, CmdID::CmdReplaceLineupScRsp}},
        {"leader",
         leader_body,
         CmdID::CmdChangeLineupLeaderCsReq,
         {CmdID::CmdChangeLineupLeaderScRsp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameClient client(server.port());
        login(client);
        // A folder where the save goes: writing it fails.
        server.folder.remove("saves/1.json");
        // A directory with the save's name makes the server's write of that file fail.
        std::filesystem::create_directory(server.folder.path() / "saves/1.json");
        ASSERT_TRUE(client.sendRaw(c.request, c.body));
        // Every answer must arrive before the close, so the failing save cannot cut them off.
        for (CmdID id : c.answers) {
            auto frame = client.receiveFrame();
            ASSERT_TRUE(frame) << protocol::cmdText(id);
            EXPECT_EQ(frame->cmd_id, id);
        }
        EXPECT_TRUE(client.raw().closedByServer());
        // Removed so the next case starts without the directory in the way.
        server.folder.remove("saves/1.json");
    }
}

// What the road saves holds across a reconnect and a restart of the server:
// the login reads it back and rewrites nothing.
TEST_F(MainRoadTest, SavesSurviveReconnectAndRestart) {
    const json& player = sample.player();
    SaveFile save = SaveFile::fromDefaults(player);
    auto materials = save.materials;
    ASSERT_GE(materials.size(), 4u);
    {
        GameClient client(server.port());
        login(client);
        proto::ReplaceLineupCsReq replace;
        // 8001 is requested and saved as the main character's current id.
        replace.lineup_slot_list = {{.slot = 0, .id = 1313}, {.slot = 1, .id = 8001}};
        ASSERT_TRUE(client.send(replace));
        client.receive<proto::SyncLineupNotify>();
        client.expectEmpty(CmdID::CmdReplaceLineupScRsp);
        // Using all of the last material removes its stack.
        proto::UseItemCsReq use;
        // Uses the whole last stack.
        use.use_item_id = materials.back().first;
        use.use_item_count = materials.back().second;
        ASSERT_TRUE(client.send(use));
        client.receive<proto::GetBagScRsp>();
        client.receive<proto::SyncLineupNotify>();
        EXPECT_EQ(client.receive<proto::UseItemScRsp>().retcode, 0u);
    }
    // The expected save drops the emptied stack instead of keeping a zero count.
    materials.pop_back();
    save.materials = materials;
    // 8001 stands for the main character: a female warrior, 8002.
    save.selected_lineup = {1313, 8002, 0, 0};
    // Fixed once, so both checks compare against the same text.
    const std::string expected = save.text();
    EXPECT_EQ(saveText(), expected);

    // Each check logs in on a new connection and compares the save before and after reading the
    // lineup and bag. A login that rewrote the file differently would show here.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        GameClient client(server.port());
        login(client);
        EXPECT_EQ(saveText(), expected);
        // Empty slots do not appear in the query's answer.
        EXPECT_EQ(currentLineup(client), (Ids{1313, 8002}));
        client.sendRaw(CmdID::CmdGetBagCsReq);
        auto bag = client.receive<proto::GetBagScRsp>();
        ASSERT_EQ(bag.material_list.size(), materials.size());
        for (std::size_t i = 0; i < materials.size(); ++i) {
            EXPECT_EQ(bag.material_list[i].tid, materials[i].first);
            EXPECT_EQ(bag.material_list[i].num, materials[i].second);
        }
        // Asking for the lineup records it; the next save would write the same.
        EXPECT_EQ(saveText(), expected);
    };
    check("after a reconnect");
    // The restarted server reads the same data folder, so it must load the save written above.
    server.restart();
    check("after a restart");
}

} // namespace
