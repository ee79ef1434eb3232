/*
 * Holds the machinery every command shares: the family table, the chat reply, the two argument
 * splitters and the dispatcher. handleCommand strips the slash, cuts the command word at the first
 * blank and searches the families in table order for the first record with that name. That handler
 * then receives the rest of the line.
 */
#include "gameserver/src/commands/command.hpp"

#include "gameserver/src/commands/admin.hpp"
#include "gameserver/src/commands/banner.hpp"
#include "gameserver/src/commands/challenge_select.hpp"
#include "gameserver/src/commands/help.hpp"
#include "gameserver/src/commands/player.hpp"
#include "gameserver/src/commands/sync.hpp"
#include "gameserver/src/commands/teleport.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/net/session.hpp"
#include "protocol/social.pb.hpp"

namespace brisvane::gameserver::commands {

namespace {

// Every command family, in the order of the command table ("refill" follows
// "sync"). Command words are unique, so the order decides nothing but the
// order of the search.
const std::span<const Command> kCommandFamilies[] = {
    help::commands(),   banner::commands(),         teleport::commands(),
    sync::commands(),   teleport::refillCommands(), challenge_select::commands(),
    player::commands(), admin::commands(),
};

} // namespace

std::span<const std::span<const Command>> commandFamilies() {
    return kCommandFamilies;
}

Status sendMessage(Session& session, std::string_view text) {
    // Builds a private custom-text chat notice from the built-in friend to the player;
    // session.send's status is returned unchanged.
    proto::RevcMsgScNotify line;
    line.target_uid = data::kPlayerChatUid;
    line.message_type = proto::MsgType::MSG_TYPE_CUSTOM_TEXT;
    line.message_text = std::string(text);
    line.chat_type = proto::ChatType::CHAT_TYPE_PRIVATE;
    line.source_uid = data::kBuiltinFriendUid;
    return session.send(line);
}

std::vector<std::string_view> words(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    for (;;) {
        // For example, words("  a  b ", " ") gives "a" and "b", and an empty or all-separator text
        // gives an empty vector.
        const auto start = text.find_first_not_of(separators);
        if (start == std::string_view::npos) return out;
        text.remove_prefix(start);
        const auto end = text.find_first_of(separators);
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end);
    }
}

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        // For example, pieces("a  b ") gives "a", "", "b" and "". An empty text gives one empty
        // piece, so the result is never empty.
        const auto blank = text.find(' ');
        out.push_back(text.substr(0, blank));
        if (blank == std::string_view::npos) return out;
        text.remove_prefix(blank + 1);
    }
}

Status handleCommand(Session& session, std::string_view line,
                     std::span<const std::span<const Command>> families) {
    // The first byte is taken to be the slash and dropped, so the line must hold at least one
    // character.
    line.remove_prefix(1); // the "/"
    const auto word_start = line.find_first_not_of(' ');
    if (word_start == std::string_view::npos) return sendMessage(session, "Invalid command");
    line.remove_prefix(word_start);
    // Only the blank ends the word, so "/help\tx" looks up "help\tx" and gets "Invalid command".
    const auto word_end = line.find(' ');
    const std::string_view word = line.substr(0, word_end);
    std::string_view args;
    if (word_end != std::string_view::npos) {
        // For example, "/set  standard 1 " gives the word "set" and the args "standard 1 ", with
        // the trailing blank kept.
        args = line.substr(word_end);
        args.remove_prefix(std::min(args.find_first_not_of(' '), args.size()));
    }
    // The families are searched in table order, and the first record with this name wins.
    for (const auto& family : families)
        for (const auto& command : family)
            if (command.name == word) return command.func(session, args);
    return sendMessage(session, "Invalid command");
}

} // namespace brisvane::gameserver::commands
