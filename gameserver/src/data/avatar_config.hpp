/*
 * Plain records for the avatar and skill-tree tables and the functions that fill them; each config
 * struct wraps one vector in table order.
 */
#pragma once

// Avatar and skill-tree tables: resources/AvatarConfig.json and
// resources/AvatarSkillTreeConfig.json.

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace brisvane::gameserver::data::avatar_config {

// One skill-tree point of one avatar with its current and maximum level, as read from the table.
struct AvatarSkillTree {
    std::uint32_t point_id = 0;
    std::uint32_t avatar_id = 0;
    std::uint32_t level = 0;
    std::uint32_t max_level = 0;
};

struct AvatarSkillTreeConfig {
    std::vector<AvatarSkillTree> avatar_skill_tree_config;
};

// Values 0 to 6 follow the order of parseElement's name array, which casts indices straight to
// this enum; reordering either breaks the mapping. None, 7, is both the fallback and Avatar's
// default.
enum class Element : std::uint8_t {
    Physical = 0,
    Fire = 1,
    Ice = 2,
    Thunder = 3,
    Wind = 4,
    Quantum = 5,
    Imaginary = 6,
    None = 7,
};

struct Avatar {
    std::uint32_t avatar_id = 0;
    std::uint32_t adventure_player_id = 0;
    // The default of 5 matches parseRarity's fallback, so an unconverted record and an unknown
    // rarity text agree.
    std::uint32_t rarity = 5; // 4 or 5
    Element damage_type = Element::None;
};

struct AvatarConfig {
    std::vector<Avatar> avatar_config;
};

// Exact, case-sensitive names; anything else is None.
Element parseElement(std::string_view text) noexcept;
// 4 for "CombatPowerAvatarRarityType4", else 5.
std::uint32_t parseRarity(std::string_view text) noexcept;

Result<AvatarSkillTreeConfig> parseAvatarSkillTreeConfig(const nlohmann::json& root,
                                                         FieldReader& reader);
Result<AvatarConfig> parseAvatarConfig(const nlohmann::json& root, FieldReader& reader);

} // namespace brisvane::gameserver::data::avatar_config
