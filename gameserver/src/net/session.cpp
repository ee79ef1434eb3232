#include "gameserver/src/net/session.hpp"

#include "common/log.hpp"
#include "gameserver/src/net/handlers.hpp"
#include "gameserver/src/state/globals.hpp"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <string>

namespace brisvane::gameserver {
namespace {

// "30 s", or "1500 ms" for a deadline of no whole number of seconds.
std::string describe(std::chrono::milliseconds deadline) {
    if (deadline.count() % 1000 == 0) return fmt::format("{} s", deadline.count() / 1000);
    return fmt::format("{} ms", deadline.count());
}

} // namespace

Session::Session(GameGlobals& globals_, network::Socket stream_, network::Address address_,
                 network::Deadlines deadlines)
    : globals(globals_), game_config_cache(globals_.global_game_config_cache), address(address_),
      stream(std::move(stream_)), deadlines_(deadlines), source_(stream.fd()), reader_(source_) {}

Status Session::writeFrame(std::span<const std::uint8_t> frame) {
    if (send_timed_out_) return fail(Error::ConnectionTimedOut);
    auto written = network::writeAll(stream.fd(), frame, network::Clock::now() + deadlines_.send);
    if (!written && written.error() == Error::ConnectionTimedOut) {
        // The client holds part of a frame and takes no more: what is still
        // queued for it is of no use.
        send_timed_out_ = true;
        network::resetOnClose(stream.fd());
    }
    return written;
}

Status Session::sendFrame(protocol::CmdID cmd_id, proto::Buffer& frame) {
    const std::size_t body_length = frame.size() - kFrameHeaderSize;
    // A body past the frame's limit has no valid frame (an echo of a huge
    // request can grow past it): nothing is sent, and the session ends.
    if (body_length > kMaxBodyLength) return fail(Error::BodyTooLarge);
    putFrameHeader(frame.data(), cmd_id, static_cast<std::uint32_t>(body_length));
    frame.resize(frame.size() + 4);
    putTail(frame.data() + kFrameHeaderSize + body_length);
    return writeFrame(frame);
}

void Session::logReadEnd(Error error, ReadStage stage) const {
    // The client closing its end is the ordinary way out; anything else (a
    // wrong magic, an oversized body, a socket error, a deadline) is named,
    // while the session still ends as after a close.
    if (error == Error::ConnectionClosed) return;
    log::Scoped scoped{"session"};
    if (error == Error::ConnectionTimedOut && stage == ReadStage::FirstFrame) {
        scoped.warning(fmt::format("no complete frame within {} of connecting; session ended",
                                   describe(deadlines_.first_frame)));
    } else if (error == Error::ConnectionTimedOut && stage == ReadStage::RestOfFrame) {
        scoped.warning(fmt::format("frame not complete within {} of its first bytes; session ended",
                                   describe(deadlines_.rest_of_frame)));
    } else {
        scoped.warning(fmt::format("frame rejected: error.{}", name(error)));
    }
}

Status Session::run(const handlers::HandlerTable& table) {
    // The first frame's time counts from the start, silence included: a
    // connection that never sends one would otherwise keep every other client
    // out for as long as it stays open.
    source_.setDeadline(network::Clock::now() + deadlines_.first_frame);
    for (ReadStage stage = ReadStage::FirstFrame;; stage = ReadStage::RestOfFrame) {
        if (stage != ReadStage::FirstFrame) {
            source_.setDeadline(std::nullopt);
            if (auto r = reader_.awaitData(); !r) {
                logReadEnd(r.error(), ReadStage::BetweenFrames);
                return {};
            }
            source_.setDeadline(network::Clock::now() + deadlines_.rest_of_frame);
        }
        auto packet = Packet::read(reader_);
        if (!packet) {
            logReadEnd(packet.error(), stage);
            return {};
        }
        // Handlers keep errors as values; what still escapes as an exception
        // ends this session, never the server.
        try {
            const Status handled = table.handle(*this, *packet);
            // A client that stopped reading ends like one that sent a bad
            // frame, whatever the handler made of the failed send: its stream
            // holds part of a frame, so nothing may follow.
            if (send_timed_out_) {
                log::Scoped{"session"}.warning(
                    fmt::format("answer not taken by the client within {}; session ended",
                                describe(deadlines_.send)));
                return {};
            }
            if (!handled) return handled;
            if (ending_) return {};
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        } catch (const std::exception&) {
            return fail(Error::Unexpected);
        }
    }
}

} // namespace brisvane::gameserver
