#pragma once

#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/sample_set.hpp"

#include <gtest/gtest.h>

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
        session.emplace(*globals, network::Socket(pair_.session_end), network::Address{});
    }
    ~DirectSession() { session.reset(); }

    // Loads (or creates) the saved player as the login does.
    void login() {
        auto state = loadOrCreate(*globals);
        ASSERT_TRUE(state) << name(state.error());
        session->player_state = std::move(*state);
    }

    // Every frame sent so far.
    std::vector<Frame> frames() {
        std::vector<Frame> out;
        while (auto frame = pair_.nextFrame())
            out.push_back(std::move(*frame));
        return out;
    }

    SampleSet folder;
    std::unique_ptr<GameGlobals> globals;
    std::optional<Session> session;

private:
    SessionPair pair_;
};

} // namespace brisvane::gameserver::testing
