#include "gameserver/src/data/misc_defaults.hpp"

#include "gameserver/src/data/json_fields.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json.hpp>

#include <new>
#include <string>
#include <string_view>

namespace brisvane::gameserver::data::misc_defaults {
namespace {

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The root's text value of `key`, or an empty view when it is absent or not a
// text (both fall through to the default choice).
std::string_view rootText(const nlohmann::json& root, std::string_view key) {
    if (!root.is_object()) return {};
    auto it = root.find(key);
    if (it == root.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

Status readU32(const nlohmann::json& object, std::string_view key, std::uint32_t& out) {
    auto member = requiredMember(object, key);
    if (!member) return fail(member.error());
    auto value = u32FromIntegerLiteral(**member);
    if (!value) return fail(value.error());
    out = *value;
    return {};
}

Status readList(const nlohmann::json& player, std::string_view key,
                std::vector<std::uint32_t>& out) {
    auto member = requiredMember(player, key);
    if (!member) return fail(member.error());
    auto list = parseArrayU32(**member);
    if (!list) return fail(list.error());
    out = std::move(*list);
    return {};
}

Result<MiscDefaults> convert(const nlohmann::json& root) {
    if (!root.is_object()) return fail(Error::InvalidFormat);
    auto found = root.find("player");
    if (found == root.end()) return fail(Error::MissingPlayerSection);
    const nlohmann::json& player = *found;
    if (!player.is_object()) return fail(Error::InvalidFormat);

    MiscDefaults out;
    Player& p = out.player;
    if (auto s = readList(player, "lineup", p.lineup); !s) return fail(s.error());
    if (auto s = readList(player, "funmode_lineup", p.funmode_lineup); !s) return fail(s.error());
    if (auto s = readList(player, "opened_chests", p.opened_chests); !s) return fail(s.error());
    {
        auto member = requiredMember(player, "inventory");
        if (!member) return fail(member.error());
        auto materials = parseMaterials(**member);
        if (!materials) return fail(materials.error());
        p.inventory = std::move(*materials);
    }
    if (auto s = readList(player, "skins", p.skins); !s) return fail(s.error());
    if (auto s = readList(player, "player_outfits", p.player_outfits); !s) return fail(s.error());
    out.mc_gender = parseGender(root);
    out.mc_path = parsePath(root);
    struct Field {
        const char* key;
        std::uint32_t Player::*member;
    };
    static constexpr Field kNumbers[] = {
        {"uid", &Player::uid},
        {"level", &Player::level},
        {"world_level", &Player::world_level},
        {"stamina", &Player::stamina},
        {"mcoin", &Player::mcoin},
        {"hcoin", &Player::hcoin},
        {"scoin", &Player::scoin},
    };
    for (const auto& f : kNumbers)
        if (auto s = readU32(player, f.key, p.*f.member); !s) return fail(s.error());
    auto position = requiredMember(player, "position");
    if (!position) return fail(position.error());
    auto pos = parsePosition(**position);
    if (!pos) return fail(pos.error());
    p.position = *pos;
    return out;
}

} // namespace

void MiscDefaults::deinit() {
    player.lineup = {};
    player.funmode_lineup = {};
    player.opened_chests = {};
    player.inventory = {};
    player.skins = {};
    player.player_outfits = {};
}

Result<std::vector<std::uint32_t>> parseArrayU32(const nlohmann::json& value) {
    if (!value.is_array()) return fail(Error::InvalidFormat);
    std::vector<std::uint32_t> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto v = u32FromIntegerLiteral(element);
        if (!v) return fail(v.error());
        out.push_back(*v);
    }
    return out;
}

Result<std::vector<Material>> parseMaterials(const nlohmann::json& value) {
    if (!value.is_array()) return fail(Error::InvalidFormat);
    std::vector<Material> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        Material m;
        if (auto s = readU32(element, "id", m.id); !s) return fail(s.error());
        if (auto s = readU32(element, "count", m.count); !s) return fail(s.error());
        out.push_back(m);
    }
    return out;
}

Result<Position> parsePosition(const nlohmann::json& value) {
    Position p;
    if (auto s = readU32(value, "plane_id", p.plane_id); !s) return fail(s.error());
    if (auto s = readU32(value, "floor_id", p.floor_id); !s) return fail(s.error());
    if (auto s = readU32(value, "entry_id", p.entry_id); !s) return fail(s.error());
    return p;
}

Gender parseGender(const nlohmann::json& root) {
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

Result<MiscDefaults> fromJson(const nlohmann::json& root) {
    try {
        return convert(root);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

Result<MiscDefaults> loadFromFile(const std::filesystem::path& path) {
    auto root = readJsonFile(path);
    if (!root) return fail(root.error());
    return fromJson(*root);
}

} // namespace brisvane::gameserver::data::misc_defaults
