#include "gameserver/src/services/login.hpp"

#include "gameserver/src/session.hpp"
#include "protocol/login_service.pb.hpp"

namespace brisvane::gameserver::services::login {

namespace {

// The request is never read; the answer carries 1 in field 3 and nothing else.
Status onPlayerGetToken(Session& session) {
    proto::PlayerGetTokenScRsp answer;
    answer.unnamed_3 = 1;
    return session.send(answer);
}

Status onSetClientPaused(Session& session, const proto::SetClientPausedCsReq& request) {
    proto::SetClientPausedScRsp answer;
    answer.paused = request.paused;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        routeWithoutBody<protocol::CmdID::CmdPlayerGetTokenCsReq, onPlayerGetToken>(),
        route<onSetClientPaused>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::login
