#include "gameserver/src/services/chat.hpp"

#include "gameserver/src/commands/command.hpp"
#include "gameserver/src/net/session.hpp"
#include "protocol/friend_service.pb.hpp"

namespace brisvane::gameserver::services::chat {

namespace {

// The body is never decoded: a command line stands at offset 4 and is
// followed by 6 more bytes, so a body of at least 11 bytes with "/" at offset
// 4 carries the line of bytes 4 to n-7. Any other body holds no command.
Status onSendMsg(Session& session, std::span<const std::uint8_t> body) {
    constexpr std::size_t kLineStart = 4;
    constexpr std::size_t kTrailer = 6;
    if (body.size() >= 11 && body[kLineStart] == '/') {
        const std::string_view line(reinterpret_cast<const char*>(body.data()) + kLineStart,
                                    body.size() - kLineStart - kTrailer);
        if (auto r = commands::handleCommand(session, line); !r) return r;
        // A kicked session gets no closing answer.
        if (session.ending()) return {};
    }
    return session.send(proto::SendMsgScRsp{});
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        routeRawBody<proto::SendMsgCsReq, onSendMsg>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::chat
