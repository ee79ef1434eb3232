// Our codec against an independent one, for messages that the server sends:
// each is encoded here and read by python3-protobuf (built from the same
// schema), which compares every field and the wire form with the expected
// content.

#include "tests/protocol/messages_oracle.hpp"

#include <cstdlib>
#include <fstream>

namespace brisvane::proto::testing {

namespace fs = std::filesystem;

// Builds the path of a scratch file named by stem inside the build tree's
// tests/protocol/oracle_files directory. The directory is created on every call, and an existing
// directory is left as it is. The stem is appended as a relative path, so a stem that contains
// separators names a file in a subdirectory.
std::string oracleFile(const std::string& stem) {
    fs::path dir = fs::path(BRISVANE_BINARY_DIR) / "tests" / "protocol" / "oracle_files";
    fs::create_directories(dir);
    return (dir / stem).string();
}

// Binary mode writes the bytes unchanged, with no newline translation. The explicit size keeps
// embedded zero bytes that a C-string write would stop at. An existing file is truncated. A failed
// open or write is not reported, so a later read of the file is what shows the problem.
void writeFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Runs the reference script with the schema interpreter and its generated modules. It returns an
// empty string when the script succeeds, and otherwise the script's error text. Each configured
// path is wrapped in single quotes so that paths with spaces survive the shell. args is inserted
// as given, so callers must quote their own arguments. Only stderr goes to report_file; stdout is
// left to the test's own output.
std::string runOracle(const std::string& args, const std::string& report_file) {
    std::string command = std::string("'") + BRISVANE_SCHEMA_PYTHON3 + "' '" + BRISVANE_SOURCE_DIR +
                          "/tests/protocol/oracle.py' --modules '" + BRISVANE_SCHEMA_PYTHON_DIR +
                          "' " + args + " 2> '" + report_file + "'";
    // A zero status from std::system means the shell ran the script and the script exited with
    // status 0. Any other status, including a shell failure, counts as a failure.
    if (std::system(command.c_str()) == 0) return {};
    std::string text = test_support::readTextFile(report_file);
    // A failing run that wrote nothing to stderr still yields a non-empty message. This keeps the
    // contract that an empty result means success and nothing else.
    return text.empty() ? "the python reference failed to run" : text;
}

namespace {

// Fills almost every part of the player sync notification and checks each value against the
// reference reader. Fields that are left unset or zero do not appear in the expected JSON. Enum
// fields are written there by their symbolic names.
TEST(MessagesAgainstPython, PlayerSync) {
    auto sync = make<PlayerSyncScNotify>([](auto& m) {
        auto& missions = m.mission_sync.emplace();
        MIFPNAIJHOM record;
        // The record type appears in the expected JSON as the enum name
        // "MISSION_SYNC_RECORD_MISSION_FINISH", not as a number, so the encoder must send the
        // number the schema gives that name.
        record.type = MissionSyncRecord::MISSION_SYNC_RECORD_MISSION_FINISH;
        record.display_value = 2;
        record.id = 101;
        missions.GGOKGCIFPBK.push_back(record);
        missions.finished_main_mission_id_list = {1000, 1001};
        IMMBIPNMNOB custom;
        custom.id = 7;
        MissionCustomValue value;
        value.custom_value = 3;
        value.NJCEOHLHJDP = "talk";
        value.index = 1;
        // emplace() creates the nested list message, and the value then goes into that message's
        // own repeated field. This is why the expected JSON nests "custom_value_list" inside
        // "custom_value_list".
        custom.custom_value_list.emplace().custom_value_list.push_back(value);
        missions.KMPPJHJHDPM.push_back(custom);
        Mission mission;
        mission.status = MissionStatus::MISSION_DOING;
        mission.progress = 3;
        mission.id = 102;
        missions.mission_list.push_back(mission);

        m.del_equipment_list = {5, 300};
        auto& basic = m.basic_info.emplace();
        basic.nickname = "Trailblazer";
        basic.level = 70;
        basic.stamina = 240;
        basic.mcoin = 1;
        basic.hcoin = 2;
        basic.scoin = 3;
        basic.world_level = 6;

        Relic relic;
        relic.dress_avatar_id = 1001;
        relic.main_affix_id = 1;
        relic.tid = 61011;
        relic.unique_id = 2;
        relic.level = 15;
        // The second affix has step 0, the default value. The expected JSON therefore lists only
        // affix_id and cnt for it, while the first affix also shows "step": 2.
        relic.sub_affix_list = {affix(4, 1, 2), affix(7, 2, 0)};
        m.relic_list.push_back(relic);

        MultiPathAvatarInfo path;
        // The avatar id here is an enum, so the reference reader expects the name "GirlMemoryType"
        // rather than a number.
        path.avatar_id = MultiPathAvatarType::GirlMemoryType;
        path.rank = 6;
        EquipRelic worn;
        worn.relic_unique_id = 2;
        worn.type = 1;
        path.equip_relic_list.push_back(worn);
        AvatarSkillTree point;
        point.point_id = 8008001;
        point.level = 1;
        path.multi_path_skill_tree.push_back(point);
        path.path_equipment_id = 7;
        m.multi_path_avatar_info_list.push_back(path);

        auto& status = m.sync_status.emplace();
        status.FKIHMNDAMPO = {1, 2};
        GroupStatus group;
        group.group_id = 7;
        // A refresh time of -1 must be read back as -1. This checks that negative signed values
        // keep their sign through encoding.
        group.refresh_time = -1;
        group.group_status = MessageGroupStatus::MESSAGE_GROUP_FINISH;
        status.message_group_status.push_back(group);

        m.total_achievement_exp = 1234;
        Material stack;
        stack.tid = 1;
        stack.num = 100;
        m.material_list.push_back(stack);

        Avatar avatar;
        avatar.promotion = 6;
        // The skill tree entry is pushed first and then filled through back(). The result is the
        // same as building a local and pushing it.
        avatar.skilltree_list.push_back(AvatarSkillTree{});
        avatar.skilltree_list.back().point_id = 100101;
        avatar.skilltree_list.back().level = 1;
        // The same worn relic that was added to the multi-path avatar is copied here. The expected
        // JSON repeats its values under both avatars.
        avatar.equip_relic_list.push_back(worn);
        avatar.level = 80;
        avatar.base_avatar_id = 1001;
        avatar.rank = 6;
        avatar.has_taken_promotion_reward_list = {1, 2, 3};
        // 1700000000000 is larger than 2^32 (about 4.29e9), so any 32-bit truncation on the way
        // would make the reference comparison fail.
        avatar.first_met_time_stamp = 1700000000000;
        m.avatar_sync.emplace().avatar_list.push_back(avatar);

        auto& board = m.playerboard_module_sync.emplace();
        board.signature = "hi";
        auto& frame = board.head_frame_info.emplace();
        // Another negative value, this time inside a nested optional message. The reference reader
        // must see -1, not a large unsigned number.
        frame.head_frame_expire_time = -1;
        frame.head_frame_item_id = 220000;

        Equipment cone;
        cone.rank = 1;
        cone.dress_avatar_id = 1001;
        cone.level = 80;
        cone.tid = 23000;
        cone.unique_id = 1;
        cone.promotion = 6;
        m.equipment_list.push_back(cone);

        // Both optional wrappers are emplaced, so the expected JSON has these objects even though
        // each holds only a small list.
        m.JLMNICAHJDE.emplace().JFBBFEKFFLL = {1, 2};
        Item item;
        item.item_id = 1;
        item.num = 100;
        m.BFLAEJHDOBL.emplace().item_list.push_back(item);
    });
    // The second argument is the schema's message name that the reference reader parses the bytes
    // as. The JSON lists every field that must be present with these values.
    expectPythonReads(sync, "PlayerSyncScNotify", R"({
      "mission_sync": {
        "GGOKGCIFPBK": [{"type": "MISSION_SYNC_RECORD_MISSION_FINISH", "display_value": 2, "id": 101}],
        "finished_main_mission_id_list": [1000, 1001],
        "KMPPJHJHDPM": [{"id": 7, "custom_value_list": {"custom_value_list": [
            {"custom_value": 3, "NJCEOHLHJDP": "talk", "index": 1}]}}],
        "mission_list": [{"status": "MISSION_DOING", "progress": 3, "id": 102}]},
      "del_equipment_list": [5, 300],
      "basic_info": {"nickname": "Trailblazer", "level": 70, "stamina": 240, "mcoin": 1, "hcoin": 2,
                     "scoin": 3, "world_level": 6},
      "relic_list": [{"dress_avatar_id": 1001, "main_affix_id": 1, "tid": 61011, "unique_id": 2, "level": 15,
                      "sub_affix_list": [{"affix_id": 4, "cnt": 1, "step": 2}, {"affix_id": 7, "cnt": 2}]}],
      "multi_path_avatar_info_list": [{"equip_relic_list": [{"relic_unique_id": 2, "type": 1}],
                                       "avatar_id": "GirlMemoryType", "rank": 6, "path_equipment_id": 7,
                                       "multi_path_skill_tree": [{"point_id": 8008001, "level": 1}]}],
      "sync_status": {"FKIHMNDAMPO": [1, 2], "message_group_status": [
          {"group_id": 7, "refresh_time": -1, "group_status": "MESSAGE_GROUP_FINISH"}]},
      "total_achievement_exp": 1234,
      "material_list": [{"tid": 1, "num": 100}],
      "avatar_sync": {"avatar_list": [{"promotion": 6, "skilltree_list": [{"point_id": 100101, "level": 1}],
          "equip_relic_list": [{"relic_unique_id": 2, "type": 1}], "level": 80, "base_avatar_id": 1001,
          "rank": 6, "has_taken_promotion_reward_list": [1, 2, 3], "first_met_time_stamp": 1700000000000}]},
      "playerboard_module_sync": {"signature": "hi",
          "head_frame_info": {"head_frame_expire_time": -1, "head_frame_item_id": 220000}},
      "equipment_list": [{"rank": 1, "dress_avatar_id": 1001, "level": 80, "tid": 23000, "unique_id": 1,
                          "promotion": 6}],
      "JLMNICAHJDE": {"JFBBFEKFFLL": [1, 2]},
      "BFLAEJHDOBL": {"item_list": [{"item_id": 1, "num": 100}]}
    })");
}

// Encodes a scene with three entities, each using a different alternative of the entity oneof,
// plus maps, bytes and floats. For each entity the expected JSON shows only the key of the
// alternative that was chosen.
TEST(MessagesAgainstPython, SceneDescription) {
    auto scene = make<SceneInfo>([](auto& m) {
        SceneEntityInfo actor;
        actor.entity_id = 1;
        // The negative x coordinate checks signed encoding. The rotation below has only y
        // non-zero, so the expected JSON shows "rot": {"y": 90000} and leaves out x and z.
        actor.motion.emplace().pos = vec(-500, 1000, 2500);
        actor.motion->rot = vec(0, 90000, 0);
        SceneActorInfo a;
        a.uid = 1;
        a.map_layer = 2;
        a.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
        a.base_avatar_id = 1001;
        // Assigning the wrapped alternative selects the actor case of the oneof. That is why the
        // expected JSON carries an "actor" object and no other entity kind.
        actor.entity = SceneEntityInfo::actor{a};
        m.entity_list.push_back(actor);

        SceneEntityInfo monster;
        monster.inst_id = 300001;
        monster.entity_id = 2;
        monster.group_id = 19;
        SceneNpcMonsterInfo npc;
        npc.monster_id = 3013010;
        npc.event_id = 20012;
        npc.world_level = 6;
        monster.entity = SceneEntityInfo::npc_monster{npc};
        m.entity_list.push_back(monster);

        SceneEntityInfo chest;
        chest.inst_id = 300002;
        chest.entity_id = 3;
        chest.group_id = 19;
        ScenePropInfo prop;
        auto& extra = prop.extra_info.emplace();
        // The explicit length keeps the zero byte that a C-string constructor would cut off. Bytes
        // fields appear base64-encoded in the expected JSON, as "/wA=" here.
        extra.timeline_info.emplace().timeline_byte_value = std::string("\xff\x00", 2);
        OIALCOFPBDC chest_extra;
        chest_extra.chest_id = 4;
        // This selects the NACKKAJFBLE alternative of the prop extra oneof. It sits beside
        // timeline_info, which is an ordinary field of the same message.
        extra.MLNEDDHOJGC = PropExtraInfo::NACKKAJFBLE{chest_extra};
        prop.prop_state = 1;
        prop.prop_id = 60302;
        // The repeated string keeps its empty element. Unlike an unset singular field, the
        // expected JSON lists "" as the second trigger name.
        prop.trigger_name_list = {"A", ""};
        chest.entity = SceneEntityInfo::prop{prop};
        m.entity_list.push_back(chest);

        m.dimension_id = 3;
        m.floor_id = 20101001;
        IHIIJLBDMON pair;
        pair.DFPLDABBMJN = 1;
        pair.MCCJHAAFBLG = 2;
        // Map fields are held as a vector of key/value pairs. The integer key 5 appears as the
        // string "5" in the expected JSON, because JSON object keys are strings.
        m.HJLMIGLDDNG.emplace_back(5, pair);
        m.lighten_section_list = {0, 1, 2};
        m.world_id = 101;
        m.plane_id = 20101;
        m.LDDIGMLCGDB = {19, 20};
        m.entry_id = 2010101;
        SceneGroupState state;
        state.state = 1;
        state.is_default = true;
        state.group_id = 19;
        m.group_state_list.push_back(state);
        BuffInfo buff;
        // 1.5f and the 0.5f below are exactly representable as floats, so the reference reader's
        // values compare equal to the JSON numbers without rounding.
        buff.life_time = 1.5f;
        buff.add_time_ms = 1700000000000;
        buff.level = 1;
        buff.buff_id = 100;
        // dynamic_values is a string-to-float map. Each emplace_back adds one entry, here
        // "SkillIndex" with 0.5.
        buff.dynamic_values.emplace_back("SkillIndex", 0.5f);
        m.scene_buff_info_list.push_back(buff);
        auto& missions = m.scene_mission_info.emplace();
        missions.finished_main_mission_id_list = {1000};
        Mission done;
        done.status = MissionStatus::MISSION_FINISH;
        done.id = 100101;
        missions.sub_mission_status_list.push_back(done);
        MainMissionCustomValue main;
        main.main_mission_id = 1000;
        MissionCustomValue value;
        value.custom_value = 3;
        value.index = 1;
        main.custom_value_list.emplace().custom_value_list.push_back(value);
        missions.ILOGAFDOCGO.push_back(main);
        m.leader_entity_id = 1;
        SceneEntityGroupInfo group;
        group.group_id = 19;
        // The monster entity is copied a second time into the group. The same entity content is
        // therefore expected both in entity_list and inside entity_group_list.
        group.entity_list.push_back(monster);
        // A map with a negative value. The reference reader must get -3 back for key "k".
        group.JNAJAKCHJDF.emplace_back("k", -3);
        m.entity_group_list.push_back(group);
        m.client_pos_version = 1;
        CustomSaveData saved;
        saved.group_id = 19;
        // A second bytes value, whose first byte has its high bit set. It is expected as "gAE=" in
        // base64.
        saved.save_data = std::string("\x80\x01", 2);
        m.custom_data_list.push_back(saved);
        m.game_mode_type = 2;
        // Two entries are added to a string-keyed map, one of them with a negative value. Both
        // must be present in the decoded map.
        m.floor_saved_data.emplace_back("Lift", 2);
        m.floor_saved_data.emplace_back("Door", -1);
    });
    expectPythonReads(scene, "SceneInfo", R"({
      "entity_list": [
        {"entity_id": 1, "motion": {"pos": {"x": -500, "y": 1000, "z": 2500}, "rot": {"y": 90000}},
         "actor": {"uid": 1, "map_layer": 2, "avatar_type": "AVATAR_FORMAL_TYPE", "base_avatar_id": 1001}},
        {"inst_id": 300001, "entity_id": 2, "group_id": 19,
         "npc_monster": {"monster_id": 3013010, "event_id": 20012, "world_level": 6}},
        {"inst_id": 300002, "entity_id": 3, "group_id": 19,
         "prop": {"extra_info": {"timeline_info": {"timeline_byte_value": "/wA="}, "NACKKAJFBLE": {"chest_id": 4}},
                  "prop_state": 1, "prop_id": 60302, "trigger_name_list": ["A", ""]}}],
      "dimension_id": 3,
      "floor_id": 20101001,
      "HJLMIGLDDNG": {"5": {"DFPLDABBMJN": 1, "MCCJHAAFBLG": 2}},
      "lighten_section_list": [0, 1, 2],
      "world_id": 101,
      "plane_id": 20101,
      "LDDIGMLCGDB": [19, 20],
      "entry_id": 2010101,
      "group_state_list": [{"state": 1, "is_default": true, "group_id": 19}],
      "scene_buff_info_list": [{"life_time": 1.5, "add_time_ms": 1700000000000, "level": 1, "buff_id": 100,
                                "dynamic_values": {"SkillIndex": 0.5}}],
      "scene_mission_info": {"finished_main_mission_id_list": [1000],
          "sub_mission_status_list": [{"status": "MISSION_FINISH", "id": 100101}],
          "ILOGAFDOCGO": [{"main_mission_id": 1000,
                           "custom_value_list": {"custom_value_list": [{"custom_value": 3, "index": 1}]}}]},
      "leader_entity_id": 1,
      "entity_group_list": [{"group_id": 19, "JNAJAKCHJDF": {"k": -3}, "entity_list": [
          {"inst_id": 300001, "entity_id": 2, "group_id": 19,
           "npc_monster": {"monster_id": 3013010, "event_id": 20012, "world_level": 6}}]}],
      "client_pos_version": 1,
      "custom_data_list": [{"group_id": 19, "save_data": "gAE="}],
      "game_mode_type": 2,
      "floor_saved_data": {"Lift": 2, "Door": -1}
    })");
}

