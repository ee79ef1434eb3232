#pragma once

#include "gameserver/src/globals.hpp"
#include "gameserver/src/session.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/sample_set.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brisvane::gameserver::testing {

// A session over one end of a socket pair, on the caller's thread, over a
// fresh copy of the sample data: for calling handlers and commands directly
// and reading what they sent from the other end.
class DirectSession {
public:
    // `prepare` may change the data files before the server data is built.
    explicit DirectSession(const std::function<void(SampleSet&)>& prepare = {}) {
        if (prepare) prepare(folder);
        auto made = initGameGlobals(folder.path());
        EXPECT_TRUE(made) << name(made.error());
        if (made) globals = std::move(*made);
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer_ = fds[1];
        session.emplace(*globals, network::Socket(fds[0]), network::Address{});
    }
    ~DirectSession() {
        session.reset();
        ::close(peer_);
    }

    // Loads (or creates) the saved player as the login does.
    void login() {
        auto state = loadOrCreate(*globals);
        ASSERT_TRUE(state) << name(state.error());
        session->player_state = std::move(*state);
    }

    // Every frame sent so far.
    std::vector<Frame> frames() {
        std::vector<Frame> out;
        for (;;) {
            std::uint8_t header[12];
            if (::recv(peer_, header, sizeof header, MSG_DONTWAIT | MSG_PEEK) < 12) return out;
            ::recv(peer_, header, sizeof header, MSG_WAITALL);
            const std::uint32_t head = (header[6] << 8) | header[7];
            const std::uint32_t body = (std::uint32_t{header[8]} << 24) | (header[9] << 16) |
                                       (header[10] << 8) | header[11];
            Bytes rest(head + body + 4);
            ::recv(peer_, rest.data(), rest.size(), MSG_WAITALL);
            Frame f;
            f.cmd_id = protocol::CmdID{static_cast<std::uint16_t>((header[4] << 8) | header[5])};
            f.body.assign(rest.begin() + head, rest.end() - 4);
            out.push_back(std::move(f));
        }
    }

    SampleSet folder;
    std::unique_ptr<GameGlobals> globals;
    std::optional<Session> session;

private:
    int peer_ = -1;
};

} // namespace brisvane::gameserver::testing
