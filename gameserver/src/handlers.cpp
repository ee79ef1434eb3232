#include "gameserver/src/handlers.hpp"

#include "common/log.hpp"
#include "gameserver/src/empty_answers.hpp"
#include "gameserver/src/packet.hpp"
#include "gameserver/src/services/activity.hpp"
#include "gameserver/src/services/avatar.hpp"
#include "gameserver/src/services/battle.hpp"
#include "gameserver/src/services/challenge.hpp"
#include "gameserver/src/services/chat.hpp"
#include "gameserver/src/services/friend.hpp"
#include "gameserver/src/services/gacha.hpp"
#include "gameserver/src/services/item.hpp"
#include "gameserver/src/services/lineup.hpp"
#include "gameserver/src/services/login.hpp"
#include "gameserver/src/services/mail.hpp"
#include "gameserver/src/services/misc.hpp"
#include "gameserver/src/services/mission.hpp"
#include "gameserver/src/services/pet.hpp"
#include "gameserver/src/services/profile.hpp"
#include "gameserver/src/services/scene.hpp"
#include "gameserver/src/session.hpp"

#include <array>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace brisvane::gameserver::handlers {

namespace {

// Every service that serves requests: one line each.
// clang-format off
const std::span<const Route> kServiceRoutes[] = {
    services::login::routes(),    // token to login finish, archives, pause
    services::chat::routes(),     // the chat message and its commands
    services::misc::routes(),     // heartbeat
    services::avatar::routes(),   // roster, paths, skins, basic info
    services::lineup::routes(),   // current lineup, replace, leader
    services::item::routes(),     // bag, item use
    services::gacha::routes(),    // banners, draws, goods, exchange
    services::profile::routes(),  // phone, board, detail card, settings
    services::mail::routes(),     // the built-in mail
    services::pet::routes(),      // pets
    services::activity::routes(), // activities, server preferences
    services::mission::routes(),  // missions and tutorials
    services::friends::routes(),  // friend list, chat history
    services::scene::routes(),    // scenes, movement, props, chests
    services::battle::routes(),   // battle starts, results, cast skills
    services::challenge::routes(),// challenges and peaks
};
// clang-format on

using Serve = Status (*)(Session&, const Packet&);

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void warnRoute(protocol::CmdID id, std::string_view problem) {
    log::Scoped{"handlers"}.warning(fmt::format("{} {}", id, problem));
}

// One entry per 16-bit id: the handler, or null. Built once from the checked
// routes.
struct Table {
    std::array<Serve, 0x10000> serve{};
    std::array<Status (*)(Session&), 0x10000> empty_answer{};
};

const Table& table() {
    static const std::unique_ptr<Table> built = [] {
        auto t = std::make_unique<Table>();
        for (const auto& service : serviceRoutes())
            for (const auto& r : service)
                t->serve[std::to_underlying(r.request)] = r.serve;
        for (const auto& e : kEmptyAnswers)
            t->empty_answer[std::to_underlying(e.request)] = e.answer;
        return t;
    }();
    return *built;
}

} // namespace

std::span<const std::span<const Route>> serviceRoutes() {
    return kServiceRoutes;
}

Status checkRoutes(std::span<const std::span<const Route>> services) {
    std::array<bool, 0x10000> taken{};
    for (const auto& e : kEmptyAnswers)
        taken[std::to_underlying(e.request)] = true;
    for (const auto& service : services) {
        for (const auto& r : service) {
            const auto name = protocol::cmdName(r.request);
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

Status handle(Session& session, const Packet& packet) {
    const Table& t = table();
    const auto id = std::to_underlying(packet.cmd_id);
    if (Serve serve = t.serve[id]) return runHandler(serve, session, packet);
    if (auto answer = t.empty_answer[id]) return answer(session);
    log::Scoped{"handlers"}.warning(fmt::format("packet {} was ignored", packet.cmd_id));
    return {};
}

} // namespace brisvane::gameserver::handlers
