#pragma once

// The bag: materials, light cones and relics as the bag answer shows them.

#include "common/error.hpp"
#include "protocol/item_service.pb.hpp"

#include <optional>

namespace brisvane::gameserver {
struct GameGlobals;
struct PlayerState;
struct Session;
} // namespace brisvane::gameserver

namespace brisvane::gameserver::manager {

// The bag of `state` (without one: 100 of every new-player default item) and
// of the configured battle avatars: per avatar its light cone, then its relics,
// each with the next unique id (the counter is not reset first).
proto::GetBagScRsp buildBag(GameGlobals& globals, const PlayerState* state);

// Sends the session's bag as one bag answer; changes nothing but the unique-id
// counter. Returns the send's error.
Status syncBag(Session& session);

} // namespace brisvane::gameserver::manager
