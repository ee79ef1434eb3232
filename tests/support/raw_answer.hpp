#pragma once

#include "protocol/src/message_cmd.hpp"
#include "protocol/src/wire.hpp"

#include <cstdint>
#include <vector>

namespace brisvane::gameserver::testing {

// An answer of the tests' own under `id`, whose encoding is `body` as given:
// it lets a test send any bytes (a huge body, one past the frame's limit)
// under any id through Session::send, the session's only way out.
template <std::uint16_t id> struct RawAnswer { std::vector<std::uint8_t> body; };

template <std::uint16_t id> void encode(const RawAnswer<id>& answer, proto::Buffer& out) {
    out.insert(out.end(), answer.body.begin(), answer.body.end());
}

} // namespace brisvane::gameserver::testing

template <std::uint16_t n>
struct brisvane::proto::MessageCmd<brisvane::gameserver::testing::RawAnswer<n>> {
    static constexpr protocol::CmdID id{n};
    static constexpr bool is_request = false;
};
