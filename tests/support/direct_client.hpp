#pragma once

#include "gameserver/src/net/handlers.hpp"
#include "gameserver/src/net/packet.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/src/message_cmd.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/sample_set.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace brisvane::gameserver::testing {

// A session's socket pair: the session writes to `session_end`, the test reads
// from `peer`. The session's buffer is made as large as the system lets it be,
// so a handler called on the test's thread writes its whole answer without a
// reader on the other end; the session's end does not block, so an answer
// that still does not fit fails its handler (and so the test) instead of
// hanging it.
struct SessionPair {
    SessionPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            ADD_FAILURE() << "no socket pair";
            return;
        }
        session_end = fds[0];
        peer = fds[1];
        constexpr int wanted = 64 << 20;
        if (::setsockopt(session_end, SOL_SOCKET, SO_SNDBUFFORCE, &wanted, sizeof wanted) != 0)
            ::setsockopt(session_end, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted);
        ::fcntl(session_end, F_SETFL, ::fcntl(session_end, F_GETFL) | O_NONBLOCK);
    }
    SessionPair(const SessionPair&) = delete;
    SessionPair& operator=(const SessionPair&) = delete;
    ~SessionPair() {
        if (peer >= 0) ::close(peer);
    }

    // The next n bytes already written, or fewer when no more are there: the
    // session writes on the caller's thread, so what is not there now never
    // comes.
    Bytes take(std::size_t n) const {
        Bytes bytes(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(peer, bytes.data() + got, n - got, MSG_DONTWAIT);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        bytes.resize(got);
        return bytes;
    }

    // The next frame already written, if a whole one is there.
    std::optional<Frame> nextFrame() const {
        return readFrame([&](std::size_t n) { return take(n); });
    }

    // No byte waits to be read.
    bool drained() const {
        std::uint8_t byte;
        return ::recv(peer, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
    }

    int session_end = -1; // owned by the session built over it
    int peer = -1;
};

// The server's data and handler table without the server: a fresh copy of the
// sample data, the game data built from it and the table of every service's
// routes. `restart()` builds the data anew from the folder (after a test
// changed its files), as the program does when it starts; sessions built over
// the old data must be gone by then.
class DirectServer {
public:
    DirectServer() { start(); }

    void start() {
        auto made = initGameGlobals(folder.path());
        ASSERT_TRUE(made) << name(made.error());
        globals_ = std::move(*made);
    }
    void stop() { globals_.reset(); }
    void restart() {
        stop();
        start();
    }

    GameGlobals& globals() { return *globals_; }
    const handlers::HandlerTable& table() const { return table_; }

    SampleSet folder;

private:
    std::unique_ptr<GameGlobals> globals_;
    handlers::HandlerTable table_{services::serviceRoutes()};
};

// A client with GameClient's typed interface whose session lives in the test:
// each request goes through the server's handler table on the test's thread,
// as the session loop hands it over, and what the handler sent is read back
// from the socket pair. Once a packet's handling fails, a handler throws or
// asks to end, the session has ended: nothing more is handled, as the
// session loop would read nothing more.
class DirectClient : public TypedClient<DirectClient> {
public:
    explicit DirectClient(DirectServer& server)
        : table_(server.table()),
          session_(server.globals(), network::Socket(pair_.session_end), network::Address{}) {}

    Session& session() { return session_; }

    // False once the session has ended, as a write to a closed connection
    // may be.
    bool sendRaw(protocol::CmdID id, std::span<const std::uint8_t> body = {}) {
        if (ended_) return false;
        Packet packet;
        packet.cmd_id = id;
        packet.body.assign(body.begin(), body.end());
        try {
            result_ = table_.handle(session_, packet);
        } catch (const std::bad_alloc&) {
            result_ = fail(Error::OutOfMemory);
        } catch (const std::exception&) {
            result_ = fail(Error::Unexpected);
        }
        ended_ = !result_ || session_.ending();
        return true;
    }

    // The next frame the session sent, or none. `limit` is there for
    // GameClient's callers: nothing more comes later.
    std::optional<Frame> receiveFrame(std::chrono::milliseconds /*limit*/ = {}) {
        return pair_.nextFrame();
    }

    // Nothing more was sent.
    bool quiet(std::chrono::milliseconds /*limit*/ = {}) { return pair_.drained(); }

    // The session has ended: the last request's handling failed (its error is
    // `result()`), threw, or its handler asked to end.
    bool ended() const { return ended_; }
    const Status& result() const { return result_; }

private:
    const handlers::HandlerTable& table_;
    SessionPair pair_;
    Session session_;
    Status result_;
    bool ended_ = false;
};

} // namespace brisvane::gameserver::testing
