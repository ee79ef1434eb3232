/*
 * Handles funmode, give, level and info. These read or change the globals' fun-mode state, the
 * player state and the item database, and save the player after changes to fun mode or level. give
 * sends a PlayerSyncScNotify carrying one material before its chat reply. Bad or missing arguments
 * get a usage line; only failed sends and saves are returned as errors.
 */
#include "gameserver/src/commands/player.hpp"

#include "gameserver/src/manager/avatar_mgr.hpp"
#include "gameserver/src/manager/lineup_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "gameserver/src/state/player_state.hpp"
#include "protocol/player_sync.pb.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace brisvane::gameserver::commands::player {

namespace {

// A signed 64-bit number by the command parse's rules ("-" may lead).
std::optional<std::int64_t> parseSigned(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign would be left to parseNumber, which would turn "-+5" into -5; refusing it
    // allows one sign only.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    const auto magnitude = parseNumber<std::uint64_t>(text);
    if (!magnitude) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (*magnitude > kMax) return std::nullopt;
        return static_cast<std::int64_t>(*magnitude);
    }
    // The negative side reaches one further: "-9223372036854775808" has magnitude kMax + 1 and
    // maps to min() directly, because negating it as int64_t would overflow.
    if (*magnitude > kMax + 1) return std::nullopt;
    return *magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(*magnitude);
}

// The largest HP accepted, equal to the int32 maximum; it fits the uint32_t that setHp takes.
constexpr std::int64_t kMaxHp = 2147483647;
constexpr std::string_view kHpReminder = "Remember to set it back to 0 to use actual HP value\n";

Status funMode(Session& session, std::string_view args) {
    // Only blanks separate here, while give and level also split at tabs. The sub-words are
    // compared case-sensitively.
    const auto w = words(args, " ");
    if (w.empty()) return sendMessage(session, "Usage: /funmode <on|off|hp>\n");
    auto& fun = session.globals.fun_mode_state;
    if (w[0] == "on") {
        fun.setFunMode(true);
        manager::getFunModeAvatarId(
            session.globals,
            manager::configuredLineup(session.globals, std::numeric_limits<std::size_t>::max()));
        // The flag is saved only after the lineup call. A save error is returned and ends the
        // session before any reply.
        if (auto r = saveIfLoggedIn(session.player_state, session.globals); !r) return r;
        return sendMessage(session, "Fun mode ON\n");
    }
    if (w[0] == "off") {
        fun.setFunMode(false);
        if (auto r = saveIfLoggedIn(session.player_state, session.globals); !r) return r;
        return sendMessage(session, "Fun mode OFF\n");
    }
    if (w[0] != "hp") return sendMessage(session, "Unknown funmode subcommand\n");
    if (w.size() < 2) return sendMessage(session, "Usage: /funmode hp <max|number>\n");
    if (w[1] == "max") {
        fun.setHp(static_cast<std::uint32_t>(kMaxHp));
        if (auto r = sendMessage(session, "Set HP = MAX (2,147,483,647)\n"); !r) return r;
        return sendMessage(session, kHpReminder);
    }
    // A word that is no number is answered with the usage, as every other
    // bad argument is, instead of ending the session.
    const auto hp = parseSigned(w[1]);
    if (!hp) return sendMessage(session, "Usage: /funmode hp <max|number>\n");
    // "-5" parses and gets the range error, as does "2147483648"; "abc" gets the usage line above.
    if (*hp < 0 || *hp > kMaxHp)
        return sendMessage(session, "Error: HP out of range (0 - 2147483647)\n");
    fun.setHp(static_cast<std::uint32_t>(*hp));
    if (auto r = sendMessage(session, fmt::format("Set HP = {}\n", *hp)); !r) return r;
    return sendMessage(session, kHpReminder);
}

Status give(Session& session, std::string_view args) {
    constexpr std::string_view kUsage = "Usage: /give <itemId> <count>";
    const auto w = words(args, " \t");
    if (w.size() < 2) return sendMessage(session, kUsage);
    const auto id = parseNumber<std::uint32_t>(w[0]);
    const auto count = parseNumber<std::uint32_t>(w[1]);
    if (!id || !count) return sendMessage(session, kUsage);
    // The item must exist in item_db, which is checked before anything is sent.
    const auto item = session.globals.item_db.findById(*id);
    if (!item)
        return sendMessage(session, fmt::format("Unknown item ID: {} (check items.json)", *id));
    proto::PlayerSyncScNotify sync;
    // The material carries the count as num and the item id as tid. If the sync fails to send, the
    // error returns before the chat reply.
    sync.material_list.push_back(proto::Material{.num = *count, .tid = *id});
    if (auto r = session.send(sync); !r) return r;
    // Sized to its text: a long item name never cuts the reply short.
    return sendMessage(session,
                       fmt::format("Granted {} x {} (ID={}) via sync", item->name, *count, *id));
}

Status level(Session& session, std::string_view args) {
    constexpr std::string_view kUsage = "Usage: /level <value>";
    const auto w = words(args, " \t");
    if (w.empty()) return sendMessage(session, kUsage);
    const auto value = parseNumber<std::uint32_t>(w[0]);
    if (!value) return sendMessage(session, kUsage);
    // 0 and 71 are refused here, before the player state is checked.
    if (*value < 1 || *value > 70) return sendMessage(session, "Level must be in 1~70");
    if (!session.player_state) return sendMessage(session, "Player save not found");
    // The level changes in memory before the save; a failed save returns its error with the new
    // level already set.
    session.player_state->level = *value;
    if (auto r = save(*session.player_state, session.globals); !r) return r;
    return sendMessage(session, fmt::format("Set level to {}", *value));
}

Status playerInfo(Session& session, std::string_view) {
    if (!session.player_state)
        return sendMessage(session, "Player info unavailable (no active state)");
    const auto& s = *session.player_state;
    return sendMessage(
        session, fmt::format("UID={}, Level={}, WorldLevel={}, Stamina={}, MCoin={}, "
                             "HCoin={}, SCoin={}",
                             s.uid, s.level, s.world_level, s.stamina, s.mcoin, s.hcoin, s.scoin));
}

constexpr Command kCommands[] = {
    {"funmode", funMode},
    {"give", give},
    {"level", level},
    {"info", playerInfo},
};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

} // namespace brisvane::gameserver::commands::player