// Encodes a battle setup with generated monster waves, two avatars of different kinds, buffs and
// events. These are compared with the reference reader in the same way as the scene test.
TEST(MessagesAgainstPython, BattleDescription) {
    auto battle = make<SceneBattleInfo>([](auto& m) {
        BattleTargetList targets;
        BattleTarget target;
        target.id = 10002;
        target.total_progress = 80000;
        targets.battle_target_list.push_back(target);
        // A map keyed by an integer with message values. It is expected under the string key "1".
        m.battle_target_info.emplace_back(1, targets);
        m.logic_random_seed = 123456789;
        m.rounds_limit = 30;
        // Builds two waves that differ in their second monster id, hit points and elite group.
        // Wave 1 holds ids 3013010 and 3013012 (3013011 + 1) with max_hp 0. Wave 2 holds 3013010
        // and 3013013 with max_hp 12000.
        for (std::uint32_t wave = 1; wave <= 2; ++wave) {
            SceneMonsterWave w;
            w.battle_stage_id = 201;
            for (std::uint32_t id : {3013010u, 3013011u + wave}) {
                SceneMonster monster;
                monster.monster_id = id;
                // In wave 1 max_hp stays 0, the default. The expected JSON gives those monsters
                // only a monster_id.
                monster.max_hp = wave == 2 ? 12000 : 0;
                w.monster_list.push_back(monster);
            }
            w.battle_wave_id = wave;
            auto& param = w.monster_param.emplace();
            param.level = 80;
            // elite_group copies the wave number, so the expected JSON shows 1 for the first wave
            // and 2 for the second.
            param.elite_group = wave;
            m.monster_wave_list.push_back(w);
        }
        m.battle_id = 1001;
        m.stage_id = 201;
        m.monster_wave_length = 2;

        BattleAvatar avatar;
        avatar.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
        avatar.id = 1001;
        avatar.level = 80;
        avatar.rank = 6;
        // Two skill points are added, both at level 6, in the order the JSON expects them.
        for (std::uint32_t point : {100101u, 100102u}) {
            AvatarSkillTree t;
            t.point_id = point;
            t.level = 6;
            avatar.skilltree_list.push_back(t);
        }
        BattleEquipment cone;
        cone.id = 23000;
        cone.level = 80;
        cone.promotion = 6;
        cone.rank = 1;
        avatar.equipment_list.push_back(cone);
        avatar.hp = 10000;
        avatar.promotion = 6;
        BattleRelic relic;
        relic.id = 61011;
        relic.level = 15;
        relic.main_affix_id = 1;
        relic.sub_affix_list = {affix(4, 1, 2), affix(7, 2, 0)};
        relic.unique_id = 2;
        relic.set_id = 101;
        relic.type = 1;
        relic.rarity = 5;
        avatar.relic_list.push_back(relic);
        avatar.world_level = 6;
        // sp_bar is emplaced before its fields are set through the arrow operator, which requires
        // the optional to hold a value.
        avatar.sp_bar.emplace();
        avatar.sp_bar->cur_sp = 5000;
        avatar.sp_bar->max_sp = 10000;
        m.battle_avatar_list.push_back(avatar);
        // The trial avatar sets only its type, id, level and index. Every other field is left at
        // its default and is absent from the expected JSON.
        BattleAvatar trial;
        trial.avatar_type = AvatarType::AVATAR_TRIAL_TYPE;
        trial.id = 8001;
        trial.level = 1;
        trial.index = 1;
        m.battle_avatar_list.push_back(trial);

        BattleBuff buff;
        buff.id = 1000111;
        buff.level = 1;
        // 4294967295 is 2^32 - 1, the largest uint32. A reader that treated the field as signed
        // would see -1, so this checks unsigned handling of the top value.
        buff.wave_flag = 4294967295u;
        buff.target_index_list = {0, 1};
        // Two map entries go into one buff. The expected JSON needs both keys, and 1.0 compares
        // equal to 1.0f.
        buff.dynamic_values.emplace_back("SkillIndex", 1.0f);
        buff.dynamic_values.emplace_back("Rate", 0.5f);
        m.buff_list.push_back(buff);
        BattleEventBattleInfo event;
        event.battle_event_id = 30001;
        // The chained emplace() calls create the status message and its sp_bar in one step. bar
        // refers to the inner message.
        auto& bar = event.status.emplace().sp_bar.emplace();
        bar.cur_sp = 1;
        bar.max_sp = 2;
        m.battle_event.push_back(event);
        m.world_level = 6;
    });
    expectPythonReads(battle, "SceneBattleInfo", R"({
      "battle_target_info": {"1": {"battle_target_list": [{"id": 10002, "total_progress": 80000}]}},
      "logic_random_seed": 123456789,
      "rounds_limit": 30,
      "monster_wave_list": [
        {"battle_stage_id": 201, "monster_list": [{"monster_id": 3013010}, {"monster_id": 3013012}],
         "battle_wave_id": 1, "monster_param": {"level": 80, "elite_group": 1}},
        {"battle_stage_id": 201, "monster_list": [{"monster_id": 3013010, "max_hp": 12000},
                                                  {"monster_id": 3013013, "max_hp": 12000}],
         "battle_wave_id": 2, "monster_param": {"level": 80, "elite_group": 2}}],
      "battle_id": 1001,
      "stage_id": 201,
      "monster_wave_length": 2,
      "battle_avatar_list": [
        {"avatar_type": "AVATAR_FORMAL_TYPE", "id": 1001, "level": 80, "rank": 6,
         "skilltree_list": [{"point_id": 100101, "level": 6}, {"point_id": 100102, "level": 6}],
         "equipment_list": [{"id": 23000, "level": 80, "promotion": 6, "rank": 1}],
         "hp": 10000, "promotion": 6,
         "relic_list": [{"id": 61011, "level": 15, "main_affix_id": 1, "unique_id": 2, "set_id": 101,
                         "type": 1, "rarity": 5,
                         "sub_affix_list": [{"affix_id": 4, "cnt": 1, "step": 2}, {"affix_id": 7, "cnt": 2}]}],
         "world_level": 6, "sp_bar": {"cur_sp": 5000, "max_sp": 10000}},
        {"avatar_type": "AVATAR_TRIAL_TYPE", "id": 8001, "level": 1, "index": 1}],
      "buff_list": [{"id": 1000111, "level": 1, "wave_flag": 4294967295, "target_index_list": [0, 1],
                     "dynamic_values": {"SkillIndex": 1.0, "Rate": 0.5}}],
      "battle_event": [{"battle_event_id": 30001, "status": {"sp_bar": {"cur_sp": 1, "max_sp": 2}}}],
      "world_level": 6
    })");
}

