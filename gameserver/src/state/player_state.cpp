/*
 * Creates, loads and writes the player's save file, and writes the lineup file. loadOrCreate reads
 * saves/<uid>.json through parsePlayerStateFile and fromFile; when no file exists, it builds a
 * player from the defaults and saves it at once. The battle and fun-mode lineups live in
 * GameGlobals, not in PlayerState, so loading writes them into globals and saving reads them back
 * from there. formatPlayerStateFile writes by hand the same keys the parser accepts, and save
 * replaces the file with that text.
 */
#include "gameserver/src/state/player_state.hpp"

#include "common/atomic_file.hpp"
#include "gameserver/src/data/json_file.hpp"
#include "gameserver/src/data/misc_defaults.hpp"
#include "gameserver/src/data/table_reader.hpp"
#include "gameserver/src/state/globals.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace brisvane::gameserver {
namespace {

using nlohmann::json;

// Every key a save file holds: the seven numbers, then the lists and the
// position.
constexpr auto kSaveFileKeys = [] {
    constexpr std::array<std::string_view, 5> kOthers{
        "materials", "selected_lineup", "funmode_lineup", "opened_chests", "position"};
    using data::misc_defaults::kPlayerNumberKeys;
    // The size comes from both lists, so a new number key grows the array; the two loops fill
    // every slot exactly once.
    std::array<std::string_view, kPlayerNumberKeys.size() + kOthers.size()> keys{};
    std::size_t n = 0;
    for (const auto& number : kPlayerNumberKeys)
        keys[n++] = number.key;
    for (std::string_view key : kOthers)
        keys[n++] = key;
    return keys;
}();

// "saves/<uid>.json", relative to the working folder.
std::string saveFileName(std::uint32_t uid) {
    return fmt::format("saves/{}.json", uid);
}

void setSelectedLineup(GameGlobals& globals, std::span<const std::uint32_t> ids) {
    // All four slots are always written: ids past the fourth are dropped and missing ones become
    // 0, so {1304, 1313} gives {1304, 1313, 0, 0}.
    for (std::size_t i = 0; i < globals.selected_avatar_id.size(); ++i)
        globals.selected_avatar_id[i] = i < ids.size() ? ids[i] : 0;
}

// The part of a player record that the defaults, the save file and the live
// state share; assigning through it copies the seven numbers and nothing else.
data::misc_defaults::PlayerNumbers& numbersOf(PlayerState& state) {
    return state;
}

Result<PlayerState> newPlayer(GameGlobals& globals) {
    const auto& defaults = globals.global_misc_defaults.player;
    PlayerState state = PlayerState::init();
    // Only the number fields are copied here; the position, inventory, lineups and chests follow
    // one by one.
    numbersOf(state) = defaults;
    state.position = defaults.position;
    for (const auto& m : defaults.inventory)
        state.inventory.addMaterial(m.id, m.count);
    // A new player overwrites the shared lineups in globals, not just the returned state.
    globals.funmode_avatar_id.assign(defaults.funmode_lineup.begin(),
                                     defaults.funmode_lineup.end());
    setSelectedLineup(globals, defaults.lineup);
    state.opened_chests = defaults.opened_chests;
    // The fresh state is written before it is returned, so the next login loads it; a failed write
    // fails the login.
    if (auto s = save(state, globals); !s) return fail(s.error());
    return state;
}

PlayerState fromFile(GameGlobals& globals, const PlayerStateFile& file) {
    PlayerState state = PlayerState::init();
    numbersOf(state) = file;
    // An absent lineup leaves whatever globals already held, such as the initial
    // selected_avatar_id.
    if (file.selected_lineup) setSelectedLineup(globals, *file.selected_lineup);
    if (file.funmode_lineup)
        globals.funmode_avatar_id.assign(file.funmode_lineup->begin(), file.funmode_lineup->end());
    for (const auto& m : file.materials)
        state.inventory.addMaterial(m.tid, m.count);
    // The saved chests are appended to whatever PlayerState::init already put in the list.
    if (file.opened_chests)
        state.opened_chests.insert(state.opened_chests.end(), file.opened_chests->begin(),
                                   file.opened_chests->end());
    state.position = file.position.value_or(globals.global_misc_defaults.player.position);
    return state;
}

// Writes one key whose array holds one id per line, or [] when the list is empty; `last` leaves
// out the comma after the array.
void appendList(std::string& out, std::string_view key, std::span<const std::uint32_t> ids,
                bool last) {
    out += fmt::format("  \"{}\": ", key);
    if (ids.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < ids.size(); ++i)
            out += fmt::format("    {}{}\n", ids[i], i + 1 < ids.size() ? "," : "");
        out += "  ]";
    }
    out += last ? "\n" : ",\n";
}

} // namespace

