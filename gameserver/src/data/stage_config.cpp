/*
 * Reads the stage table into battle stages, each holding one list of monster ids per wave, with
 * the shared table reader handling the root and each record.
 */
#include "gameserver/src/data/stage_config.hpp"

#include "gameserver/src/data/table_reader.hpp"

namespace brisvane::gameserver::data::stage_config {

using nlohmann::json;

Result<StageConfig> parseStageConfig(const json& root, FieldReader& r) {
    auto list = readTable<Stage>(r, root, "stage_config", [&](const json& e) {
        Stage stage;
        stage.level = r.u32(e, "Level");
        stage.stage_id = r.u32(e, "StageID");
        const json& waves = r.array(e, "MonsterList");
        stage.monster_list.reserve(waves.size());
        for (const auto& wave : waves) {
            stage.monster_list.push_back(r.asU32List(wave, "MonsterList"));
            // Stops at the first bad wave; readRecordList then sees the failure and stops the
            // table, so readTable returns the reader's error.
            if (!r.ok()) break;
        }
        return stage;
    });
    if (!list) return fail(list.error());
    return StageConfig{std::move(*list)};
}

} // namespace brisvane::gameserver::data::stage_config