// Checks two challenge responses: the stored challenge records, then the current challenge state.
TEST(MessagesAgainstPython, ChallengeRecords) {
    auto list = make<GetChallengeScRsp>([](auto& m) {
        ChallengeHistoryMaxLevel top;
        top.level = 12;
        top.reward_display_type = 1;
        m.max_level_list.push_back(top);
        Challenge c;
        c.star = 7;
        c.record_id = 3;
        c.taken_reward = 1;
        c.challenge_id = 1001;
        c.JGCDEBHPLMI = true;
        c.score_id = 40000;
        // Creates stage_info and its boss_info in one chain. boss refers to the inner message, so
        // the fields set below land two levels deep.
        auto& boss = c.stage_info.emplace().boss_info.emplace();
        auto& node = boss.first_node.emplace();
        node.buff_id = 3;
        node.max_score = 40000;
        node.is_win = true;
        ChallengeBossEquipmentInfo cone;
        cone.rank = 1;
        cone.unique_id = 8;
        cone.level = 80;
        cone.tid = 23000;
        cone.promotion = 6;
        // A map from avatar id to a message value. It is expected under the string key "1001".
        boss.challenge_avatar_equipment_map.emplace_back(1001, cone);
        ChallengeBossRelicInfo relic;
        relic.tid = 61011;
        // A single affix at step 2. Unlike the two-affix lists elsewhere, every field of this
        // affix is non-default.
        relic.sub_affix_list = {affix(4, 1, 2)};
        relic.level = 15;
        ChallengeBossAvatarRelicInfo slots;
        // The relic map is nested inside a message that is itself a map value. The expected JSON
        // keys it first by avatar "1001" and then by slot "1".
        slots.avatar_relic_slot_map.emplace_back(1, relic);
        boss.challenge_avatar_relic_map.emplace_back(1001, slots);
        boss.first_lineup = {1001, 1002};
        boss.second_lineup = {1003};
        m.challenge_list.push_back(c);
        m.PPDLODJECLP = 5;
    });
    expectPythonReads(list, "GetChallengeScRsp", R"({
      "max_level_list": [{"level": 12, "reward_display_type": 1}],
      "challenge_list": [{"star": 7, "record_id": 3, "taken_reward": 1, "challenge_id": 1001,
        "JGCDEBHPLMI": true, "score_id": 40000,
        "stage_info": {"boss_info": {
          "first_node": {"buff_id": 3, "max_score": 40000, "is_win": true},
          "challenge_avatar_equipment_map": {"1001": {"rank": 1, "unique_id": 8, "level": 80, "tid": 23000,
                                                      "promotion": 6}},
          "challenge_avatar_relic_map": {"1001": {"avatar_relic_slot_map": {"1": {
              "tid": 61011, "level": 15, "sub_affix_list": [{"affix_id": 4, "cnt": 1, "step": 2}]}}}},
          "first_lineup": [1001, 1002],
          "second_lineup": [1003]}}}],
      "PPDLODJECLP": 5
    })");

    // Describes a challenge in progress together with the lineup used for it.
    auto current = make<GetCurChallengeScRsp>([](auto& m) {
        LineupInfo lineup;
        lineup.extra_lineup_type = ExtraLineupType::LINEUP_CHALLENGE;
        LineupAvatar member;
        member.id = 1001;
        member.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
        member.hp = 10000;
        // sp_bar is emplaced but left empty. The expected JSON has "sp_bar": {}, so a present but
        // empty submessage must still be encoded and must not be dropped as if it were unset.
        member.sp_bar.emplace();
        lineup.avatar_list.push_back(member);
        lineup.name = "Team";
        lineup.max_mp = 5;
        lineup.mp = 5;
        m.lineup_list.push_back(lineup);
        auto& c = m.cur_challenge.emplace();
        c.challenge_id = 20101;
        c.extra_lineup_type = ExtraLineupType::LINEUP_CHALLENGE;
        c.status = ChallengeStatus::CHALLENGE_DOING;
        c.score_id = 40000;
        KillMonster kill;
        kill.kill_num = 2;
        kill.monster_id = 7;
        c.kill_monster_list.push_back(kill);
        c.round_count = 3;
        c.dead_avatar_num = 1;
        ChallengeStoryBuffList buffs;
        buffs.buff_list = {3003, 3004};
        // This selects the cur_story_buffs alternative of the stage buff oneof, which is expected
        // as the only key under stage_info.
        c.stage_info.emplace().MLNEDDHOJGC = ChallengeCurBuffInfo::cur_story_buffs{buffs};
    });
    expectPythonReads(current, "GetCurChallengeScRsp", R"({
      "lineup_list": [{"extra_lineup_type": "LINEUP_CHALLENGE", "name": "Team", "max_mp": 5, "mp": 5,
        "avatar_list": [{"id": 1001, "avatar_type": "AVATAR_FORMAL_TYPE", "hp": 10000, "sp_bar": {}}]}],
      "cur_challenge": {"challenge_id": 20101, "extra_lineup_type": "LINEUP_CHALLENGE",
        "status": "CHALLENGE_DOING", "score_id": 40000, "kill_monster_list": [{"kill_num": 2, "monster_id": 7}],
        "round_count": 3, "dead_avatar_num": 1,
        "stage_info": {"cur_story_buffs": {"buff_list": [3003, 3004]}}}
    })");
}

