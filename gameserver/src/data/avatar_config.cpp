/*
 * Reads the avatar and skill-tree tables through readTable, which hands each table entry to a
 * lambda that pulls fields with the shared FieldReader. A failed table is returned as its error;
 * otherwise the list is wrapped in its config struct. Element and rarity texts are mapped to fixed
 * values rather than kept as strings.
 */
#include "gameserver/src/data/avatar_config.hpp"

#include "gameserver/src/data/table_reader.hpp"

#include <array>

namespace brisvane::gameserver::data::avatar_config {

using nlohmann::json;

Element parseElement(std::string_view text) noexcept {
    // The array order matches Element's numbering, so the matching index is cast straight to the
    // enum: "Ice" at index 2 gives Element::Ice. Text in any other spelling or case falls through
    // to None.
    static constexpr std::array<std::string_view, 7> kNames = {
        "Physical", "Fire", "Ice", "Thunder", "Wind", "Quantum", "Imaginary"};
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (text == kNames[i]) return static_cast<Element>(i);
    return Element::None;
}

std::uint32_t parseRarity(std::string_view text) noexcept {
    // Any other text, empty or misspelt included, yields 5.
    return text == "CombatPowerAvatarRarityType4" ? 4 : 5;
}

Result<AvatarSkillTreeConfig> parseAvatarSkillTreeConfig(const json& root, FieldReader& r) {
    auto list = readTable<AvatarSkillTree>(r, root, "avatar_skill_tree", [&](const json& e) {
        AvatarSkillTree point;
        point.point_id = r.u32(e, "PointID");
        point.avatar_id = r.u32(e, "AvatarID");
        point.level = r.u32(e, "Level");
        point.max_level = r.u32(e, "MaxLevel");
        return point;
    });
    if (!list) return fail(list.error());
    return AvatarSkillTreeConfig{std::move(*list)};
}

Result<AvatarConfig> parseAvatarConfig(const json& root, FieldReader& r) {
    auto list = readTable<Avatar>(r, root, "avatar_config", [&](const json& e) {
        Avatar avatar;
        avatar.avatar_id = r.u32(e, "AvatarID");
        avatar.adventure_player_id = r.u32(e, "AdventurePlayerID");
        // DamageType and Rarity are read as text and converted at once, so Avatar keeps only the
        // mapped values.
        avatar.damage_type = parseElement(r.text(e, "DamageType"));
        avatar.rarity = parseRarity(r.text(e, "Rarity"));
        return avatar;
    });
    if (!list) return fail(list.error());
    return AvatarConfig{std::move(*list)};
}

} // namespace brisvane::gameserver::data::avatar_config
