#pragma once

// The GM commands the player types into the private chat with the built-in
// friend: the command record, the interpreter, the chat reply and the number
// parse every command shares.

#include "common/error.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brisvane::gameserver {
struct Session;
} // namespace brisvane::gameserver

namespace brisvane::gameserver::commands {

// A command handler. `args` is the rest of the command line after the command
// word, with the blanks right after the word removed and any trailing blanks
// kept; it views the received packet and is valid only until the handler
// returns. An error ends the session; a bad argument is answered with a chat
// line and success.
using CommandFn = Status (*)(Session& session, std::string_view args);

struct Command {
    std::string_view name; // the word after "/", compared byte for byte
    CommandFn func = nullptr;
};

// Every family's commands, joined in the command table's order; the search
// takes the first record whose name matches.
std::span<const std::span<const Command>> commandFamilies();

// Sends one chat line from the built-in friend (uid 2000) to the player (uid
// 1): `text` exactly as given, any line feed included; an empty text leaves
// the message text off the wire.
Status sendMessage(Session& session, std::string_view text);

// Runs one command line that starts with "/": the word is the first token of
// blank-separated tokens (only the blank separates; a tab belongs to the
// word). An empty line or an unknown word is answered "Invalid command".
// `families` is the command table (tests pass their own).
Status handleCommand(Session& session, std::string_view line,
                     std::span<const std::span<const Command>> families = commandFamilies());

// The words of an argument text: runs of any of `separators` count as one.
// The words view `text`.
std::vector<std::string_view> words(std::string_view text, std::string_view separators);

// The argument text cut at every single blank: two blanks in a row leave an
// empty piece, a trailing blank an empty last piece. The pieces view `text`.
std::vector<std::string_view> pieces(std::string_view text);

// The one number parse of the commands: decimal, an optional "+" (or "-" when
// every digit is 0, giving 0), underscores only between digits; anything else,
// an empty text or a value beyond T fails.
template <std::unsigned_integral T> std::optional<T> parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
    T value = 0;
    for (char c : text) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return std::nullopt;
        const T digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

} // namespace brisvane::gameserver::commands
