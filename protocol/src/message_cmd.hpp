#pragma once

// Ties a message type to the command id it is sent under. The generator
// specialises MessageCmd for every message whose name, prefixed with "Cmd",
// names a command id; a message without one has no specialisation, so code
// that needs its id (Session::send, the request routes) does not compile.

#include "protocol/src/cmd_id.hpp"

#include <concepts>

namespace brisvane::proto {

// Specialisations hold `id` (the message's own command id) and `is_request`
// (whether the message is a request the client sends).
template <typename T> struct MessageCmd;

template <typename T>
concept HasCmdId = requires {
    { MessageCmd<T>::id } -> std::convertible_to<protocol::CmdID>;
};

template <typename T>
concept RequestMessage = HasCmdId<T> && MessageCmd<T>::is_request;

// A message the server sends under its own id: an answer or a notification.
template <typename T>
concept ServerMessage = HasCmdId<T> && !MessageCmd<T>::is_request;

} // namespace brisvane::proto
