#pragma once

#include "common/error.hpp"
#include "gameserver/src/net/handlers.hpp"
#include "gameserver/src/net/network.hpp"
#include "gameserver/src/net/session.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace brisvane::gameserver {

struct Options {
    // A constructor rather than an aggregate: callers that give only the
    // first settings keep the defaults of the rest without a warning about
    // missing initializers.
    Options(std::string bind_address_ = "127.0.0.1", std::uint16_t port_ = 23301,
            std::filesystem::path workdir_ = ".", network::Deadlines deadlines_ = {})
        : bind_address(std::move(bind_address_)), port(port_), workdir(std::move(workdir_)),
          deadlines(deadlines_) {}

    std::string bind_address;
    std::uint16_t port;
    std::filesystem::path workdir;
    // How long one connection may hold the server; the defaults are those of
    // the program (see network::Deadlines).
    network::Deadlines deadlines;
};

// The listener and its sessions: one client at a time, on the thread that
// runs serve(); further clients wait in the listen backlog.
class GameServer {
public:
    // Opens the listening socket (port 0 picks a free one) and logs where it
    // listens. Each packet of a session goes to `table`, which the server
    // keeps. `globals` must outlive the server.
    static Result<std::unique_ptr<GameServer>> listen(const Options& options, GameGlobals& globals,
                                                      handlers::HandlerTable table);
    ~GameServer();

    const network::Address& address() const noexcept { return listener_.address(); }
    std::uint16_t port() const noexcept { return listener_.address().port; }

    // Accepts and serves clients one after another until stop().
    Status serve();
    // Runs serve() on a thread of its own.
    void start();
    // Ends serve(): wakes the accept and cuts the session being served; waits
    // for the thread of start().
    void stop();

private:
    GameServer(network::Listener listener, GameGlobals& globals, handlers::HandlerTable table,
               network::Deadlines deadlines);
    void runSession(network::Accepted accepted);

    network::Listener listener_;
    GameGlobals& globals_;
    const handlers::HandlerTable table_;
    network::Deadlines deadlines_;
    std::atomic<bool> stopping_{false};
    std::mutex active_mutex_;
    int active_fd_ = -1; // the socket being served, so that stop() can cut it
    std::thread thread_;
};

} // namespace brisvane::gameserver
