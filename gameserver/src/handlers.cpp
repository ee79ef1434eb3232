#include "gameserver/src/handlers.hpp"

#include "common/log.hpp"
#include "gameserver/src/handler_table.hpp"
#include "gameserver/src/packet.hpp"
#include "gameserver/src/session.hpp"

#include <string>

namespace brisvane::gameserver::handlers {

Status handle(Session& session, const Packet& packet) {
    using enum protocol::CmdID;
    switch (packet.cmd_id) {
#define BRISVANE_HANDLER_CASE(request, handler)                                                    \
    case request: {                                                                                \
        Arena arena;                                                                               \
        return handler(session, packet, arena);                                                    \
    }
        BRISVANE_HANDLERS(BRISVANE_HANDLER_CASE)
#undef BRISVANE_HANDLER_CASE
#define BRISVANE_EMPTY_CASE(request, response)                                                     \
    case request: return session.sendEmpty(response);
        BRISVANE_EMPTY_ANSWERS(BRISVANE_EMPTY_CASE)
#undef BRISVANE_EMPTY_CASE
    default: break;
    }
    std::string text = "packet ";
    protocol::appendCmdText(text, packet.cmd_id);
    text.append(" was ignored");
    log::Scoped{"handlers"}.warning(text);
    return {};
}

} // namespace brisvane::gameserver::handlers
