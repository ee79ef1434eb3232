#pragma once

// Battle stages with their monster waves: resources/StageConfig.json.

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace brisvane::gameserver::data::stage_config {

struct Stage {
    std::vector<std::vector<std::uint32_t>> monster_list; // one list of monster ids per wave
    std::uint32_t level = 0;
    std::uint32_t stage_id = 0;
};

struct StageConfig {
    std::vector<Stage> stage_config;
};

Result<StageConfig> parseStageConfig(const nlohmann::json& root, FieldReader& reader);

} // namespace brisvane::gameserver::data::stage_config
