/*
 * Handles the admin chat commands: showing or reloading the scene, saving the lineup, changing the
 * main character's gender or path, kicking the session and reloading then syncing the data. Each
 * handler reads its first word without regard to ASCII case and works on the session's player
 * state or its shared globals. Every outcome, good or bad, is answered with a sendMessage line.
 * Gender and path changes go through manager::setMc and then rewrite the main-character ids in
 * both lineups. commands() exposes kCommands for the interpreter's search.
 */
#include "gameserver/src/commands/admin.hpp"

#include "common/text.hpp"
#include "gameserver/src/commands/sync.hpp"
#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/manager/avatar_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "gameserver/src/state/player_state.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

namespace brisvane::gameserver::commands::admin {

namespace {

using data::misc_defaults::Gender;
using data::misc_defaults::Path;

// The first word at blanks and tabs, or empty.
std::string_view firstWord(std::string_view args) {
    // Runs of blanks and tabs count as one separator and leading ones are skipped, so "\t pos
    // extra" gives "pos".
    const auto w = words(args, " \t");
    return w.empty() ? std::string_view{} : w.front();
}

Status sceneCommand(Session& session, std::string_view args) {
    const auto word = firstWord(args);
    // Any other first word, including an empty argument text, falls through to the usage line.
    if (equalsIgnoringAsciiCase(word, "pos")) {
        // A missing player state is answered in chat and returns success, so the session stays
        // open.
        if (!session.player_state)
            return sendMessage(session, "No player state; position unavailable");
        const auto& p = session.player_state->position;
        return sendMessage(session, fmt::format("Position: plane={}, floor={}, entry={}",
                                                p.plane_id, p.floor_id, p.entry_id));
    }
    if (equalsIgnoringAsciiCase(word, "reload")) {
        // A failed reload is reported as a chat line, not returned as an error, so the session
        // goes on.
        if (!data::reloadGameConfig(session.game_config_cache))
            return sendMessage(session, "Scene reload failed (config reload error)");
        return sendMessage(session, "Scene config reloaded; reconnect/reauth to apply");
    }
    return sendMessage(session, "Usage: /scene <pos|reload>");
}

// The file's name comes from the player state's uid alone; nothing typed
// reaches the path.
Status saveLineup(Session& session, std::string_view) {
    // With no player state there is nothing to save; the reply is sent and success is returned.
    if (!session.player_state) return sendMessage(session, "未找到玩家存档\n");
    // A save error is returned as is and, like every handler error, ends the session.
    if (auto r = saveLineupToConfig(*session.player_state, session.globals); !r) return r;
    return sendMessage(
        session, fmt::format("Saved lineup to saves/{}_lineup.json\n", session.player_state->uid));
}

// nameIndex's result is cast straight to Gender or Path, and genderName and pathToString cast
// back, so each array's order must follow its enum's values: "female" at index 1 becomes Gender
// value 1.
constexpr std::array<std::string_view, 2> kGenderNames{"male", "female"};
constexpr std::array<std::string_view, 4> kPathNames{"warrior", "knight", "shaman", "memory"};

std::string_view genderName(Gender gender) {
    // Precondition: the gender's value is below 2, the size of kGenderNames.
    return kGenderNames[static_cast<std::size_t>(gender)];
}

std::string_view pathToString(Path path) {
    return kPathNames[static_cast<std::size_t>(path)];
}

// The index of `word` among `names`, letter case aside.
template <std::size_t N>
std::optional<std::size_t> nameIndex(const std::array<std::string_view, N>& names,
                                     std::string_view word) {
    // A linear search where the first match wins, so "Female" gives 1.
    for (std::size_t i = 0; i < N; ++i)
        if (equalsIgnoringAsciiCase(word, names[i])) return i;
    return std::nullopt;
}

// Every main-character id in the battle and fun-mode lineups becomes mc_id.
void applyMcToLineups(GameGlobals& globals) {
    // Only ids that isMcId accepts are replaced; every other lineup entry is left as it is.
    for (auto& id : globals.selected_avatar_id)
        if (data::isMcId(id)) id = globals.mc_id;
    for (auto& id : globals.funmode_avatar_id)
        if (data::isMcId(id)) id = globals.mc_id;
}

Status setGender(Session& session, std::string_view args) {
    const auto index = nameIndex(kGenderNames, firstWord(args));
    if (!index) return sendMessage(session, "Usage: /gender <male|female>");
    GameGlobals& globals = session.globals;
    // Only the gender changes here; the current path is read from the globals and passed back
    // unchanged. setPath does the reverse.
    const Path path = globals.global_misc_defaults.mc_path;
    manager::setMc(globals, static_cast<Gender>(*index), path);
    // This runs after setMc so that the lineups receive mc_id as it stands after that call, and
    // the reply reads the same value.
    applyMcToLineups(globals);
    return sendMessage(session,
                       fmt::format("Set main character gender to {} (path: {}, id={})",
                                   kGenderNames[*index], pathToString(path), globals.mc_id));
}

Status setPath(Session& session, std::string_view args) {
    const auto index = nameIndex(kPathNames, firstWord(args));
    if (!index) return sendMessage(session, "Usage: /path <warrior|knight|shaman|memory>");
    GameGlobals& globals = session.globals;
    const Gender gender = globals.global_misc_defaults.mc_gender;
    manager::setMc(globals, gender, static_cast<Path>(*index));
    applyMcToLineups(globals);
    return sendMessage(session, fmt::format("Set main character path to {} (gender: {}, id={})",
                                            kPathNames[*index], genderName(gender), globals.mc_id));
}

// One reply; the session ends once this packet is done, without the chat's
// closing answer, and its own end closes the connection.
Status kick(Session& session, std::string_view) {
    // The reply goes out first. If it fails, the error is returned and the session ends anyway.
    if (auto r = sendMessage(session, "You have been kicked by server"); !r) return r;
    session.endAfterPacket();
    return {};
}

Status syncVelbrookData(Session& session, std::string_view args) {
    // The sync runs only after a successful reload. A failed reload is answered in chat and skips
    // the sync.
    if (!data::reloadGameConfig(session.game_config_cache))
        return sendMessage(session, "重新加载 velbrook-data.json / config.json 失败");
    // The argument text is passed to the sync handler unchanged.
    if (auto r = sync::onGenerateAndSync(session, args); !r) return r;
    return sendMessage(session, "已重新加载 velbrook-data.json，并同步至客户端");
}

// handleCommand compares these names byte for byte, so "/Scene" is not found, even though the
// sub-words inside the handlers ignore case.
constexpr Command kCommands[] = {
    {"scene", sceneCommand}, {"savelineup", saveLineup},
    {"gender", setGender},   {"path", setPath},
    {"kick", kick},          {"syncdata", syncVelbrookData},
};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

} // namespace brisvane::gameserver::commands::admin
