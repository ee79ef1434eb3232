// Built only by the pairing tests: the right variant must compile, and each
// wrong one must not (a request id tied to the wrong message fails to build).

#include "gameserver/src/route.hpp"
#include "gameserver/src/session.hpp"
#include "protocol/activity_service.pb.hpp"
#include "protocol/login_service.pb.hpp"

using namespace brisvane;
using namespace brisvane::gameserver;

#if defined(PAIRING_RIGHT)
Status onPaused(Session& session, const proto::SetClientPausedCsReq&) {
    return session.send(proto::SetClientPausedScRsp{});
}
constexpr Route checked = route<onPaused>();
#elif defined(PAIRING_WRONG_ROUTE)
// An answer message has a command id but is no request: it cannot be routed.
Status onPaused(Session&, const proto::SetClientPausedScRsp&) {
    return {};
}
constexpr Route checked = route<onPaused>();
#elif defined(PAIRING_WRONG_SEND)
// A record without a command id of its own cannot be sent by type; it needs
// the explicit sendAs.
Status onPaused(Session& session, const proto::SetClientPausedCsReq&) {
    return session.send(proto::ActivityScheduleData{});
}
constexpr Route checked = route<onPaused>();
#endif
