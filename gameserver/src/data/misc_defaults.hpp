#pragma once

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

// The new-player defaults of `misc.json` and the main character's gender and
// path.
namespace brisvane::gameserver::data::misc_defaults {

enum class Gender : std::uint8_t { male = 0, female = 1 };
enum class Path : std::uint8_t { warrior = 0, knight = 1, shaman = 2, memory = 3 };

struct Material {
    std::uint32_t id = 0;
    std::uint32_t count = 0;
    bool operator==(const Material&) const = default;
};

// A number member of a record and the key it has in the files.
template <typename Record> struct NumberKey {
    std::string_view key;
    std::uint32_t Record::*member = nullptr;
};

// Where a player stands: the new player's, and the same record in the save
// file and the live state.
struct Position {
    std::uint32_t plane_id = 0;
    std::uint32_t floor_id = 0;
    std::uint32_t entry_id = 0;
    bool operator==(const Position&) const = default;
};

// Each position member's key, the same in the defaults and the save file, in
// the order both are read and the save file is written.
inline constexpr std::array<NumberKey<Position>, 3> kPositionKeys{{
    {"plane_id", &Position::plane_id},
    {"floor_id", &Position::floor_id},
    {"entry_id", &Position::entry_id},
}};

// The seven numbers of a player that the defaults' player section, the save
// file and the live state all carry, under the same keys. Each of those
// records derives from this one, so a number added here reaches all three and
// a copy between them is one assignment of this part.
struct PlayerNumbers {
    std::uint32_t uid = 0;
    std::uint32_t level = 0;
    std::uint32_t world_level = 0;
    std::uint32_t stamina = 0;
    std::uint32_t mcoin = 0;
    std::uint32_t hcoin = 0;
    std::uint32_t scoin = 0;
    bool operator==(const PlayerNumbers&) const = default;
};

// Each number's key, the same in the defaults and the save file, in the order
// both are read and the save file is written.
inline constexpr std::array<NumberKey<PlayerNumbers>, 7> kPlayerNumberKeys{{
    {"uid", &PlayerNumbers::uid},
    {"level", &PlayerNumbers::level},
    {"world_level", &PlayerNumbers::world_level},
    {"stamina", &PlayerNumbers::stamina},
    {"mcoin", &PlayerNumbers::mcoin},
    {"hcoin", &PlayerNumbers::hcoin},
    {"scoin", &PlayerNumbers::scoin},
}};

struct Player : PlayerNumbers {
    std::vector<std::uint32_t> lineup;
    std::vector<std::uint32_t> funmode_lineup;
    std::vector<std::uint32_t> opened_chests;
    std::vector<Material> inventory;
    std::vector<std::uint32_t> skins;
    std::vector<std::uint32_t> player_outfits;
    Position position;
};

struct MiscDefaults {
    Player player;
    Gender mc_gender = Gender::female;
    Path mc_path = Path::memory;

    // Releases the six lists of `player`.
    void deinit();
};

// Reads the defaults from `path` (the working folder's "misc.json") through
// the data-file frame, so a rejected file logs one line naming it and the key.
// Errors: the file's open or read error (FileNotFound when missing); the JSON
// reader's errors (SyntaxError, UnexpectedEndOfInput, DuplicateField); a root
// without a "player" member is MissingPlayerSection; a missing required key is
// MissingField; a value of another JSON type (the root or "player" not an
// object included) or a number that is not an integer literal from 0 to
// 4294967295 is InvalidFormat.
Result<MiscDefaults> loadFromFile(const std::filesystem::path& path);

// The same conversion from an already parsed document.
Result<MiscDefaults> fromJson(const nlohmann::json& root, FieldReader& reader);

// A JSON array of integers (the member `key`) as a list of the same length
// and order.
Result<std::vector<std::uint32_t>> parseArrayU32(const nlohmann::json& value, std::string_view key,
                                                 FieldReader& reader);
// The "inventory" array: one Material per element, in order.
Result<std::vector<Material>> parseMaterials(const nlohmann::json& value, FieldReader& reader);
// Whether a record's reader refuses keys it does not know: misc.json may carry
// notes of its own, a save file holds only what the server writes.
enum class OtherKeys : std::uint8_t { ignored, rejected };
// The "position" object, read in the scope "position"; with `rejected` a key
// outside kPositionKeys is UnknownField before any member is read.
Result<Position> parsePosition(const nlohmann::json& value, FieldReader& reader,
                               OtherKeys other_keys = OtherKeys::ignored);
// The seven numbers, read in this order as required members of `object`.
inline void readPlayerNumbers(FieldReader& reader, const nlohmann::json& object,
                              PlayerNumbers& out) {
    for (const auto& [key, member] : kPlayerNumberKeys)
        out.*member = reader.u32(object, key);
}
// "mc_gender" and "mc_path" of the root object; never fail.
Gender parseGender(const nlohmann::json& root);
Path parsePath(const nlohmann::json& root);

} // namespace brisvane::gameserver::data::misc_defaults
