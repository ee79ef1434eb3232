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
            std::uint8_t peek[12];
            if (::recv(peer_, peek, sizeof peek, MSG_DONTWAIT | MSG_PEEK) < 12) return out;
            auto frame = readFrame([&](std::size_t n) {
                Bytes bytes(n);
                const ssize_t got = ::recv(peer_, bytes.data(), n, MSG_WAITALL);
                bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
                return bytes;
            });
            if (!frame) return out;
            out.push_back(std::move(*frame));
        }
    }

    SampleSet folder;
    std::unique_ptr<GameGlobals> globals;
    std::optional<Session> session;

private:
    int peer_ = -1;
};

} // namespace brisvane::gameserver::testing
