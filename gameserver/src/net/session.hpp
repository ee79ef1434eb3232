#pragma once

#include "common/error.hpp"
#include "gameserver/src/net/network.hpp"
#include "gameserver/src/net/packet.hpp"
#include "gameserver/src/state/player_state.hpp"
#include "protocol/src/cmd_id.hpp"
#include "protocol/src/message_cmd.hpp"
#include "protocol/src/wire.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brisvane::gameserver {

// The session holds references to these; whoever reads their members
// includes their headers (state/globals.hpp, data/game_config_cache.hpp).
struct GameGlobals;
namespace data {
class GameConfigCache;
}

namespace handlers {
class HandlerTable;
}

// The state of one client connection, alive from accept to disconnect.
struct Session {
    Session(GameGlobals& globals, network::Socket stream, network::Address address,
            network::Deadlines deadlines = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Absent until the login handler sets it; freed with the session.
    std::optional<PlayerState> player_state;
    // The server instance's shared game data; the same for every session.
    GameGlobals& globals;
    // The configuration cache of `globals`.
    data::GameConfigCache& game_config_cache;
    network::Address address;
    network::Socket stream;

    // Encodes `message` and writes it as one whole frame under the message's
    // own command id. Only answers and notifications go out: a request
    // message, or one without an id of its own, does not compile here. A
    // message without fields encodes to nothing, so its frame has an empty
    // body.
    template <proto::ServerMessage T> Status send(const T& message) {
        // The header's bytes are left unwritten here; sendFrame writes them.
        proto::Buffer frame(kFrameHeaderSize);
        encode(message, frame); // the message's own encoder, found with its type
        return sendFrame(proto::MessageCmd<T>::id, frame);
    }

    // Reads frames and hands each to `table` until no frame can be read
    // (success), a packet's handling fails (its error) or a handler asked to
    // end (success, once that packet is done). A deadline that passes (see
    // network::Deadlines) ends the session as a bad frame does: one warning
    // naming it, then success. Does not close the socket.
    Status run(const handlers::HandlerTable& table);

    // Ends the session once the packet in hand is handled: nothing more is read,
    // and the handler sends nothing after it asked (the kick).
    void endAfterPacket() noexcept { ending_ = true; }
    bool ending() const noexcept { return ending_; }
    // True once a send ran out of time (network::Deadlines::send): every later
    // send fails at once, and the session ends after the packet in hand.
    bool sendTimedOut() const noexcept { return send_timed_out_; }

private:
    // `frame` holds room for the header followed by the encoded body.
    Status sendFrame(protocol::CmdID cmd_id, proto::Buffer& frame);

    enum class ReadStage { FirstFrame, BetweenFrames, RestOfFrame };

    // Writes a whole frame within the send deadline.
    Status writeFrame(std::span<const std::uint8_t> frame);
    // Logs why reading stopped, when that is worth a line.
    void logReadEnd(Error error, ReadStage stage) const;

    network::Deadlines deadlines_;
    network::SocketSource source_;
    network::BufferedReader reader_;
    bool ending_ = false;
    // Set once a send ran out of time: the client's stream holds part of a
    // frame, so nothing more may follow it.
    bool send_timed_out_ = false;
};

} // namespace brisvane::gameserver