// Builds a gateway answer in which every field holds a non-default value: booleans true, strings
// non-empty, numbers non-zero. An encoder or decoder that skipped any field would therefore change
// the result.
GateServer fullGateway() {
    GateServer g;
    g.region_name = "os";
    g.ip = "127.0.0.1";
    g.data_use_asset_boundle = true;
    g.lua_url = "https://l";
    g.ex_resource_url = "https://e";
    g.res_use_asset_boundle = true;
    g.asset_bundle_url = "https://a";
    g.port = 23301;
    // The chained assignment sets all eight unkN flags to true.
    g.unk3 = g.unk4 = g.unk5 = g.unk6 = g.unk7 = g.unk8 = g.unk9 = g.unk10 = true;
    g.msg = "ok";
    g.asset_bundle_url_android = "https://aa";
    g.ifix_url = "https://i";
    g.ifix_version = "1";
    g.design_data_memo = "memo";
    g.NMOCNDHBPNF = g.FDLIDHBPDJP = g.DBBDEFFFFNG = g.JHDAMHIBPDF = g.OAHFBCEIIEA = true;
    g.use_tcp = true;
    g.retcode = 2;
    g.client_secret_key = "key";
    return g;
}

// The expected content of fullGateway(). Both directions of the check below share it, so the two
// can only pass together when the C++ values and the JSON agree.
constexpr std::string_view kFullGatewayJson = R"({
  "region_name": "os", "ip": "127.0.0.1", "data_use_asset_boundle": true, "lua_url": "https://l",
  "ex_resource_url": "https://e", "res_use_asset_boundle": true, "asset_bundle_url": "https://a",
  "port": 23301, "unk3": true, "unk4": true, "unk5": true, "unk6": true, "msg": "ok", "unk7": true,
  "unk8": true, "asset_bundle_url_android": "https://aa", "unk9": true, "ifix_url": "https://i",
  "unk10": true, "ifix_version": "1", "design_data_memo": "memo", "NMOCNDHBPNF": true, "FDLIDHBPDJP": true,
  "DBBDEFFFFNG": true, "JHDAMHIBPDF": true, "OAHFBCEIIEA": true, "use_tcp": true, "retcode": 2,
  "client_secret_key": "key"
})";

// First the reference reader checks bytes encoded here. Then bytes that the reference side
// produces from the same JSON are decoded here and compared with fullGateway().
TEST(MessagesAgainstPython, GatewayAnswerBothWays) {
    expectPythonReads(fullGateway(), "GateServer", kFullGatewayJson);
    // The dispatch service also reads this message, from the official servers.
    expectDecodedFromPython("GateServer", kFullGatewayJson, fullGateway());
}

} // namespace
} // namespace brisvane::proto::testing
