#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

namespace brisvane::gameserver::services {

// Every service's routes, in the order of the list in service_routes.cpp: what
// the game server's handler table is built from where the server is started.
std::span<const std::span<const Route>> serviceRoutes();

} // namespace brisvane::gameserver::services
