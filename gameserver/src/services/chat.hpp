#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The chat message, which carries the GM commands.
namespace brisvane::gameserver::services::chat {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::chat
