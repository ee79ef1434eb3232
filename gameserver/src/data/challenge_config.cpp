/*
 * Parses the four challenge tables in one pattern. readTable walks the named table and hands each
 * entry to a lambda that fills one record field by field through the shared FieldReader. A failed
 * table is returned as its error; otherwise the vector is wrapped in its config struct. Fields
 * that entries may lack are read with optU32, id lists with u32List.
 */
#include "gameserver/src/data/challenge_config.hpp"

#include "gameserver/src/data/table_reader.hpp"

namespace brisvane::gameserver::data::challenge_config {

using nlohmann::json;

Result<ChallengeMazeConfig> parseChallengeConfig(const json& root, FieldReader& r) {
    auto list = readTable<ChallengeConfig>(r, root, "challenge_config", [&](const json& e) {
        ChallengeConfig c;
        c.id = r.u32(e, "ID");
        c.group_id = r.u32(e, "GroupID");
        // Floor is read with optU32 so an entry without it leaves the optional empty, while the
        // required fields around it use u32.
        c.floor = r.optU32(e, "Floor");
        c.maze_buff_id = r.u32(e, "MazeBuffID");
        c.map_entrance_id = r.u32(e, "MapEntranceID");
        c.map_entrance_id2 = r.u32(e, "MapEntranceID2");
        c.maze_group_id1 = r.u32(e, "MazeGroupID1");
        // Only the second group id is optional; MazeGroupID1 is read as required.
        c.maze_group_id2 = r.optU32(e, "MazeGroupID2");
        // Each id list keeps its set number: lists ending in 1 fill the set 1 fields and lists
        // ending in 2 the set 2 fields.
        c.npc_monster_id_list1 = r.u32List(e, "NpcMonsterIDList1");
        c.npc_monster_id_list2 = r.u32List(e, "NpcMonsterIDList2");
        c.event_id_list1 = r.u32List(e, "EventIDList1");
        c.event_id_list2 = r.u32List(e, "EventIDList2");
        return c;
    });
    if (!list) return fail(list.error());
    return ChallengeMazeConfig{std::move(*list)};
}

Result<ChallengePeakConfig> parseChallengePeakConfig(const json& root, FieldReader& r) {
    // The peak table carries a single group, monster list and event list per entry, plus a tag
    // list.
    auto list = readTable<ChallengePeak>(r, root, "challenge_peak_config", [&](const json& e) {
        ChallengePeak p;
        p.id = r.u32(e, "ID");
        p.map_entrance_id = r.u32(e, "MapEntranceID");
        p.maze_group_id = r.u32(e, "MazeGroupID");
        p.tag_list = r.u32List(e, "TagList");
        p.npc_monster_id_list = r.u32List(e, "NpcMonsterIDList");
        p.event_id_list = r.u32List(e, "EventIDList");
        return p;
    });
    if (!list) return fail(list.error());
    return ChallengePeakConfig{std::move(*list)};
}

Result<ChallengePeakGroupConfig> parseChallengePeakGroupConfig(const json& root, FieldReader& r) {
    // Group entries keep only their id and the BossLevelID they point at.
    auto list =
        readTable<ChallengePeakGroup>(r, root, "challenge_peak_group_config", [&](const json& e) {
            ChallengePeakGroup g;
            g.id = r.u32(e, "ID");
            g.boss_level_id = r.u32(e, "BossLevelID");
            return g;
        });
    if (!list) return fail(list.error());
    return ChallengePeakGroupConfig{std::move(*list)};
}

Result<ChallengePeakBossConfig> parseChallengePeakBossConfig(const json& root, FieldReader& r) {
    // Boss entries hold two id lists, HardTagList and BuffList, read as they stand.
    auto list =
        readTable<ChallengePeakBoss>(r, root, "challenge_peak_boss_config", [&](const json& e) {
            ChallengePeakBoss b;
            b.id = r.u32(e, "ID");
            b.hard_tag_list = r.u32List(e, "HardTagList");
            b.buff_list = r.u32List(e, "BuffList");
            return b;
        });
    if (!list) return fail(list.error());
    return ChallengePeakBossConfig{std::move(*list)};
}

} // namespace brisvane::gameserver::data::challenge_config
