#pragma once

#include "common/error.hpp"

#include <memory_resource>

namespace brisvane::gameserver {

struct Session;
struct Packet;

namespace handlers {

// Memory for what a handler needs only while it serves one packet: allocate
// from it freely (std::pmr containers) and never free; all of it goes back in
// one pass when the handler returns, whatever it returned.
using Arena = std::pmr::monotonic_buffer_resource;

// A request handler: reads the packet, may change the session, sends its
// answers through the session. An error ends the session.
using Handler = Status (*)(Session& session, const Packet& packet, Arena& arena);

// Routes one packet by its command id: to its handler, to an empty answer
// under the paired response id, or to the "was ignored" warning (success).
// Returns the handler's or the empty answer's error unchanged.
Status handle(Session& session, const Packet& packet);

} // namespace handlers
} // namespace brisvane::gameserver
