/*
 * Reads and writes a player's save as JSON in the work directory's "saves" folder. loadOrCreate
 * reads the save named by the default uid. parsePlayerStateFile checks it, rejecting unknown keys
 * and any number that u32FromWholeNumber refuses, and fromFile turns it into a PlayerState. A
 * missing file instead makes a new player from the defaults and saves it at once. save writes the
 * text of formatPlayerStateFile, whose keys are exactly those convert accepts, so a field added to
 * one must be added to the other. The lineups live in GameGlobals, not in PlayerState, so loading
 * also overwrites those shared lineups.
 */
#include "gameserver/src/player_state.hpp"

#include "gameserver/src/data/atomic_file.hpp"
#include "gameserver/src/data/json_fields.hpp"
#include "gameserver/src/data/json_file.hpp"
#include "gameserver/src/globals.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <string_view>

namespace brisvane::gameserver {
namespace {

using nlohmann::json;

// Checks only that no key falls outside `known`; a known key that is missing passes here and is
// caught later by the read that requires it. A value that is not a JSON object fails with
// InvalidFormat.
Status onlyKnownKeys(const json& object, std::initializer_list<std::string_view> known) {
    if (!object.is_object()) return fail(Error::InvalidFormat);
    for (const auto& [key, value] : object.items())
        if (std::find(known.begin(), known.end(), key) == known.end())
            return fail(Error::UnknownField);
    return {};
}

// Fails with requiredMember's error when the key is absent, otherwise returns whatever
// u32FromWholeNumber makes of the value.
Result<std::uint32_t> requiredU32(const json& object, std::string_view key) {
    auto member = data::requiredMember(object, key);
    if (!member) return fail(member.error());
    return data::u32FromWholeNumber(**member);
}

// Stops at the first element that is not accepted and returns its error; no partial list is
// returned.
Result<std::vector<std::uint32_t>> u32Array(const json& value) {
    if (!value.is_array()) return fail(Error::InvalidFormat);
    std::vector<std::uint32_t> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto v = data::u32FromWholeNumber(element);
        if (!v) return fail(v.error());
        out.push_back(*v);
    }
    return out;
}

// Absent and null both leave the list unset.
Status optionalU32Array(const json& root, std::string_view key,
                        std::optional<std::vector<std::uint32_t>>& out) {
    // An array that is present but holds a bad element fails the whole parse, and `out` is left as
    // it was.
    auto it = root.find(key);
    if (it == root.end() || it->is_null()) return {};
    auto list = u32Array(*it);
    if (!list) return fail(list.error());
    out = std::move(*list);
    return {};
}

// The checks run in a fixed order: unknown top-level keys, the seven numbers, materials, the three
// optional lists, then position. The first failure is returned, so a file with several faults
// reports only the earliest.
Result<PlayerStateFile> convert(const json& root) {
    if (auto s = onlyKnownKeys(root, {"uid", "level", "world_level", "stamina", "mcoin", "hcoin",
                                      "scoin", "materials", "selected_lineup", "funmode_lineup",
                                      "opened_chests", "position"});
        !s)
        return fail(s.error());
    PlayerStateFile file;
    struct Field {
        const char* key;
        std::uint32_t PlayerStateFile::*member;
    };
    // Every entry is required and the table is read in this order, so a file missing both "level"
    // and "stamina" fails on "level".
    static constexpr Field kNumbers[] = {
        {"uid", &PlayerStateFile::uid},
        {"level", &PlayerStateFile::level},
        {"world_level", &PlayerStateFile::world_level},
        {"stamina", &PlayerStateFile::stamina},
        {"mcoin", &PlayerStateFile::mcoin},
        {"hcoin", &PlayerStateFile::hcoin},
        {"scoin", &PlayerStateFile::scoin},
    };
    for (const auto& f : kNumbers) {
        auto v = requiredU32(root, f.key);
        if (!v) return fail(v.error());
        file.*f.member = *v;
    }
    auto materials = data::requiredMember(root, "materials");
    if (!materials) return fail(materials.error());
    // "materials" must be present but may be an empty array; each element must be an object with
    // only the keys tid and count, and both are required.
    if (!(*materials)->is_array()) return fail(Error::InvalidFormat);
    file.materials.reserve((*materials)->size());
    for (const auto& element : **materials) {
        if (auto s = onlyKnownKeys(element, {"tid", "count"}); !s) return fail(s.error());
        auto tid = requiredU32(element, "tid");
        if (!tid) return fail(tid.error());
        auto count = requiredU32(element, "count");
        if (!count) return fail(count.error());
        file.materials.push_back({*tid, *count});
    }
    if (auto s = optionalU32Array(root, "selected_lineup", file.selected_lineup); !s)
        return fail(s.error());
    if (auto s = optionalU32Array(root, "funmode_lineup", file.funmode_lineup); !s)
        return fail(s.error());
    if (auto s = optionalU32Array(root, "opened_chests", file.opened_chests); !s)
        return fail(s.error());
    // Position as a whole is optional, but once it is present and not null, all three ids are
    // required.
    if (auto it = root.find("position"); it != root.end() && !it->is_null()) {
        if (auto s = onlyKnownKeys(*it, {"plane_id", "floor_id", "entry_id"}); !s)
            return fail(s.error());
        Position p;
        for (auto [key, member] : {std::pair{"plane_id", &Position::plane_id},
                                   std::pair{"floor_id", &Position::floor_id},
                                   std::pair{"entry_id", &Position::entry_id}}) {
            auto v = requiredU32(*it, key);
            if (!v) return fail(v.error());
            p.*member = *v;
        }
        file.position = p;
    }
    return file;
}

// Writes every slot of selectedAvatarID: ids beyond its size are dropped and slots past the end of
// `ids` become 0. With four slots, ids {1001, 1002} give {1001, 1002, 0, 0}.
void setSelectedLineup(GameGlobals& globals, std::span<const std::uint32_t> ids) {
    for (std::size_t i = 0; i < globals.selectedAvatarID.size(); ++i)
        globals.selectedAvatarID[i] = i < ids.size() ? ids[i] : 0;
}

// The shared lineups in globals are set before the save, so they keep the defaults even when the
// save fails and this returns its error.
Result<PlayerState> newPlayer(GameGlobals& globals) {
    const auto& defaults = globals.global_misc_defaults.player;
    PlayerState state = PlayerState::init();
    state.uid = defaults.uid;
    state.level = defaults.level;
    state.world_level = defaults.world_level;
    state.stamina = defaults.stamina;
    state.mcoin = defaults.mcoin;
    state.hcoin = defaults.hcoin;
    state.scoin = defaults.scoin;
    state.position = {defaults.position.plane_id, defaults.position.floor_id,
                      defaults.position.entry_id};
    for (const auto& m : defaults.inventory)
        state.inventory.addMaterial(m.id, m.count);
    globals.funmodeAvatarID.assign(defaults.funmode_lineup.begin(), defaults.funmode_lineup.end());
    setSelectedLineup(globals, defaults.lineup);
    state.opened_chests = defaults.opened_chests;
    // Writing the new player at once lets the next loadOrCreate find a save instead of building
    // from the defaults again.
    if (auto s = save(state, globals); !s) return fail(s.error());
    return state;
}

// A lineup absent from the file leaves the one already in globals untouched; a missing position
// falls back to the default one.
PlayerState fromFile(GameGlobals& globals, const PlayerStateFile& file) {
    PlayerState state = PlayerState::init();
    state.uid = file.uid;
    state.level = file.level;
    state.world_level = file.world_level;
    state.stamina = file.stamina;
    state.mcoin = file.mcoin;
    state.hcoin = file.hcoin;
    state.scoin = file.scoin;
    if (file.selected_lineup) setSelectedLineup(globals, *file.selected_lineup);
    if (file.funmode_lineup)
        globals.funmodeAvatarID.assign(file.funmode_lineup->begin(), file.funmode_lineup->end());
    for (const auto& m : file.materials)
        state.inventory.addMaterial(m.tid, m.count);
    // Appended to whatever PlayerState::init() already put in the list, not assigned over it.
    if (file.opened_chests)
        state.opened_chests.insert(state.opened_chests.end(), file.opened_chests->begin(),
                                   file.opened_chests->end());
    if (file.position) {
        state.position = *file.position;
    } else {
        const auto& p = globals.global_misc_defaults.player.position;
        state.position = {p.plane_id, p.floor_id, p.entry_id};
    }
    return state;
}

// Emits one id per line with commas between them; `last` decides whether the entry ends with a
// comma, which JSON forbids after the final member.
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
    return workdir / "saves" / fmt::format("{}.json", uid);
}