std::filesystem::path saveFilePath(const std::filesystem::path& workdir, std::uint32_t uid) {
    return workdir / saveFileName(uid);
}

std::filesystem::path lineupFilePath(const std::filesystem::path& workdir, std::uint32_t uid) {
    return workdir / "saves" / fmt::format("{}_lineup.json", uid);
}

Result<PlayerStateFile> parsePlayerStateFile(const json& root, data::FieldReader& reader) {
    reader.readIntegersAs(data::FieldReader::Integers::whole);
    // Any key outside kSaveFileKeys makes the whole save fail to load.
    if (!reader.expectObject(root, "(root)") || !reader.knownKeysOnly(root, kSaveFileKeys))
        return fail(reader.error());
    // A failure sticks in the reader: the first one in reading order is kept.
    PlayerStateFile file;
    data::misc_defaults::readPlayerNumbers(reader, root, file);
    file.materials = data::readRecordList<PlayerStateFile::Material>(
        reader, reader.array(root, "materials"), "materials", [&](const json& m) {
            // The result is ignored because a failure stays in the reader and is reported by the
            // reader.ok() check at the end.
            reader.knownKeysOnly(m, {"tid", "count"});
            return PlayerStateFile::Material{.tid = reader.u32(m, "tid"),
                                             .count = reader.u32(m, "count")};
        });
    // Absent and null both leave a list unset.
    auto list = [&](std::string_view key, std::optional<std::vector<std::uint32_t>>& out) {
        if (const json* ids = reader.optArray(root, key, /*null_is_absent=*/true))
            out = reader.asU32List(*ids, key);
    };
    list("selected_lineup", file.selected_lineup);
    list("funmode_lineup", file.funmode_lineup);
    list("opened_chests", file.opened_chests);
    if (const json* p = reader.optObject(root, "position", /*null_is_absent=*/true)) {
        namespace misc = data::misc_defaults;
        // Extra keys inside the position are rejected too, in line with the strict root.
        if (auto position = misc::parsePosition(*p, reader, misc::OtherKeys::rejected))
            file.position = *position;
    }
    // This one check catches a failure from any step above, whether numbers, materials, lists or
    // position.
    if (!reader.ok()) return fail(reader.error());
    return file;
}

std::string formatPlayerStateFile(const PlayerState& state,
                                  std::span<const std::uint32_t> selected_lineup,
                                  std::span<const std::uint32_t> funmode_lineup) {
    std::string out = "{\n";
    // The same key-to-member table the parser reads, so the numbers are written in its order and
    // under its keys.
    for (const auto& [key, member] : data::misc_defaults::kPlayerNumberKeys)
        out += fmt::format("  \"{}\": {},\n", key, state.*member);
    const auto& materials = state.inventory.materials;
    if (materials.empty()) {
        out += "  \"materials\": [],\n";
    } else {
        out += "  \"materials\": [\n";
        for (std::size_t i = 0; i < materials.size(); ++i)
            out += fmt::format("    {{\n      \"tid\": {},\n      \"count\": {}\n    }}{}\n",
                               materials[i].tid, materials[i].count,
                               i + 1 < materials.size() ? "," : "");
        out += "  ],\n";
    }
    appendList(out, "selected_lineup", selected_lineup, false);
    appendList(out, "funmode_lineup", funmode_lineup, false);
    appendList(out, "opened_chests", state.opened_chests, false);
    out += "  \"position\": {\n";
    const auto& keys = data::misc_defaults::kPositionKeys;
    for (std::size_t i = 0; i < keys.size(); ++i)
        out += fmt::format("    \"{}\": {}{}\n", keys[i].key, state.position.*keys[i].member,
                           i + 1 < keys.size() ? "," : "");
    // The text ends with the closing brace and no newline after it.
    out += "  }\n}";
    return out;
}

