/*
 * Builds the new-player defaults from the parsed misc.json and offers its pieces (integer lists,
 * materials, position, gender, path) for use on their own. fromJson checks the root and its
 * "player" object, then reads each section in a fixed order through one FieldReader; since the
 * first failure sticks, a failed step keeps its default, later steps get neutral values, and the
 * error is taken from the reader at the end. Gender and path are read from the root, not from
 * "player", and never fail.
 */
#include "gameserver/src/data/misc_defaults.hpp"

#include "common/text.hpp"
#include "gameserver/src/data/table_reader.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brisvane::gameserver::data::misc_defaults {
namespace {

// The root's text value of `key`, or an empty view when it is absent or not a
// text (both fall through to the default choice).
std::string_view rootText(const nlohmann::json& root, std::string_view key) {
    if (!root.is_object()) return {};
    auto it = root.find(key);
    if (it == root.end() || !it->is_string()) return {};
    // The view points into the root's own string, so it is valid only while the tree lives.
    return it->get_ref<const std::string&>();
}

} // namespace

// Only the lists are reset; the numbers, position, gender and path keep their values.
void MiscDefaults::deinit() {
    player.lineup = {};
    player.funmode_lineup = {};
    player.opened_chests = {};
    player.inventory = {};
    player.skins = {};
    player.player_outfits = {};
}

Result<std::vector<std::uint32_t>> parseArrayU32(const nlohmann::json& value, std::string_view key,
                                                 FieldReader& reader) {
    auto out = reader.asU32List(value, key);
    // ok() also reflects any earlier failure of the reader, so after one this returns that error
    // even for a well-formed array.
    if (!reader.ok()) return fail(reader.error());
    return out;
}

Result<std::vector<Material>> parseMaterials(const nlohmann::json& value, FieldReader& reader) {
    auto out = readRecordList<Material>(reader, value, "inventory", [&](const nlohmann::json& m) {
        return Material{.id = reader.u32(m, "id"), .count = reader.u32(m, "count")};
    });
    if (!reader.ok()) return fail(reader.error());
    return out;
}

Result<Position> parsePosition(const nlohmann::json& value, FieldReader& reader,
                               OtherKeys other_keys) {
    static constexpr auto kKeys = [] {
        std::array<std::string_view, kPositionKeys.size()> keys{};
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = kPositionKeys[i].key;
        return keys;
    }();
    auto scope = reader.enter("position");
    // Its result is not needed: the failure sticks and, coming first, is the one reported. With
    // rejected, {"plane_id":1,"floor_id":2,"entry_id":3,"x":0} fails with UnknownField at "x";
    // with ignored it gives {1, 2, 3}.
    if (other_keys == OtherKeys::rejected) reader.knownKeysOnly(value, kKeys);
    Position p;
    for (const auto& [key, member] : kPositionKeys)
        p.*member = reader.u32(value, key);
    if (!reader.ok()) return fail(reader.error());
    return p;
}

Gender parseGender(const nlohmann::json& root) {
    // Only a text equal to "male" ignoring ASCII case gives male, so "MALE" is male while "Male ",
    // a number or an absent key is female.
    return equalsIgnoringAsciiCase(rootText(root, "mc_gender"), "male") ? Gender::male
                                                                        : Gender::female;
}

Path parsePath(const nlohmann::json& root) {
    std::string_view text = rootText(root, "mc_path");
    if (equalsIgnoringAsciiCase(text, "warrior")) return Path::warrior;
    if (equalsIgnoringAsciiCase(text, "knight")) return Path::knight;
    if (equalsIgnoringAsciiCase(text, "shaman")) return Path::shaman;
    return Path::memory;
}

Result<MiscDefaults> fromJson(const nlohmann::json& root, FieldReader& reader) {
    if (!reader.expectObject(root, "(root)")) return fail(reader.error());
    const nlohmann::json* player = FieldReader::find(root, "player");
    if (!player) {
        // An absent section has its own error rather than MissingField.
        reader.reject(Error::MissingPlayerSection, "player", "missing");
        return fail(reader.error());
    }
    if (!reader.expectObject(*player, "player")) return fail(reader.error());

    MiscDefaults out;
    Player& p = out.player;
    auto scope = reader.enter("player");
    // A failure sticks in the reader, so the steps run on and the first
    // failure in reading order is the one reported.
    auto list = [&](std::string_view key, std::vector<std::uint32_t>& to) {
        // reader.array gives an empty array for an absent or non-array key, so the list stays
        // empty and the recorded failure is reported at the end.
        if (auto ids = parseArrayU32(reader.array(*player, key), key, reader)) to = std::move(*ids);
    };
    list("lineup", p.lineup);
    list("funmode_lineup", p.funmode_lineup);
    list("opened_chests", p.opened_chests);
    if (auto materials = parseMaterials(reader.array(*player, "inventory"), reader))
        p.inventory = std::move(*materials);
    list("skins", p.skins);
    list("player_outfits", p.player_outfits);
    out.mc_gender = parseGender(root);
    out.mc_path = parsePath(root);
    readPlayerNumbers(reader, *player, p);
    if (auto position = parsePosition(reader.object(*player, "position"), reader))
        p.position = *position;
    if (!reader.ok()) return fail(reader.error());
    return out;
}

Result<MiscDefaults> loadFromFile(const std::filesystem::path& path) {
    return loadDataFileAs<MiscDefaults>(path, path.filename().string(), fromJson);
}

} // namespace brisvane::gameserver::data::misc_defaults
