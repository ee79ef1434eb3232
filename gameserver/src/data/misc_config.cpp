/*
 * Converts the smaller resource tables from parsed JSON into their record lists, all through the
 * one FieldReader the caller passes in. Most parsers hand readTable the table's root key and a
 * lambda that builds one record with that same reader, so a failure in any record sticks in the
 * reader and a failed Result is passed on by its error. The interaction and buff text tables are
 * walked by hand, the first because its root is a bare array whose records may be skipped, the
 * second because its lists may be absent or null.
 */
#include "gameserver/src/data/misc_config.hpp"

#include "gameserver/src/data/table_reader.hpp"

namespace brisvane::gameserver::data::misc_config {

using nlohmann::json;

Result<MapEntranceConfig> parseMapEntranceConfig(const json& root, FieldReader& r) {
    auto list = readTable<MapEntrance>(r, root, "map_entrance_config", [&](const json& e) {
        MapEntrance m;
        m.id = r.u32(e, "ID");
        m.floor_id = r.u32(e, "FloorID");
        m.plane_id = r.u32(e, "PlaneID");
        m.begin_main_mission_idlist = r.u32List(e, "BeginMainMissionList");
        m.finish_main_mission_idlist = r.u32List(e, "FinishMainMissionList");
        m.finish_sub_mission_idlist = r.u32List(e, "FinishSubMissionList");
        return m;
    });
    if (!list) return fail(list.error());
    return MapEntranceConfig{std::move(*list)};
}

Result<MazePlaneConfig> parseMazePlaneConfig(const json& root, FieldReader& r) {
    auto list = readTable<MazePlane>(r, root, "maze_plane_config", [&](const json& e) {
        MazePlane p;
        p.start_floor_id = r.u32(e, "StartFloorID");
        p.challenge_plane_id = r.u32(e, "PlaneID");
        p.world_id = r.u32(e, "WorldID");
        p.floor_id_list = r.u32List(e, "FloorIDList");
        return p;
    });
    if (!list) return fail(list.error());
    return MazePlaneConfig{std::move(*list)};
}

Result<QuestConfig> parseQuestConfig(const json& root, FieldReader& r) {
    auto list = readTable<Quest>(r, root, "quest_config",
                                 [&](const json& e) { return Quest{r.u32(e, "QuestID")}; });
    if (!list) return fail(list.error());
    return QuestConfig{std::move(*list)};
}

Result<ActivityConfig> parseActivityConfig(const json& root, FieldReader& r) {
    auto list = readTable<Activity>(r, root, "activity_config", [&](const json& e) {
        Activity a;
        // ActivityPanelID may be absent (nullopt), but optU32 has no null_is_absent, so a JSON
        // null here is a wrong-typed value and fails the table.
        a.panel_id = r.optU32(e, "ActivityPanelID");
        a.activity_id = r.u32(e, "ActivityID");
        a.activity_module_list = r.u32List(e, "ActivityModuleIDList");
        return a;
    });
    if (!list) return fail(list.error());
    return ActivityConfig{std::move(*list)};
}

Result<MainMissionConfig> parseMainMissionConfig(const json& root, FieldReader& r) {
    auto list = readTable<MainMission>(r, root, "main_mission_config", [&](const json& e) {
        return MainMission{r.u32(e, "MainMissionID")};
    });
    if (!list) return fail(list.error());
    return MainMissionConfig{std::move(*list)};
}

Result<TutorialGuideConfig> parseTutorialGuideConfig(const json& root, FieldReader& r) {
    auto list = readTable<TutorialGuide>(r, root, "tutorial_guide_config", [&](const json& e) {
        return TutorialGuide{r.u32(e, "GroupID")};
    });
    if (!list) return fail(list.error());
    return TutorialGuideConfig{std::move(*list)};
}

Result<TutorialConfig> parseTutorialConfig(const json& root, FieldReader& r) {
    auto list = readTable<Tutorial>(r, root, "tutorial_config", [&](const json& e) {
        return Tutorial{r.u32(e, "TutorialID")};
    });
    if (!list) return fail(list.error());
    return TutorialConfig{std::move(*list)};
}

Result<PlayerIconConfig> parsePlayerIconConfig(const json& root, FieldReader& r) {
    auto list = readTable<PlayerIcon>(r, root, "player_icon_config",
                                      [&](const json& e) { return PlayerIcon{r.u32(e, "ID")}; });
    if (!list) return fail(list.error());
    return PlayerIconConfig{std::move(*list)};
}

Result<InteractConfig> parseInteractConfig(const json& root, FieldReader& r) {
    InteractConfig out;
    if (!r.expectArray(root, "(root)")) return fail(r.error());
    // The reserve counts records that are later skipped as well; it only sizes the buffer.
    out.interact_config.reserve(root.size());
    std::size_t index = 0;
    for (const auto& e : root) {
        // The index counts every element, skipped ones too, so a message names the record by its
        // place in the file's array.
        auto scope = r.enter("(root)", index++);
        // A non-object element stops the walk at once, leaving its failure as the one returned
        // below.
        if (!r.expectObject(e, "(record)")) break;
        auto id = r.optU32(e, "InteractID");
        // A wrong-typed InteractID is a failure rather than a missing id, so this check must come
        // before the skip.
        if (!r.ok()) break;
        if (!id) continue; // a record without an id is not an interaction
        InteractEntry entry;
        entry.interact_id = *id;
        // With null_is_absent, {"InteractID":7,"SrcState":null} gives entry 7 with src_state
        // nullopt, the same as leaving the key out, while "" stays an empty text.
        entry.src_state = r.optText(e, "SrcState", /*null_is_absent=*/true);
        entry.target_state = r.optText(e, "TargetState", /*null_is_absent=*/true);
        if (!r.ok()) break;
        out.interact_config.push_back(std::move(entry));
    }
    if (!r.ok()) return fail(r.error());
    return out;
}

Result<TextMapConfig> parseTextMapConfig(const json& root, FieldReader& r) {
    TextMapConfig out;
    // The root must be an object, but its table key may be absent or null, which returns an empty
    // config instead of MissingField.
    if (!r.expectObject(root, "(root)")) return fail(r.error());
    const json* groups = r.optArray(root, "text_map_config", /*null_is_absent=*/true);
    if (!r.ok()) return fail(r.error());
    if (!groups) return out;
    // An absent or null buff list gives an empty list; a list of another type fails inside
    // optArray, comes back null here, and the failure surfaces at the final ok() check.
    auto readBuffs = [&](const json& group, std::string_view key) {
        std::vector<BuffList> buffs;
        const json* list = r.optArray(group, key, /*null_is_absent=*/true);
        if (!list) return buffs;
        return readRecordList<BuffList>(r, *list, key, [&](const json& b) {
            BuffList buff;
            buff.name = r.text(b, "name");
            buff.id = r.u32(b, "id");
            return buff;
        });
    };
    out.text_map_config =
        readRecordList<TextMap>(r, *groups, "text_map_config", [&](const json& g) {
            TextMap group;
            // Both buff lists are read before GroupID, so when several values are wrong the first
            // one reported is in the buff lists.
            group.buff_list1 = readBuffs(g, "BuffList1");
            group.buff_list2 = readBuffs(g, "BuffList2");
            group.group_id = r.u32(g, "GroupID");
            return group;
        });
    // readRecordList hands back a plain list, so only the reader tells whether the groups were
    // read.
    if (!r.ok()) return fail(r.error());
    return out;
}

} // namespace brisvane::gameserver::data::misc_config
