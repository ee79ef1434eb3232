/*
 * Accepts TCP clients and serves them one at a time on the thread that runs serve(), which start()
 * may launch. listen() opens the socket and builds the server. runSession() wraps each connection
 * in a Session and records its descriptor in active_fd_ under active_mutex_. It then runs the
 * session against the handler table, and clears the descriptor and closes the stream under the
 * same lock. stop() sets stopping_ and shuts both the listener and the recorded socket, so a
 * blocked accept or read returns, then joins the thread; the destructor calls it.
 */
#include "gameserver/src/net/game_server.hpp"

#include "common/log.hpp"

#include <sys/socket.h>

#include <chrono>
#include <new>

namespace brisvane::gameserver {
namespace {

// A failing accept (out of descriptors, for one) usually fails again at once;
// the pause keeps the thread from spinning until it clears.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);

} // namespace

Result<std::unique_ptr<GameServer>> GameServer::listen(const Options& options, GameGlobals& globals,
                                                       handlers::HandlerTable table) {
    auto listener = network::Listener::open(options.bind_address, options.port);
    if (!listener) return fail(listener.error());
    log::info("server is listening at " + listener->address().toString());
    return std::unique_ptr<GameServer>(
        new GameServer(std::move(*listener), globals, std::move(table), options.deadlines));
}

GameServer::GameServer(network::Listener listener, GameGlobals& globals,
                       handlers::HandlerTable table, network::Deadlines deadlines)
    : listener_(std::move(listener)), globals_(globals), table_(std::move(table)),
      deadlines_(deadlines) {}

GameServer::~GameServer() {
    stop();
}

Status GameServer::serve() {
    while (!stopping_.load()) {
        auto accepted = listener_.accept();
        if (!accepted) {
            // An accept that failed because stop() shut the listener ends the loop here instead of
            // pausing and retrying.
            if (stopping_.load()) break;
            std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        runSession(std::move(*accepted));
    }
    return {};
}

void GameServer::runSession(network::Accepted accepted) {
    const std::string peer = accepted.address.toString();
    log::info("new connection from " + peer);
    try {
        Session session(globals_, std::move(accepted.socket), accepted.address, deadlines_);
        {
            std::lock_guard lock(active_mutex_);
            // If stop() ran before the descriptor was recorded, it found active_fd_ at -1; the
            // socket is cut here so the session ends at once rather than waiting on the client.
            if (stopping_.load()) ::shutdown(session.stream.fd(), SHUT_RDWR);
            active_fd_ = session.stream.fd();
        }
        const Status result = session.run(table_);
        {
            std::lock_guard lock(active_mutex_);
            // Clearing and closing under one lock keeps stop() from shutting a descriptor number
            // that is already closed and possibly reused.
            active_fd_ = -1;
            session.stream.close();
        }
        // The line comes after the socket is closed and before the player
        // state goes with the session.
        if (result) {
            log::info("[GameServer] client from " + peer +
                      " disconnected - server closing session");
        } else {
            log::error("[GameServer] session disconnected with an error: error." +
                       std::string(name(result.error())));
        }
    } catch (const std::bad_alloc&) {
        // The session could not be set up; the connection closed with it.
        {
            std::lock_guard lock(active_mutex_);
            // Cleared in case the throw came after active_fd_ was set, so stop() never shuts a
            // stale descriptor.
            active_fd_ = -1;
        }
        log::error("session error: error.OutOfMemory");
    }
}

void GameServer::start() {
    // serve()'s Status can be dropped: its loop exits only into a success return.
    thread_ = std::thread([this] { (void)serve(); });
}

void GameServer::stop() {
    // Set before anything is woken, so serve() and runSession() see it when their accept fails or
    // a new session starts.
    stopping_.store(true);
    listener_.shutdown();
    {
        std::lock_guard lock(active_mutex_);
        if (active_fd_ >= 0) ::shutdown(active_fd_, SHUT_RDWR);
    }
    // A second stop(), as from the destructor after an explicit one, finds the thread already
    // joined.
    if (thread_.joinable()) thread_.join();
}

} // namespace brisvane::gameserver
