#pragma once

#include "common/error.hpp"
#include "gameserver/src/route.hpp"

#include <span>

namespace brisvane::gameserver {

struct Session;
struct Packet;

namespace handlers {

// Every service's routes, in the order of the list in handlers.cpp.
std::span<const std::span<const Route>> serviceRoutes();

// Checks a set of service routes together with the empty answers: every
// handler's id is a request id (its name ends in "CsReq"; NotARequest) and no
// id stands twice (DuplicateRoute). The offending id is logged.
Status checkRoutes(std::span<const std::span<const Route>> services);

// Calls one handler on `packet`. Its error, or running out of memory anywhere
// in it (OutOfMemory), is logged with the command it served and returned.
Status runHandler(Status (*serve)(Session&, const Packet&), Session& session, const Packet& packet);

// Routes one packet by its command id: to its service's handler, to an empty
// answer under the paired response id, or to the "was ignored" warning
// (success). A handler's error is logged with the command it served and
// returned unchanged, so the session ends.
Status handle(Session& session, const Packet& packet);

} // namespace handlers
} // namespace brisvane::gameserver