std::filesystem::path lineupFilePath(const std::filesystem::path& workdir, std::uint32_t uid) {
    return workdir / "saves" / fmt::format("{}_lineup.json", uid);
}

// A bad_alloc thrown while building the lists becomes OutOfMemory; every other failure comes back
// from convert as a value.
Result<PlayerStateFile> parsePlayerStateFile(const nlohmann::json& root) {
    try {
        return convert(root);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

// The field order and spelling match the key list convert accepts. The text ends at the closing
// brace with no newline.
std::string formatPlayerStateFile(const PlayerState& state,
                                  std::span<const std::uint32_t> selected_lineup,
                                  std::span<const std::uint32_t> funmode_lineup) {
    std::string out = "{\n";
    out += fmt::format("  \"uid\": {},\n", state.uid);
    out += fmt::format("  \"level\": {},\n", state.level);
    out += fmt::format("  \"world_level\": {},\n", state.world_level);
    out += fmt::format("  \"stamina\": {},\n", state.stamina);
    out += fmt::format("  \"mcoin\": {},\n", state.mcoin);
    out += fmt::format("  \"hcoin\": {},\n", state.hcoin);
    out += fmt::format("  \"scoin\": {},\n", state.scoin);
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
    out += fmt::format("  \"position\": {{\n    \"plane_id\": {},\n    \"floor_id\": {},\n"
                       "    \"entry_id\": {}\n  }}\n}}",
                       state.position.plane_id, state.position.floor_id, state.position.entry_id);
    return out;
}

Result<PlayerState> loadOrCreate(GameGlobals& globals) {
    try {
        // The save of the uid that a new player gets: a player whose defaults
        // carry another uid than 1 still finds the progress saved last time.
        auto path = saveFilePath(globals.workdir, globals.global_misc_defaults.player.uid);
        // Reading is capped at kMaxSaveFileSize, and a larger file fails with StreamTooLong. Only
        // FileNotFound leads to a new player; any other error, including one from parsing, is
        // returned and nothing is written.
        auto text = data::readWholeFile(path, kMaxSaveFileSize, Error::StreamTooLong);
        if (!text) {
            if (text.error() == Error::FileNotFound) return newPlayer(globals);
            return fail(text.error());
        }
        auto root = data::parseJson(*text);
        if (!root) return fail(root.error());
        auto file = parsePlayerStateFile(*root);
        if (!file) return fail(file.error());
        return fromFile(globals, *file);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

// Creates the saves folder when needed and names the file by state.uid. Text over kMaxSaveFileSize
// fails with FileTooBig before anything is written.
Status save(const PlayerState& state, const GameGlobals& globals) {
    try {
        auto folder = globals.workdir / "saves";
        if (auto s = data::makeFolder(folder); !s) return s;
        std::string text =
            formatPlayerStateFile(state, globals.selectedAvatarID, globals.funmodeAvatarID);
        if (text.size() > kMaxSaveFileSize) return fail(Error::FileTooBig);
        return data::replaceFile(saveFilePath(globals.workdir, state.uid), text);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

// Writes one JSON object on a single line with a trailing newline: uid 7 and lineup {1001, 1002}
// give {"uid": 7, "lineup": [1001, 1002]} followed by a newline.
std::string formatLineupLine(std::uint32_t uid, std::span<const std::uint32_t> lineup) {
    return fmt::format("{{\"uid\": {}, \"lineup\": [{}]}}\n", uid, fmt::join(lineup, ", "));
}

Status saveLineupToConfig(const PlayerState& state, const GameGlobals& globals) {
    try {
        if (auto s = data::makeFolder(globals.workdir / "saves"); !s) return s;
        // Saves the lineup in use: the fun-mode one when FunMode().on_funmode is set, the selected
        // one otherwise.
        std::span<const std::uint32_t> lineup =
            globals.FunMode().on_funmode ? std::span<const std::uint32_t>(globals.funmodeAvatarID)
                                         : std::span<const std::uint32_t>(globals.selectedAvatarID);
        return data::replaceFile(lineupFilePath(globals.workdir, state.uid),
                                 formatLineupLine(state.uid, lineup));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace brisvane::gameserver
