#pragma once

#include "common/error.hpp"
#include "gameserver/src/net/route.hpp"

#include <array>
#include <memory>
#include <span>

namespace brisvane::gameserver {

struct Session;
struct Packet;

namespace handlers {

// Checks a set of service routes together with the empty answers: every
// handler's id is a request id (its name ends in "CsReq"; NotARequest) and no
// id stands twice (DuplicateRoute). The offending id is logged.
Status checkRoutes(std::span<const std::span<const Route>> services);

// Calls one handler on `packet`. Its error, or running out of memory anywhere
// in it (OutOfMemory), is logged with the command it served and returned.
Status runHandler(Status (*serve)(Session&, const Packet&), Session& session, const Packet& packet);

// One entry per 16-bit command id: the handler of a set of service routes,
// the empty answer, or nothing. The server is handed the table it dispatches
// with when it is made; the entries (about a megabyte) live on the heap, so
// the table moves without copying them. A moved-from table may only be
// destroyed or assigned to.
class HandlerTable {
public:
    // `services` should have passed checkRoutes; of an id routed twice, the
    // later route stands.
    explicit HandlerTable(std::span<const std::span<const Route>> services);

    // Routes one packet by its command id: to its service's handler, to an
    // empty answer under the paired response id, or to the "was ignored"
    // warning (success). A handler's error is logged with the command it
    // served and returned unchanged, so the session ends.
    Status handle(Session& session, const Packet& packet) const;

private:
    using Serve = Status (*)(Session&, const Packet&);
    struct Entries {
        std::array<Serve, 0x10000> serve{};
        std::array<Status (*)(Session&), 0x10000> empty_answer{};
    };
    std::unique_ptr<Entries> entries_;
};

} // namespace handlers
} // namespace brisvane::gameserver
