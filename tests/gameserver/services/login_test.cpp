#include "protocol/login_service.pb.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// The token answer is the same two bytes whatever the request holds.
TEST(LoginTest, TokenAnswerIsAlwaysFieldThreeSetToOne) {
    GameServerFixture server;
    GameClient client(server.port());
    const Bytes bodies[] = {{}, {0x08, 0x01}, {0xFF, 0xFF, 0xFF}};
    for (const auto& body : bodies) {
        ASSERT_TRUE(client.sendRaw(CmdID::CmdPlayerGetTokenCsReq, body));
        auto frame = client.receiveFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->cmd_id, CmdID::CmdPlayerGetTokenScRsp);
        EXPECT_EQ(frame->body, (Bytes{0x18, 0x01}));
    }
}

TEST(LoginTest, PauseIsEchoed) {
    GameServerFixture server;
    GameClient client(server.port());
    for (bool paused : {true, false, true}) {
        proto::SetClientPausedCsReq request;
        request.paused = paused;
        ASSERT_TRUE(client.send(request));
        auto frame = client.receiveFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->cmd_id, CmdID::CmdSetClientPausedScRsp);
        EXPECT_EQ(frame->body, (paused ? Bytes{0x38, 0x01} : Bytes{}));
    }
}

// A pause body that does not decode ends only that session, with the
// decoder's error and the command it was serving in the log; the next client
// is served.
TEST(LoginTest, MalformedPauseEndsTheSessionWithTheDecodersError) {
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
