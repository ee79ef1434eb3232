#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// Activity schedules from the activity table, and the server-preferences
// update (acknowledged, not stored).
namespace brisvane::gameserver::services::activity {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::activity
