/*
 * Converts the scene, anchor and floor saved-value tables, whose records hold nested lists of
 * props, monsters, teleports, anchors and values. Each top-level table goes through readTable and
 * each nested list through readRecordList, all with one FieldReader, so the first failure
 * anywhere, in reading order, is the one the table reports. Positions and rotations are read by
 * readVector as objects of three signed integers.
 */
#include "gameserver/src/data/res_config.hpp"

#include "gameserver/src/data/table_reader.hpp"

namespace brisvane::gameserver::data::res_config {
namespace {

using nlohmann::json;

// Returns zeros without reading when the reader has already failed, at this key or earlier; the
// scope names the key, so a bad "y" in a prop's "pos" is reported inside "pos".
Vector readVector(FieldReader& r, const json& record, std::string_view key) {
    const json& v = r.object(record, key);
    Vector out;
    if (!r.ok()) return out;
    auto scope = r.enter(key);
    out.x = r.i32(v, "x");
    out.y = r.i32(v, "y");
    out.z = r.i32(v, "z");
    return out;
}

} // namespace

Result<SceneConfig> parseAnchor(const json& root, FieldReader& r) {
    // Within a scene record the lists are read as props, monsters, then teleports, which fixes
    // which failure is reported when several are wrong.
    auto list = readTable<ResConfig>(r, root, "scene_config", [&](const json& e) {
        ResConfig entry;
        entry.plane_id = r.u32(e, "planeID");
        entry.entry_id = r.u32(e, "entryID");
        // props, monsters and teleports are required arrays: an absent one is MissingField, an
        // empty one gives an empty list.
        entry.props = readRecordList<Props>(r, r.array(e, "props"), "props", [&](const json& p) {
            Props prop;
            prop.group_id = r.u32(p, "groupId");
            prop.inst_id = r.u32(p, "instId");
            prop.prop_state = r.u32(p, "propState");
            prop.prop_id = r.u32(p, "propId");
            prop.pos = readVector(r, p, "pos");
            prop.rot = readVector(r, p, "rot");
            return prop;
        });
        entry.monsters =
            readRecordList<Monsters>(r, r.array(e, "monsters"), "monsters", [&](const json& m) {
                Monsters monster;
                monster.group_id = r.u32(m, "groupId");
                monster.inst_id = r.u32(m, "instId");
                monster.event_id = r.u32(m, "eventId");
                monster.monster_id = r.u32(m, "monsterId");
                monster.pos = readVector(r, m, "pos");
                monster.rot = readVector(r, m, "rot");
                return monster;
            });
        entry.teleports =
            readRecordList<Teleports>(r, r.array(e, "teleports"), "teleports", [&](const json& t) {
                Teleports teleport;
                teleport.anchor_id = r.u32(t, "anchorId");
                teleport.group_id = r.u32(t, "groupId");
                teleport.inst_id = r.u32(t, "instId");
                teleport.teleport_id = r.u32(t, "teleportId");
                teleport.pos = readVector(r, t, "pos");
                teleport.rot = readVector(r, t, "rot");
                return teleport;
            });
        return entry;
    });
    if (!list) return fail(list.error());
    return SceneConfig{std::move(*list)};
}

Result<SceneAnchorConfig> parseAnchorConfig(const json& root, FieldReader& r) {
    auto list = readTable<AnchorConfig>(r, root, "anchor_config", [&](const json& e) {
        AnchorConfig entry;
        entry.entry_id = r.u32(e, "entryID");
        entry.anchor =
            readRecordList<Anchor>(r, r.array(e, "anchor"), "anchor", [&](const json& a) {
                Anchor anchor;
                anchor.id = r.u32(a, "ID");
                anchor.pos = readVector(r, a, "pos");
                anchor.rot = readVector(r, a, "rot");
                return anchor;
            });
        return entry;
    });
    if (!list) return fail(list.error());
    return SceneAnchorConfig{std::move(*list)};
}

Result<FloorSavedValuesConfig> parseFloorSavedValuesConfig(const json& root, FieldReader& r) {
    auto list = readTable<SavedValues>(r, root, "saved_values", [&](const json& e) {
        SavedValues floor;
        floor.floor_id = r.u32(e, "FloorID");
        floor.saved_values =
            readRecordList<Values>(r, r.array(e, "SavedValues"), "SavedValues", [&](const json& v) {
                Values value;
                // MaxValue is optional and signed; an absent key stays nullopt.
                value.max_value = r.optI32(v, "MaxValue");
                // value_or turns an absent Name into an empty text, so an absent Name and ""
                // cannot be told apart afterwards.
                value.name = r.optText(v, "Name").value_or(std::string());
                return value;
            });
        return floor;
    });
    if (!list) return fail(list.error());
    return FloorSavedValuesConfig{std::move(*list)};
}

} // namespace brisvane::gameserver::data::res_config
