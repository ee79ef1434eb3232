#pragma once

// Scene, anchor and floor-value tables: resources/res.json, resources/Anchor.json
// and resources/FloorSavedValuesConfig.json.

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisvane::gameserver::data::res_config {

// A position or rotation in the units of the game's tables, passed on unchanged.
struct Vector {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    friend bool operator==(const Vector&, const Vector&) = default;
};

struct Props {
    std::uint32_t group_id = 0;
    std::uint32_t inst_id = 0;
    std::uint32_t prop_state = 0;
    Vector pos;
    Vector rot;
    std::uint32_t prop_id = 0;
};

struct Monsters {
    std::uint32_t group_id = 0;
    std::uint32_t inst_id = 0;
    std::uint32_t event_id = 0;
    Vector pos;
    Vector rot;
    std::uint32_t monster_id = 0;
};

struct Teleports {
    std::uint32_t anchor_id = 0;
    std::uint32_t group_id = 0;
    std::uint32_t inst_id = 0;
    Vector pos;
    Vector rot;
    std::uint32_t teleport_id = 0;
};

// What stands at one map entry of one plane.
struct ResConfig {
    std::vector<Props> props;
    std::vector<Monsters> monsters;
    std::vector<Teleports> teleports;
    std::uint32_t plane_id = 0;
    std::uint32_t entry_id = 0;
};

struct SceneConfig {
    std::vector<ResConfig> scene_config;
};

struct Anchor {
    std::uint32_t id = 0;
    Vector pos;
    Vector rot;
};

struct AnchorConfig {
    std::vector<Anchor> anchor;
    std::uint32_t entry_id = 0;
};

struct SceneAnchorConfig {
    std::vector<AnchorConfig> anchor_config;
};

struct Values {
    std::string name; // empty when the file gives none
    std::optional<std::int32_t> max_value;
};

struct SavedValues {
    std::vector<Values> saved_values;
    std::uint32_t floor_id = 0;
};

struct FloorSavedValuesConfig {
    std::vector<SavedValues> floor_saved_values;
};

// Parses resources/res.json (the name is historical: it is not Anchor.json).
Result<SceneConfig> parseAnchor(const nlohmann::json& root, FieldReader& reader);
// Parses resources/Anchor.json.
Result<SceneAnchorConfig> parseAnchorConfig(const nlohmann::json& root, FieldReader& reader);
// Parses resources/FloorSavedValuesConfig.json.
Result<FloorSavedValuesConfig> parseFloorSavedValuesConfig(const nlohmann::json& root,
                                                           FieldReader& reader);

} // namespace brisvane::gameserver::data::res_config
