#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The current lineup, replacing it and choosing its leader.
namespace brisvane::gameserver::services::lineup {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::lineup
