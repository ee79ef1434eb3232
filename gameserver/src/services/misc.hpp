#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The heartbeat.
namespace brisvane::gameserver::services::misc {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::misc
