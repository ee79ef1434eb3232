#pragma once

#include "protocol/src/cmd_id.hpp"
#include "protocol/src/message_cmd.hpp"
#include "protocol/src/wire.hpp"
#include "tests/support/frame_source.hpp"
#include "tests/support/raw_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace brisvane::gameserver::testing {

struct Frame {
    protocol::CmdID cmd_id{};
    Bytes body;
};

// Reads one frame through `receive(n)`, which gives the next n bytes or fewer
// when the stream ends: the 12-byte header (command id, head and body
// lengths), then head, body and tail. None when the stream ends early.
template <typename Receive> std::optional<Frame> readFrame(Receive&& receive) {
    Bytes header = receive(std::size_t{12});
    if (header.size() != 12) return std::nullopt;
    const std::uint32_t head_length = (header[6] << 8) | header[7];
    const std::uint32_t body_length =
        (std::uint32_t{header[8]} << 24) | (header[9] << 16) | (header[10] << 8) | header[11];
    const std::size_t rest_length = std::size_t{head_length} + body_length + 4;
    Bytes rest = receive(rest_length);
    if (rest.size() != rest_length) return std::nullopt;
    Frame frame;
    frame.cmd_id = protocol::CmdID{static_cast<std::uint16_t>((header[4] << 8) | header[5])};
    frame.body.assign(rest.begin() + head_length, rest.end() - 4);
    return frame;
}

// `frame` decoded as message T, which must have come under `id`. A missing
// frame, another id or a body that does not decode fails the test and gives
// an empty message, so the test can go on to its next check.
template <typename T> T frameAs(std::optional<Frame> frame, protocol::CmdID id) {
    if (!frame) {
        ADD_FAILURE() << "no frame came; expected " << protocol::cmdText(id);
        return T{};
    }
    if (frame->cmd_id != id) {
        ADD_FAILURE() << "got " << protocol::cmdText(frame->cmd_id) << ", expected "
                      << protocol::cmdText(id);
        return T{};
    }
    auto message = proto::decode<T>(frame->body);
    if (!message) {
        ADD_FAILURE() << protocol::cmdText(id) << " does not decode: " << name(message.error());
        return T{};
    }
    return std::move(*message);
}

// `frame` must be `id` with an empty body.
inline void expectEmptyFrame(const std::optional<Frame>& frame, protocol::CmdID id) {
    ASSERT_TRUE(frame) << "no frame came; expected " << protocol::cmdText(id);
    EXPECT_EQ(frame->cmd_id, id) << protocol::cmdText(frame->cmd_id);
    EXPECT_TRUE(frame->body.empty());
}

// The typed half of a test client, over the two calls a transport gives:
// `sendRaw(id, body)` and `receiveFrame()`. Requests go out under their own
// command id, and every receive checks the id of the frame that comes back
// before decoding it. A failed check is a test failure; the call then returns
// an empty message so the test can go on to its next check.
template <typename Transport> class TypedClient {
public:
    template <proto::HasCmdId T> bool send(const T& message) {
        return sendAs(proto::MessageCmd<T>::id, message);
    }
    template <typename T> bool sendAs(protocol::CmdID id, const T& message) {
        Bytes body;
        encode(message, body);
        return transport().sendRaw(id, body);
    }

    // The next frame as message T under T's own command id.
    template <proto::HasCmdId T> T receive() { return receiveAs<T>(proto::MessageCmd<T>::id); }

    // The next frame as message T under `id`.
    template <typename T> T receiveAs(protocol::CmdID id) {
        return frameAs<T>(transport().receiveFrame(), id);
    }

    // The next frame must be `id` with an empty body.
    void expectEmpty(protocol::CmdID id) { expectEmptyFrame(transport().receiveFrame(), id); }

    // The next frame must be `id`; its body undecoded, for answers that are
    // compared byte for byte. No frame fails the test and gives no bytes.
    Bytes receiveBody(protocol::CmdID id) {
        auto frame = transport().receiveFrame();
        if (!frame) {
            ADD_FAILURE() << "no frame came; expected " << protocol::cmdText(id);
            return {};
        }
        EXPECT_EQ(frame->cmd_id, id) << protocol::cmdText(frame->cmd_id);
        return std::move(frame->body);
    }

private:
    Transport& transport() { return static_cast<Transport&>(*this); }
};

// A client of the game server over a real connection.
class GameClient : public TypedClient<GameClient> {
public:
    explicit GameClient(std::uint16_t port) : raw_(port) {}

    bool connected() const { return raw_.connected(); }
    RawClient& raw() { return raw_; }

    bool sendRaw(protocol::CmdID id, std::span<const std::uint8_t> body = {}) {
        return raw_.send(clientFrame(std::to_underlying(id), Bytes(body.begin(), body.end())));
    }

    // The next frame, or none when the connection ends or nothing comes in time.
    std::optional<Frame> receiveFrame(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return readFrame([&](std::size_t n) { return raw_.receive(n, limit); });
    }

    // Nothing more arrives within `limit`.
    bool quiet(std::chrono::milliseconds limit = std::chrono::milliseconds(200)) {
        return raw_.receive(1, limit).empty();
    }

private:
    RawClient raw_;
};

} // namespace brisvane::gameserver::testing
