#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// A pause body that does not decode ends only that session, with the
// decoder's error and the command it was serving in the log; the next client
// is served.
TEST(LoginE2eTest, MalformedPauseEndsTheSessionWithTheDecodersError) {
    GameServerFixture server;
    LogCapture log;
    {
        GameClient client(server.port());
        ASSERT_TRUE(client.sendRaw(CmdID::CmdSetClientPausedCsReq, Bytes{0x70}));
        EXPECT_TRUE(client.raw().closedByServer());
    }
    EXPECT_TRUE(log.waitFor("warning(handlers): packet root.CmdID.CmdSetClientPausedCsReq failed: "
                            "error.NotEnoughData\n"));
    EXPECT_TRUE(log.waitFor(
        "error: [GameServer] session disconnected with an error: error.NotEnoughData\n"));
    GameClient next(server.port());
    ASSERT_TRUE(next.sendRaw(CmdID::CmdPlayerGetTokenCsReq));
    auto frame = next.receiveFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cmd_id, CmdID::CmdPlayerGetTokenScRsp);
}

} // namespace
