#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// Battle starts (cocoons, farm elements, the battle college, skills cast at
// monsters), the battle result, the battle in progress and the client's
// resource version.
namespace brisvane::gameserver::services::battle {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::battle
