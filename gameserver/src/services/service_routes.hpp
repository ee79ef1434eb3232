#pragma once

#include "common/error.hpp"
#include "gameserver/src/net/route.hpp"

#include <span>

namespace brisvane::gameserver {

struct Session;
struct Packet;

namespace services {

// Every service's routes, in the order of the list in service_routes.cpp.
std::span<const std::span<const Route>> serviceRoutes();

// The game server's dispatch: routes one packet through the handler table of
// serviceRoutes() and the empty answers (handlers::HandlerTable::handle),
// built on the first call.
Status handle(Session& session, const Packet& packet);

} // namespace services
} // namespace brisvane::gameserver
