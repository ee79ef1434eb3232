#pragma once

#include "protocol/login_service.pb.hpp"
#include "tests/support/game_client.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace brisvane::gameserver::testing {

// Logs in and returns the login answer (over a GameClient or a DirectClient).
template <typename Client>
proto::PlayerLoginScRsp login(Client& client, std::uint64_t login_random = 0) {
    proto::PlayerLoginCsReq request;
    request.login_random = login_random;
    EXPECT_TRUE(client.send(request));
    return client.template receive<proto::PlayerLoginScRsp>();
}

// One round trip that changes nothing (a heartbeat): whatever a handler does
// after its last answer, a save for one, is done when this returns.
template <typename Client> void settle(Client& client) {
    proto::PlayerHeartBeatCsReq beat;
    EXPECT_TRUE(client.send(beat));
    client.template receive<proto::PlayerHeartBeatScRsp>();
}

// A pause notice, answered at once: the session is still served, and nothing
// else came before its answer.
template <typename Client> void expectServed(Client& client) {
    proto::SetClientPausedCsReq pause;
    pause.paused = true;
    ASSERT_TRUE(client.send(pause));
    auto frame = client.receiveFrame();
    ASSERT_TRUE(frame) << "the session is no longer served";
    EXPECT_EQ(frame->cmd_id, protocol::CmdID::CmdSetClientPausedScRsp);
}

} // namespace brisvane::gameserver::testing
