/*
 * A single help command that sends a fixed list of lines, each as its own chat message, in the
 * order given.
 */
#include "gameserver/src/commands/help.hpp"

namespace brisvane::gameserver::commands::help {

namespace {

// sendMessage sends each text exactly as given, so the entries that end in "\n" carry that line
// feed and the others do not.
constexpr std::string_view kHelpLines[] = {
    "/tp to teleport, /sync to sync data from config\n",
    "/refill to refill technique point after battle\n",
    "/set to set gacha banner\n",
    "/node to chage node in PF, AS, MoC\n",
    "/id to turn ON custom mode for challenge mode. /id info to check current challenge id. /id "
    "off to turn OFF\n",
    "/funmode to Sillyism\n",
    "You can enter MoC, PF, AS via F4 menu\n",
    "Please strictly distinguish between /sync and /syncdata",
    "/sync to sync your config.(Beta, only test)",
    "/syncdata to sync your velbrook data(Beta, only test)",
    "/give to give your a Material, such as credits(Beta, only test)",
    "/level to set your Player Level(Beta, only test)",
    "/tp to teleport(Beta, only test)",
    "/scene pos to show current position; /scene reload to reload scene config(Beta, only test)",
    "/info to show player basic info (uid/level/currency)",
    "/gender <male|female> to pick main character gender; /path <warrior|knight|shaman|memory> to "
    "pick path",
    "/kick to disconnect your session",
};

// The arguments are ignored; the first failed send stops the list.
Status handle(Session& session, std::string_view) {
    // The lines go out one after another. A failed send returns its error at once, so the later
    // lines are not sent.
    for (auto text : kHelpLines)
        if (auto r = sendMessage(session, text); !r) return r;
    return {};
}

// Registered under "help"; handleCommand compares the name byte for byte.
constexpr Command kCommands[] = {{"help", handle}};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

} // namespace brisvane::gameserver::commands::help
