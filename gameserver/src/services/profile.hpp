#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The phone, the player board, the detail card and the player settings. No
// profile state is kept: queries give fixed answers, set and select requests
// are echoed.
namespace brisvane::gameserver::services::profile {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::profile
