/*
 * Builds and checks the command dispatch. checkRoutes() validates service routes against the empty
 * answers, and HandlerTable fills two 65536-entry arrays indexed by command id. handle() tries a
 * routed handler first, then an empty answer, then logs the packet as ignored. runHandler() turns
 * allocation failure into OutOfMemory and logs failures unless the session reported a send
 * timeout.
 */
#include "gameserver/src/net/handlers.hpp"

#include "common/log.hpp"
#include "gameserver/src/net/empty_answers.hpp"
#include "gameserver/src/net/packet.hpp"
#include "gameserver/src/net/session.hpp"

#include <array>
#include <new>
#include <string>
#include <utility>

namespace brisvane::gameserver::handlers {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void warnRoute(protocol::CmdID id, std::string_view problem) {
    log::Scoped{"handlers"}.warning(fmt::format("{} {}", id, problem));
}

} // namespace

Status checkRoutes(std::span<const std::span<const Route>> services) {
    // One flag per 16-bit command id; empty-answer ids are marked first, so a route repeating one
    // fails as DuplicateRoute.
    std::array<bool, 0x10000> taken{};
    for (const auto& e : kEmptyAnswers)
        taken[std::to_underlying(e.request)] = true;
    for (const auto& service : services) {
        for (const auto& r : service) {
            const auto name = protocol::cmdName(r.request);
            // An id without a known name fails with NotARequest just like one whose name ends
            // otherwise; checking stops at the first offending route.
            if (!name || !endsWith(*name, "CsReq")) {
                warnRoute(r.request, "is routed but is no request");
                return fail(Error::NotARequest);
            }
            auto& slot = taken[std::to_underlying(r.request)];
            if (slot) {
                warnRoute(r.request, "is routed twice");
                return fail(Error::DuplicateRoute);
            }
            slot = true;
        }
    }
    return {};
}

Status runHandler(Status (*serve)(Session&, const Packet&), Session& session,
                  const Packet& packet) {
    // Running out of memory anywhere in a handler is one more error of that
    // packet, logged and returned like the handler's own.
    Status result;
    try {
        result = serve(session, packet);
    } catch (const std::bad_alloc&) {
        result = fail(Error::OutOfMemory);
    }
    // A client that stopped taking answers is named once, by the session.
    if (!result && !session.sendTimedOut())
        log::Scoped{"handlers"}.warning(
            fmt::format("packet {} failed: error.{}", packet.cmd_id, name(result.error())));
    return result;
}

HandlerTable::HandlerTable(std::span<const std::span<const Route>> services)
    : entries_(std::make_unique<Entries>()) {
    for (const auto& service : services)
        for (const auto& r : service)
            entries_->serve[std::to_underlying(r.request)] = r.serve;
    for (const auto& e : kEmptyAnswers)
        entries_->empty_answer[std::to_underlying(e.request)] = e.answer;
}

Status HandlerTable::handle(Session& session, const Packet& packet) const {
    const auto id = std::to_underlying(packet.cmd_id);
    // A routed handler wins over an empty answer for the same id; empty answers bypass runHandler,
    // so their errors go unlogged here and a bad_alloc propagates.
    if (Serve serve = entries_->serve[id]) return runHandler(serve, session, packet);
    if (auto answer = entries_->empty_answer[id]) return answer(session);
    log::Scoped{"handlers"}.warning(fmt::format("packet {} was ignored", packet.cmd_id));
    // Unknown ids return success, so the session keeps running.
    return {};
}

} // namespace brisvane::gameserver::handlers
