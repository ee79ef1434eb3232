/*
 * Tests the fixed answers of two login handlers: the token request gets one body whatever it
 * sends, and the pause request echoes its flag.
 */
#include "protocol/login_service.pb.hpp"
#include "tests/support/direct_client.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// The token answer is the same two bytes whatever the request holds.
TEST(LoginTest, TokenAnswerIsAlwaysFieldThreeSetToOne) {
    DirectServer server;
    DirectClient client(server);
    // Each body goes over the same session in turn, so an identical answer for all three also
    // shows that nothing carries over between requests.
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
    DirectServer server;
    DirectClient client(server);
    for (bool paused : {true, false, true}) {
        proto::SetClientPausedCsReq request;
        request.paused = paused;
        ASSERT_TRUE(client.send(request));
        auto frame = client.receiveFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->cmd_id, CmdID::CmdSetClientPausedScRsp);
        // A false flag gives an empty body, while true comes back as a set field; the sequence
        // true, false, true shows that the answer follows each request and not earlier state.
        EXPECT_EQ(frame->body, (paused ? Bytes{0x38, 0x01} : Bytes{}));
    }
}

} // namespace
