#pragma once

// The shared player-data export velbrook-data.json, converted into the same
// battle configuration as config.json.

#include "common/error.hpp"
#include "gameserver/src/data/game_config.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace brisvane::gameserver::data::velbrook_adapter {

inline constexpr std::string_view kFileName = "velbrook-data.json";
inline constexpr std::size_t kMaxFileSize = 16777216;
// A monster's "amount" multiplies it within its wave; these bounds keep a
// malformed amount from exhausting memory (real waves hold a handful).
inline constexpr std::uint64_t kMaxWaveMonsters = 1000;
inline constexpr std::uint64_t kMaxBattleMonsters = 100000;

// Converts a parsed export (parsed in member order, see parseOrderedJson).
Result<game_config::GameConfig> convert(const nlohmann::ordered_json& root, FieldReader& reader);

// Reads `workdir`/velbrook-data.json: nullopt when the file does not exist.
Result<std::optional<game_config::GameConfig>>
loadFromVelbrook(const std::filesystem::path& workdir);

} // namespace brisvane::gameserver::data::velbrook_adapter
