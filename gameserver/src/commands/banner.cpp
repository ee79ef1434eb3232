/*
 * Handles the test, node and set commands. set splits its arguments at single blanks and writes
 * avatar ids into the globals' banner_state. checkId and readIds send their own error replies and
 * return an empty optional, which means "already answered, stop". This is kept apart from a Result
 * error, which only a failed send produces and which ends the session.
 */
#include "gameserver/src/commands/banner.hpp"

#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <vector>

namespace brisvane::gameserver::commands::banner {

namespace {

Status test(Session& session, std::string_view) {
    return sendMessage(session, "Test Command for Chat\n");
}

Status challengeNode(Session& session, std::string_view) {
    auto& custom = session.globals.custom_mode_state;
    // The first call, starting from 0, sets node 1 directly; every later call goes through
    // changeNode.
    if (custom.challenge_node == 0) {
        custom.challenge_node = 1;
        return sendMessage(session, "Change Challenge Node 2\n");
    }
    custom.changeNode();
    return sendMessage(session, "Change Challenge Node 1\n");
}

// The id check: a number of the command parse, from 1000 to 9999. Answers the
// failure and gives no id.
Result<std::optional<std::uint32_t>> checkId(Session& session, std::string_view piece) {
    // parseNumber accepts a "+" and underscores between digits, so "+1_000" reads as 1000 and
    // passes the range check.
    const auto id = parseNumber<std::uint32_t>(piece);
    std::string_view error;
    if (!id)
        error = "Error: Invalid avatar ID. Please provide a valid unsigned 32-bit integer.";
    else if (*id < 1000 || *id > 9999)
        error = "Error: Invalid Avatar ID format.";
    else
        return id;
    // There are three outcomes: a Result error when the send fails, an empty optional once the
    // error has been answered, and the id when it is valid.
    if (auto r = sendMessage(session, error); !r) return fail(r.error());
    return std::optional<std::uint32_t>{};
}

// Exactly N ids in `rest`, each checked as it is reached; an empty piece or a
// count other than N is answered with `count_error`.
template <std::size_t N>
Result<std::optional<std::array<std::uint32_t, N>>>
readIds(Session& session, std::span<const std::string_view> rest, std::string_view count_error) {
    std::array<std::uint32_t, N> ids{};
    std::size_t n = 0;
    for (auto piece : rest) {
        // A piece beyond N fails before it is checked. An empty piece, left by a doubled or
        // trailing blank, also fails: "1001 " gives "1001" and "".
        if (n == N || piece.empty()) {
            if (auto r = sendMessage(session, count_error); !r) return fail(r.error());
            return std::optional<std::array<std::uint32_t, N>>{};
        }
        // Ids are checked in order, and the first bad one is answered and ends the loop, so later
        // pieces are never looked at.
        auto id = checkId(session, piece);
        if (!id) return fail(id.error());
        if (!*id) return std::optional<std::array<std::uint32_t, N>>{};
        ids[n++] = **id;
    }
    // Too few ids get the same reply: "standard 1001 1002" leaves n at 2.
    if (n != N) {
        if (auto r = sendMessage(session, count_error); !r) return fail(r.error());
        return std::optional<std::array<std::uint32_t, N>>{};
    }
    return ids;
}

Status setGachaCommand(Session& session, std::string_view args) {
    if (args.empty())
        return sendMessage(session,
                           "Error: Missing sub-command. Usage: /set <sub-command> [arguments]");
    // pieces never returns an empty vector, and args is non-empty here, so parts[0] always exists.
    const auto parts = pieces(args);
    // subspan(1) is valid because parts has at least one element. subspan(2) is used only after
    // the size check below ensures at least two.
    const std::span<const std::string_view> all = parts;
    auto& banner = session.globals.banner_state;

    if (parts[0] == "standard") {
        auto ids =
            readIds<6>(session, all.subspan(1), "Error: You must provide exactly 6 avatar IDs.");
        // An empty optional means the error was already answered, so success is returned; only a
        // failed send is passed on.
        if (!ids || !*ids) return ids ? Status{} : fail(ids.error());
        banner.standard_banner = **ids;
        const auto& b = banner.standard_banner;
        return sendMessage(session, fmt::format("Set standard banner ID to: {}, {}, {}, {}, {}, {}",
                                                b[0], b[1], b[2], b[3], b[4], b[5]));
    }
    // Sub-commands are compared byte for byte, so "Standard" is unknown.
    if (parts[0] != "rateup")
        return sendMessage(session,
                           "Error: Unknown sub-command. Available: standard, rateup 5, rateup 4");
    if (parts.size() < 2)
        return sendMessage(session,
                           "Error: Missing number for rateup. Usage: /set rateup <number>");
    // An exact text compare, so "05" or "+5" fall through to the invalid rateup number reply.
    if (parts[1] == "5") {
        if (parts.size() < 3)
            return sendMessage(session, "Error: You must provide a rate-up avatar ID.");
        auto id = checkId(session, parts[2]);
        if (!id || !*id) return id ? Status{} : fail(id.error());
        // The extra-piece check comes after the id check, so "rateup 5 abc 1001" reports the bad
        // id first.
        if (parts.size() > 3)
            return sendMessage(session, "Error: Only one rate-up avatar ID is allowed.");
        // Only the first rate_up slot is written.
        banner.rate_up[0] = **id;
        return sendMessage(session, fmt::format("Set rate up ID to: {}", **id));
    }
    if (parts[1] == "4") {
        auto ids =
            readIds<3>(session, all.subspan(2), "Error: You must provide exactly 3 avatar IDs.");
        if (!ids || !*ids) return ids ? Status{} : fail(ids.error());
        banner.rate_up_four_stars = **ids;
        const auto& b = banner.rate_up_four_stars;
        return sendMessage(session,
                           fmt::format("Set 4 star rate up ID to: {}, {}, {}", b[0], b[1], b[2]));
    }
    return sendMessage(session,
                       "Error: Invalid rateup number. Please use 4 (four stars) or 5 (5 stars).");
}

constexpr Command kCommands[] = {
    {"test", test},
    {"node", challengeNode},
    {"set", setGachaCommand},
};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

} // namespace brisvane::gameserver::commands::banner
