/*
 * Runs a fresh game server together with a dispatch service over loopback: a raw HTTP GET to the
 * dispatch port must open with a 200 status line, then the game client's token request and pause
 * notice must each get their matching answer.
 */
#include "protocol/login_service.pb.hpp"
#include "tests/support/dispatch_service.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// The first steps of every client: the dispatch service answers over HTTP,
// then the game server takes the token request and a pause notice.
TEST(SessionStartTest, DispatchThenTokenAndPause) {
    GameServerFixture game;
    test_support::RunningDispatch http(game.folder.path());

    RawClient web(http.port());
    ASSERT_TRUE(web.connected());
    const std::string get =
        "GET /query_dispatch HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_TRUE(web.send(Bytes(get.begin(), get.end())));
    // Only 12 bytes are read, exactly the length of "HTTP/1.1 200", so headers and body are never
    // compared.
    Bytes reply = web.receive(12);
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "HTTP/1.1 200");

    GameClient client(game.port());
    ASSERT_TRUE(client.sendRaw(CmdID::CmdPlayerGetTokenCsReq));
    auto token = client.receiveFrame();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->cmd_id, CmdID::CmdPlayerGetTokenScRsp);
    EXPECT_EQ(token->body, (Bytes{0x18, 0x01}));

    proto::SetClientPausedCsReq pause;
    pause.paused = true;
    ASSERT_TRUE(client.send(pause));
    EXPECT_TRUE(client.receive<proto::SetClientPausedScRsp>().paused);
}

} // namespace
