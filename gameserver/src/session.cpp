#include "gameserver/src/session.hpp"

#include "common/log.hpp"

#include <fmt/format.h>

#include <exception>

namespace brisvane::gameserver {

Session::Session(GameGlobals& globals_, network::Socket stream_, network::Address address_)
    : globals(globals_), game_config_cache(globals_.global_game_config_cache), address(address_),
      stream(std::move(stream_)), source_(stream.fd()), reader_(source_) {}

Status Session::sendFrame(protocol::CmdID cmd_id, std::vector<std::uint8_t>& frame) {
    const std::size_t body_length = frame.size() - frame_header_size;
    // A body past the frame's limit has no valid frame (an echo of a huge
    // request can grow past it): nothing is sent, and the session ends.
    if (body_length > max_body_length) return fail(Error::BodyTooLarge);
    putFrameHeader(frame.data(), cmd_id, static_cast<std::uint32_t>(body_length));
    frame.resize(frame.size() + 4);
    putTail(frame.data() + frame_header_size + body_length);
    return network::writeAll(stream.fd(), frame);
}

Status Session::run(DispatchFn dispatch) {
    for (;;) {
        auto packet = Packet::read(reader_);
        if (!packet) {
            // The client closing its end is the ordinary way out; anything
            // else (a wrong magic, an oversized body, a socket error) is named,
            // while the session still ends as after a close.
            if (packet.error() != Error::ConnectionClosed)
                log::Scoped{"session"}.warning(
                    fmt::format("frame rejected: error.{}", name(packet.error())));
            return {};
        }
        // Handlers keep errors as values; what still escapes as an exception
        // ends this session, never the server.
        try {
            if (auto r = dispatch(*this, *packet); !r) return r;
            if (ending_) return {};
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        } catch (const std::exception&) {
            return fail(Error::Unexpected);
        }
    }
}

} // namespace brisvane::gameserver
