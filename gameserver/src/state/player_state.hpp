#pragma once

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"
#include "gameserver/src/data/misc_defaults.hpp"
#include "gameserver/src/state/inventory.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brisvane::gameserver {

struct GameGlobals;

// The player's live state, held by the session from login until it ends.
struct PlayerState : data::misc_defaults::PlayerNumbers {
    Inventory inventory;
    std::vector<std::uint32_t> opened_chests;
    data::misc_defaults::Position position;

    // An empty inventory and chest list, a position of zeros.
    static PlayerState init() { return {}; }
};

// The save file as read: the optional lists and the position are absent when
// the file leaves them out or gives null.
struct PlayerStateFile : data::misc_defaults::PlayerNumbers {
    struct Material {
        std::uint32_t tid = 0;
        std::uint32_t count = 0;
    };
    std::vector<Material> materials;
    std::optional<std::vector<std::uint32_t>> selected_lineup;
    std::optional<std::vector<std::uint32_t>> funmode_lineup;
    std::optional<std::vector<std::uint32_t>> opened_chests;
    std::optional<data::misc_defaults::Position> position;
};

// Save files larger than this are refused, on reading (StreamTooLong) and on
// writing (FileTooBig), so that every file save writes can be read back.
inline constexpr std::size_t kMaxSaveFileSize = std::size_t{1} << 20;

// "saves/<uid>.json" and "saves/<uid>_lineup.json" in `workdir`.
std::filesystem::path saveFilePath(const std::filesystem::path& workdir, std::uint32_t uid);
std::filesystem::path lineupFilePath(const std::filesystem::path& workdir, std::uint32_t uid);

// Reads a save file's document. Every object rejects a key it does not know
// (UnknownField) and a missing required key (MissingField). Integers are read
// as whole numbers (FieldReader::Integers::whole): a number that is not whole
// is InvalidFormat (InvalidCharacter for a text that is no number), one
// outside 0 to 4294967295 Overflow, a value of another JSON type
// InvalidFormat.
Result<PlayerStateFile> parsePlayerStateFile(const nlohmann::json& root, data::FieldReader& reader);

// The save file's text: all twelve keys in their fixed order, two blanks of
// indent per level, no line break after the final brace.
std::string formatPlayerStateFile(const PlayerState& state,
                                  std::span<const std::uint32_t> selected_lineup,
                                  std::span<const std::uint32_t> funmode_lineup);

// The login's state: the save file of the new-player defaults' uid when it
// exists, else a new player built from the defaults and saved at once. Sets
// selected_avatar_id and funmode_avatar_id from the file or the defaults. A save
// that cannot be read logs one line naming it ("saves/<uid>.json") and the
// error, or the key of a wrong-shaped file; a save whose "uid" is not its
// file's number is refused that way too (InvalidFormat), and nothing is
// written.
Result<PlayerState> loadOrCreate(GameGlobals& globals);

// Writes the state with the current lineups to saves/<uid>.json (replacing the
// old file only once the new one is complete).
Status save(const PlayerState& state, const GameGlobals& globals);

// save() for a session's state when a player is logged in; without one there
// is nothing to save.
Status saveIfLoggedIn(const std::optional<PlayerState>& state, const GameGlobals& globals);

// The one-line lineup file's text.
std::string formatLineupLine(std::uint32_t uid, std::span<const std::uint32_t> lineup);

// Writes the battle lineup (the fun-mode lineup when fun mode is on) to
// saves/<uid>_lineup.json.
Status saveLineupToConfig(const PlayerState& state, const GameGlobals& globals);

} // namespace brisvane::gameserver