Result<PlayerState> loadOrCreate(GameGlobals& globals) {
    // The save of the uid that a new player gets: a player whose defaults
    // carry another uid than 1 still finds the progress saved last time.
    const std::uint32_t uid = globals.global_misc_defaults.player.uid;
    std::string file_name = saveFileName(uid);
    std::optional<PlayerStateFile> file;
    auto loaded = data::loadDataFile(
        globals.workdir / file_name, file_name,
        [&](const json& root, data::FieldReader& reader) -> Status {
            auto parsed = parsePlayerStateFile(root, reader);
            if (!parsed) return fail(parsed.error());
            // Saves go to the file of the state's uid: a file holding
            // another uid would send every later save elsewhere.
            if (parsed->uid != uid) {
                reader.reject(Error::InvalidFormat, "uid",
                              fmt::format("holds {}, not the file's number {}", parsed->uid, uid));
                return fail(reader.error());
            }
            file = std::move(*parsed);
            return {};
        },
        {.max_size = kMaxSaveFileSize, .too_long = Error::StreamTooLong, .quiet_if_missing = true});
    if (!loaded) {
        // Only a missing file creates a player. A file that is unreadable, malformed, too long or
        // holds another uid refuses the login instead of being overwritten with defaults.
        if (loaded.error() == Error::FileNotFound) return newPlayer(globals);
        return fail(loaded.error());
    }
    // The callback sets file on every path where loading succeeds, so the dereference follows from
    // the check above.
    return fromFile(globals, *file);
}

Status save(const PlayerState& state, const GameGlobals& globals) {
    auto folder = globals.workdir / "saves";
    if (auto s = files::makeFolder(folder); !s) return s;
    std::string text =
        formatPlayerStateFile(state, globals.selected_avatar_id, globals.funmode_avatar_id);
    // Both this check and loading use kMaxSaveFileSize, so no file written here is rejected for
    // its length when it is read back.
    if (text.size() > kMaxSaveFileSize) return fail(Error::FileTooBig);
    const auto target = saveFilePath(globals.workdir, state.uid);
    // Saves run one at a time on the game server's thread, so none of this
    // uid's temporaries is in use: any there is a killed save's.
    files::removeStaleTemporaries(target);
    return files::replaceFile(target, text);
}

Status saveIfLoggedIn(const std::optional<PlayerState>& state, const GameGlobals& globals) {
    // With nobody logged in there is nothing to write, and the call succeeds.
    if (!state) return {};
    return save(*state, globals);
}

std::string formatLineupLine(std::uint32_t uid, std::span<const std::uint32_t> lineup) {
    // One JSON object on one line: uid 5 with {1304, 1313, 0, 0} gives {"uid": 5, "lineup": [1304,
    // 1313, 0, 0]} and a newline.
    return fmt::format("{{\"uid\": {}, \"lineup\": [{}]}}\n", uid, fmt::join(lineup, ", "));
}

Status saveLineupToConfig(const PlayerState& state, const GameGlobals& globals) {
    if (auto s = files::makeFolder(globals.workdir / "saves"); !s) return s;
    // In fun mode the fun-mode lineup is written; otherwise all four selected slots are written,
    // empty ones as 0.
    std::span<const std::uint32_t> lineup =
        globals.fun_mode_state.on_funmode
            ? std::span<const std::uint32_t>(globals.funmode_avatar_id)
            : std::span<const std::uint32_t>(globals.selected_avatar_id);
    const auto target = lineupFilePath(globals.workdir, state.uid);
    // Clears leftover temporaries of this target before the replace, as save does for the save
    // file.
    files::removeStaleTemporaries(target);
    return files::replaceFile(target, formatLineupLine(state.uid, lineup));
}

} // namespace brisvane::gameserver
