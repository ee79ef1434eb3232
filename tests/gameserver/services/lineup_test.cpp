/*
 * Tests of the lineup handlers, each on a fresh DirectServer with a DirectClient. They cover a
 * leader change sent without a slot, a replacement that empties the lineup and what is saved and
 * served after it, and the same requests sent without a login. Each test checks the answer frames
 * first and calls settle before it reads server globals or the save folder.
 */
#include "protocol/lineup.pb.hpp"
#include "protocol/lineup_service.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/session_steps.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Ids = std::vector<std::uint32_t>;

// Collects the avatar ids in list order, so a comparison with it also checks the order of the
// members.
Ids members(const proto::LineupInfo& lineup) {
    Ids out;
    for (const auto& a : lineup.avatar_list)
        out.push_back(a.id);
    return out;
}

TEST(LineupServiceTest, LeaderSlotZeroIsAnEmptyAnswer) {
    DirectServer server;
    DirectClient client(server);
    // Starts from a nonzero slot so that the drop to 0 caused by the default request can be seen.
    server.globals().leader_slot = 3;
    proto::ChangeLineupLeaderCsReq request;
    ASSERT_TRUE(client.send(request));
    auto frame = client.receiveFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cmd_id, CmdID::CmdChangeLineupLeaderScRsp);
    EXPECT_TRUE(frame->body.empty());
    settle(client);
    EXPECT_EQ(server.globals().leader_slot, 0u);
}

// An emptied lineup is recorded as four zeros and saved; the next normal
// lineup comes from the defaults again.
TEST(LineupServiceTest, EmptyReplacementFallsBackOnTheDefaults) {
    DirectServer server;
    DirectClient client(server);
    login(client);
    proto::ReplaceLineupCsReq request;
    ASSERT_TRUE(client.send(request));
    auto sync = client.receive<proto::SyncLineupNotify>();
    ASSERT_TRUE(sync.lineup);
    EXPECT_TRUE(sync.lineup->avatar_list.empty());
    client.expectEmpty(CmdID::CmdReplaceLineupScRsp);
    settle(client);
    // The search text includes the JSON's line breaks and indentation, so a change in how the save
    // is formatted fails this check even if the four zeros are stored.
    EXPECT_NE(server.folder.read("saves/1.json")
                  .find("\"selected_lineup\": [\n    0,\n    0,\n"
                        "    0,\n    0\n  ]"),
              std::string::npos);
    // After the zeros are saved, the current-lineup answer holds the default members and not an
    // empty list.
    client.sendRaw(CmdID::CmdGetCurLineupDataCsReq);
    auto current = client.receive<proto::GetCurLineupDataScRsp>();
    ASSERT_TRUE(current.lineup);
    EXPECT_EQ(members(*current.lineup), (Ids{1001, 1304, 1313, 8001})); // misc.json's lineup
}

TEST(LineupServiceTest, WithoutALoginNothingIsSaved) {
    DirectServer server;
    DirectClient client(server);
    proto::ReplaceLineupCsReq request;
    // Without a login the replacement is still answered, with a sync carrying mp 7 and an empty
    // reply, and the leader change still echoes slot 1; only the saves folder stays absent.
    request.lineup_slot_list = {{.slot = 0, .id = 1408}};
    ASSERT_TRUE(client.send(request));
    auto sync = client.receive<proto::SyncLineupNotify>();
    ASSERT_TRUE(sync.lineup);
    EXPECT_EQ(sync.lineup->mp, 7u);
    client.expectEmpty(CmdID::CmdReplaceLineupScRsp);
    proto::ChangeLineupLeaderCsReq leader;
    leader.slot = 1;
    ASSERT_TRUE(client.send(leader));
    EXPECT_EQ(client.receive<proto::ChangeLineupLeaderScRsp>().slot, 1u);
    settle(client);
    EXPECT_FALSE(std::filesystem::exists(server.folder.path() / "saves"));
}

} // namespace
