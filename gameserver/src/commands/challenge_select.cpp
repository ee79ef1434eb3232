/*
 * Implements /id. It parses a group id, floor and node, finds the challenge config that matches
 * the group and floor, and then does one of three things: lists the first stage's waves, lists the
 * node's blessings, or stores a selection in custom_mode_state (challenge id, buff id, custom mode
 * on). A group's mode comes from its thousands digit. Every reply goes through sendMessage, and
 * bad input is answered there without ending the session. The node is stored in the state before
 * the challenge lookup, so it stays set even when the rest of the command fails.
 */
#include "gameserver/src/commands/challenge_select.hpp"

#include "common/text.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace brisvane::gameserver::commands::challenge_select {

namespace {

using data::challenge_config::ChallengeConfig;
using data::misc_config::BuffList;
using data::misc_config::TextMap;

// A challenge group's mode is its thousand: 1xxx MoC, 2xxx PF, 3xxx AS.
std::optional<ChallengeMode> groupMode(std::uint32_t group_id) {
    // For example, 2015 / 1000 is 2, giving Pf; 999 or 4001 give no mode.
    switch (group_id / 1000) {
    case 1: return ChallengeMode::Moc;
    case 2: return ChallengeMode::Pf;
    case 3: return ChallengeMode::As;
    default: return std::nullopt;
    }
}

// The names of the modes, in the modes' order.
constexpr std::string_view kModeNames[] = {"MoC", "PF", "AS"};

std::string_view modeName(std::uint32_t group_id) {
    auto mode = groupMode(group_id);
    // The enum's value is cast to an index, so kModeNames must follow the enum's order. Groups
    // outside 1000..3999 give "Unknown".
    return mode ? kModeNames[static_cast<std::size_t>(*mode)] : "Unknown";
}

bool isMoc(std::uint32_t group_id) {
    return groupMode(group_id) == ChallengeMode::Moc;
}

Status onBuffInfo(Session& session) {
    // The largest group of each mode, in the modes' order.
    std::array<std::uint32_t, 3> largest{};
    const auto& cache = session.game_config_cache;
    for (const auto& c : cache.challenge_maze_config.challenge_config) {
        if (auto mode = groupMode(c.group_id)) {
            auto& top = largest[static_cast<std::size_t>(*mode)];
            top = std::max(top, c.group_id);
        }
    }
    return sendMessage(session, fmt::format("Current Challenge IDs: MoC: {}, PF: {}, AS: {}",
                                            largest[0], largest[1], largest[2]));
}

Status handleMoCSelectChallenge(Session& session, std::uint32_t challenge_id) {
    // The reply is sent before any state changes; a failed send returns without touching the
    // selection.
    if (auto r = sendMessage(session, fmt::format("Selected MoC Challenge ID: {}", challenge_id));
        !r)
        return r;
    auto& custom = session.globals.custom_mode_state;
    custom.setCustomChallengeId(challenge_id);
    // The buff id is set to 0, so a blessing chosen earlier does not carry over into a MoC
    // selection.
    custom.setCustomBuffId(0);
    custom.setCustomMode(true);
    return {};
}

Status sendStageInfo(Session& session, std::uint32_t group_id, std::uint32_t floor,
                     std::uint32_t node, const data::stage_config::Stage& stage) {
    if (auto r = sendMessage(session, fmt::format("GroupID: {}, Floor: {}, Node: {}, StageID: {}",
                                                  group_id, floor, node, stage.stage_id));
        !r)
        return r;
    // One chat line per wave, numbered from 1. Each monster id is followed by a comma, the last
    // one included: "wave 1: 101, 102,".
    for (std::size_t wave = 0; wave < stage.monster_list.size(); ++wave) {
        std::string line = fmt::format("wave {}:", wave + 1);
        for (auto monster : stage.monster_list[wave])
            line += fmt::format(" {},", monster);
        if (auto r = sendMessage(session, line); !r) return r;
    }
    return {};
}

// Returns the first text map entry with this group id, or nullptr.
const TextMap* findBuffGroup(const Session& session, std::uint32_t group_id) {
    for (const auto& t : session.game_config_cache.buff_info_config.text_map_config)
        if (t.group_id == group_id) return &t;
    return nullptr;
}

const std::vector<BuffList>& nodeBuffs(const TextMap& group, std::uint32_t node) {
    // Any node other than 1 takes buff_list2; onBuffId passes only 1 or 2.
    return node == 1 ? group.buff_list1 : group.buff_list2;
}

Status sendBuffInfo(Session& session, std::uint32_t group_id, std::uint32_t node) {
    const TextMap* group = findBuffGroup(session, group_id);
    if (!group) return sendMessage(session, "Error: Buff group ID not found.");
    for (const auto& buff : nodeBuffs(*group, node))
        if (auto r = sendMessage(session, fmt::format("id: {} - {}", buff.id, buff.name)); !r)
            return r;
    return {};
}

Status handleBuffSetCommand(Session& session, std::uint32_t group_id, std::uint32_t node,
                            std::uint64_t buff_index, std::uint32_t challenge_id) {
    const TextMap* group = findBuffGroup(session, group_id);
    if (!group) return sendMessage(session, "Error: Buff group ID not found.");
    const auto& buffs = nodeBuffs(*group, node);
    // The index is 1-based as typed: with 3 blessings, index 3 picks buffs[2], while 0 and 4 are
    // refused.
    if (buff_index == 0 || buff_index > buffs.size())
        return sendMessage(session, "Error: Buff index out of range.");
    const BuffList& buff = buffs[buff_index - 1];
    if (auto r = sendMessage(session, fmt::format("Selected Challenge ID: {}, Buff ID: {} - {}",
                                                  challenge_id, buff.id, buff.name));
        !r)
        return r;
    auto& custom = session.globals.custom_mode_state;
    custom.setCustomChallengeId(challenge_id);
    custom.setCustomBuffId(buff.id);
    custom.setCustomMode(true);
    return {};
}

Status onBuffId(Session& session, std::string_view args) {
    // Only blanks are trimmed for the "info" check, so "  info  " matches but "\tinfo" does not.
    std::string_view trimmed = args;
    trimmed.remove_prefix(std::min(trimmed.find_first_not_of(' '), trimmed.size()));
    // On an all-blank text the prefix removal leaves the view empty. find_last_not_of then gives
    // npos, and npos + 1 wraps to 0, which leaves it empty.
    trimmed = trimmed.substr(0, trimmed.find_last_not_of(' ') + 1);
    if (equalsIgnoringAsciiCase(trimmed, "info")) return onBuffInfo(session);

    // Tokens at runs of blanks; a tab belongs to its token.
    const auto t = words(args, " ");
    // t is empty only when args holds nothing but blanks.
    if (t.empty()) return sendMessage(session, "Error: Missing command arguments.");
    if (equalsIgnoringAsciiCase(t[0], "off")) {
        session.globals.custom_mode_state.setCustomMode(false);
        return sendMessage(session, "Custom mode OFF.");
    }
    // At least five tokens are needed, as in "1001 floor 3 node 1".
    if (t.size() < 5)
        return sendMessage(session, "Error: Usage: /id <group_id> floor <n> node <1|2>");
    const auto group_id = parseNumber<std::uint32_t>(t[0]);
    if (!group_id) return sendMessage(session, "Error: Invalid group ID.");
    if (!equalsIgnoringAsciiCase(t[1], "floor"))
        return sendMessage(session, "Error: Expected 'floor' keyword.");
    const auto floor = parseNumber<std::uint32_t>(t[2]);
    if (!floor) return sendMessage(session, "Error: Invalid floor number.");
    if (!equalsIgnoringAsciiCase(t[3], "node"))
        return sendMessage(session, "Error: Expected 'node' keyword.");
    // The node is parsed as uint8_t, so "256" is answered as an invalid node rather than with the
    // 1-or-2 message.
    const auto node = parseNumber<std::uint8_t>(t[4]);
    if (!node) return sendMessage(session, "Error: Invalid node number.");
    if (*node != 1 && *node != 2) return sendMessage(session, "Error: Node must be 1 or 2.");

    // Stored before the challenge lookup, so a failed lookup below still leaves this node
    // selected.
    session.globals.custom_mode_state.selectCustomNode(*node);
    if (auto r = sendMessage(session, fmt::format("Challenge mode: {}", modeName(*group_id))); !r)
        return r;

    const ChallengeConfig* challenge = nullptr;
    for (const auto& c : session.game_config_cache.challenge_maze_config.challenge_config) {
        // Configs without a floor never match, and the first config with this group and floor
        // wins.
        if (c.group_id == *group_id && c.floor && *c.floor == *floor) {
            challenge = &c;
            break;
        }
    }
    if (!challenge) return sendMessage(session, "Error: Could not find matching challenge ID.");

    // The sixth token picks the action. Without it, the command goes down the event and stage path
    // below.
    const std::string_view sub = t.size() > 5 ? t[5] : std::string_view{};
    if (equalsIgnoringAsciiCase(sub, "buff")) {
        if (t.size() < 7)
            return sendMessage(session, "Error: Missing buff sub-command (info/set <index>).");
        // Lists the blessings of the node's list for this group; it does not depend on the
        // challenge found above beyond its existence.
        if (equalsIgnoringAsciiCase(t[6], "info")) return sendBuffInfo(session, *group_id, *node);
        if (equalsIgnoringAsciiCase(t[6], "set"))
            return sendMessage(session, "Error: Missing buff index for 'set' command.");
        // Parsed as uint64_t, so a large index still parses and is then refused by the range check
        // in handleBuffSetCommand.
        const auto index = parseNumber<std::uint64_t>(t[6]);
        if (!index) return sendMessage(session, "Error: Invalid buff index.");
        if (t.size() < 8 || !equalsIgnoringAsciiCase(t[7], "set"))
            return sendMessage(session, "Error: Expected 'set' after buff index.");
        // Any tokens after the eighth are ignored.
        return handleBuffSetCommand(session, *group_id, *node, *index, challenge->id);
    }
    if (equalsIgnoringAsciiCase(sub, "set")) {
        // A direct "set" selects only MoC challenges; PF and AS need the "buff <index> set" form.
        if (isMoc(*group_id)) return handleMoCSelectChallenge(session, challenge->id);
        return sendMessage(session,
                           "Error: Unexpected 'set' command. Did you mean 'buff <index> set' ?");
    }
    // The event list is checked before the MoC branch, so a MoC challenge whose node has no events
    // is refused too.
    const auto& events = *node == 1 ? challenge->event_id_list1 : challenge->event_id_list2;
    if (events.empty()) return sendMessage(session, "Error: Could not find matching EventID.");
    // A MoC group with no sixth token is selected just as with "set".
    if (isMoc(*group_id)) return handleMoCSelectChallenge(session, challenge->id);
    // Only the first event id is looked up, and the first stage carrying it is shown.
    for (const auto& stage : session.game_config_cache.stage_config.stage_config)
        if (stage.stage_id == events.front())
            return sendStageInfo(session, *group_id, *floor, *node, stage);
    return sendMessage(session, "Error: Stage not found for given EventID.");
}

constexpr Command kCommands[] = {{"id", onBuffId}};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

} // namespace brisvane::gameserver::commands::challenge_select
