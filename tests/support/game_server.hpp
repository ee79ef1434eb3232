#pragma once

#include "gameserver/src/net/game_server.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "gameserver/src/state/globals.hpp"
#include "tests/support/sample_set.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace brisvane::gameserver::testing {

// A game server on a free loopback port over a fresh copy of the sample data,
// serving on its own thread until destroyed. `restart()` starts a new server
// instance (new process-wide state) over the same folder, as a restart of the
// program would. `deadlines` are the program's own unless a test needs them short.
class GameServerFixture {
public:
    explicit GameServerFixture(network::Deadlines deadlines = {}) : deadlines_(deadlines) {
        start();
    }
    ~GameServerFixture() { stop(); }

    void start() {
        auto globals = initGameGlobals(folder.path());
        ASSERT_TRUE(globals) << name(globals.error());
        globals_ = std::move(*globals);
        auto server =
            GameServer::listen(Options{"127.0.0.1", 0, folder.path(), deadlines_}, *globals_,
                               handlers::HandlerTable(services::serviceRoutes()));
        ASSERT_TRUE(server) << name(server.error());
        server_ = std::move(*server);
        server_->start();
    }
    void stop() {
        if (server_) server_->stop();
        server_.reset();
        globals_.reset();
    }
    void restart() {
        stop();
        start();
    }

    std::uint16_t port() const { return server_->port(); }
    GameGlobals& globals() { return *globals_; }

    SampleSet folder;

private:
    network::Deadlines deadlines_;
    std::unique_ptr<GameGlobals> globals_;
    std::unique_ptr<GameServer> server_;
};

} // namespace brisvane::gameserver::testing
