/*
 * Checks the activity service through a DirectServer and DirectClient pair. It covers schedules
 * built from ActivityConfig.json, the empty answer when no entry qualifies, and the
 * acknowledgement of server preferences. A test that changes the data writes the file into the
 * server's folder and calls restart before the client connects, so the new table is the one
 * loaded.
 */
#include "protocol/activity_service.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "tests/support/direct_client.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Schedule = std::tuple<std::uint32_t, std::uint32_t, std::int64_t, std::int64_t>;

// Sends the request with no body and flattens each schedule into a tuple, keeping the answer's
// order so comparisons also check ordering.
std::vector<Schedule> schedulesOf(DirectClient& client) {
    EXPECT_TRUE(client.sendRaw(CmdID::CmdGetActivityScheduleConfigCsReq));
    std::vector<Schedule> out;
    for (const auto& s : client.receive<proto::GetActivityScheduleConfigScRsp>().schedule_data)
        out.emplace_back(s.activity_id, s.panel_id, s.begin_time, s.end_time);
    return out;
}

// One schedule per module of every usable entry, in table and module order,
// repeats kept: the module id as the activity, the entry's activity id as the
// panel. Entries of panel 30002 and entries without modules are skipped.
TEST(ActivityTest, OneScheduleForEachModuleOfEveryUsableEntry) {
    DirectServer server;
    server.folder.write("resources/ActivityConfig.json", R"({"activity_config": [
        {"ActivityID": 5, "ActivityModuleIDList": [10, 11]},
        {"ActivityID": 6, "ActivityPanelID": 30002, "ActivityModuleIDList": [12]},
        {"ActivityID": 7, "ActivityPanelID": 30001, "ActivityModuleIDList": []},
        {"ActivityID": 8, "ActivityPanelID": 30001, "ActivityModuleIDList": [13, 13]},
        {"ActivityID": 5, "ActivityPanelID": 0, "ActivityModuleIDList": [10]}
    ]})");
    // Without the restart the server would still serve the table loaded at construction.
    server.restart();
    DirectClient client(server);
    // Every schedule shares these bounds; the end is the largest 32-bit unsigned value.
    constexpr std::int64_t begin = 1664308800, end = 4294967295;
    // Traced: entry 5 without a panel gives modules 10 and 11 under panel 5; entry 6 (panel 30002)
    // and entry 7 (no modules) give nothing; entry 8 gives 13 twice; the second entry 5 adds 10
    // once more.
    EXPECT_EQ(schedulesOf(client), (std::vector<Schedule>{{10, 5, begin, end},
                                                          {11, 5, begin, end},
                                                          {13, 8, begin, end},
                                                          {13, 8, begin, end},
                                                          {10, 5, begin, end}}));
}

TEST(ActivityTest, NoUsableEntryGivesAnEmptyAnswer) {
    // One table is empty. The other holds only an entry that is skipped for its panel. Both must
    // give the same empty answer.
    for (const char* table : {R"({"activity_config": []})",
                              R"({"activity_config": [{"ActivityID": 6, "ActivityPanelID": 30002,
                                  "ActivityModuleIDList": [12]}]})"}) {
        DirectServer server;
        server.folder.write("resources/ActivityConfig.json", table);
        server.restart();
        DirectClient client(server);
        ASSERT_TRUE(client.sendRaw(CmdID::CmdGetActivityScheduleConfigCsReq));
        client.expectEmpty(CmdID::CmdGetActivityScheduleConfigScRsp);
    }
}

// Only the preferences' id comes back; without preferences, or with id 0, the
// answer is empty.
TEST(ActivityTest, ServerPreferencesAreAcknowledgedByTheirId) {
    struct Case {
        const char* what;
        Bytes request_body, answer_body;
    };
    const Case cases[] = {
        {"id and data", {0x42, 0x06, 0x18, 0x09, 0x52, 0x02, 0xAA, 0xBB}, {0x70, 0x09}},
        {"id 0", {0x42, 0x02, 0x52, 0x00}, {}},
        {"no preferences", {}, {}},
    };
    // One client serves all cases, so each answer must be read before the next request goes out.
    DirectServer server;
    DirectClient client(server);
    for (const auto& c : cases) {
        ASSERT_TRUE(client.sendRaw(CmdID::CmdUpdateServerPrefsDataCsReq, c.request_body)) << c.what;
        auto frame = client.receiveFrame();
        ASSERT_TRUE(frame) << c.what;
        EXPECT_EQ(frame->cmd_id, CmdID::CmdUpdateServerPrefsDataScRsp) << c.what;
        // The raw bodies are compared byte for byte, so any change in how the acknowledgement is
        // encoded fails here.
        EXPECT_EQ(frame->body, c.answer_body) << c.what;
    }
}

} // namespace
