// Our codec against an independent one, for requests that the client sends:
// python3-protobuf builds each from JSON and encodes it, and our decoder must
// give exactly the expected record.

#include "tests/protocol/messages_oracle.hpp"

#include <cstdint>

namespace brisvane::proto::testing {
namespace {

// Each field gets a non-default value, so python's JSON reading and our decoder must agree on
// every one of them.
TEST(MessagesAgainstPython, LoginRequest) {
    PlayerLoginCsReq expected;
    expected.rogue_get_info = "r";
    expected.OJEEBHFDIGB = true;
    auto& device = expected.PNNFPKPOBEL.emplace();
    device.LHPFNNDOHPB = "d";
    device.MAC = "00:11";
    // 4000000000 lies above the signed 32-bit range, so reading this field as signed would not
    // give the expected record.
    expected.BFAJPPKEMBM = 4000000000u;
    auto& extra = expected.KAPHEPPJCEA.emplace();
    extra.MIDPHDALGPA = "m";
    extra.BGJKFEPCPMD = -5;
    // UINT64_MAX. The JSON below gives it as a quoted string, the protobuf JSON form for 64-bit
    // integers, so no precision is lost.
    expected.login_random = UINT64_MAX;
    // Enumerations appear by name in the JSON ("PC", "LANGUAGE_EN"), and python turns them into
    // their numbers.
    expected.platform = PlatformType::PC;
    expected.MJMFEEPMIPB = "z";
    expected.HDOFAALCKKJ = LanguageType::LANGUAGE_EN;
    expected.client_version = "3.2.0";
    expected.signature = "s";
    expectDecodedFromPython("PlayerLoginCsReq", R"({
      "rogue_get_info": "r", "OJEEBHFDIGB": true, "PNNFPKPOBEL": {"LHPFNNDOHPB": "d", "MAC": "00:11"},
      "BFAJPPKEMBM": 4000000000, "KAPHEPPJCEA": {"MIDPHDALGPA": "m", "BGJKFEPCPMD": -5},
      "login_random": "18446744073709551615", "platform": "PC", "MJMFEEPMIPB": "z",
      "HDOFAALCKKJ": "LANGUAGE_EN", "client_version": "3.2.0", "signature": "s"
    })",
                            expected);
}

TEST(MessagesAgainstPython, MovementAndSkillRequests) {
    SceneEntityMoveCsReq move;
    move.entry_id = 2042101;
    EntityMotion first;
    first.GDLFHDLHPDE = true;
    first.map_layer = 1;
    first.entity_id = 100000;
    auto& motion = first.motion.emplace();
    // INT32_MIN and INT32_MAX test both ends of the coordinate range, and -100 is a plain
    // negative.
    motion.pos = vec(-100, INT32_MIN, INT32_MAX);
    // Only "y" is written for rot in the JSON; the zero x and z are omitted there and read as
    // defaults.
    motion.rot = vec(0, 180000, 0);
    move.entity_motion_list.push_back(first);
    // The second motion has only entity_id set, matching the {"entity_id": 2} entry in the JSON.
    move.entity_motion_list.emplace_back().entity_id = 2;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the quoted JSON string
    // is what keeps the value intact.
    move.LNIMMJLJKLL = 9007199254740993u;
    expectDecodedFromPython("SceneEntityMoveCsReq", R"({
      "entry_id": 2042101,
      "entity_motion_list": [
        {"GDLFHDLHPDE": true, "map_layer": 1, "entity_id": 100000,
         "motion": {"pos": {"x": -100, "y": -2147483648, "z": 2147483647}, "rot": {"y": 180000}}},
        {"entity_id": 2}],
      "LNIMMJLJKLL": "9007199254740993"
    })",
                            move);

    SceneCastSkillCsReq cast;
    cast.attacked_by_entity_id = 1;
    cast.skill_extra_tags = {SkillExtraTag::SCENE_CAST_SKILL_NONE,
                             SkillExtraTag::SCENE_CAST_SKILL_PROJECTILE_HIT};
    cast.assist_monster_entity_info.emplace_back().entity_id_list = {3, 4};
    cast.target_motion.emplace().pos = vec(5, 0, 0);
    DynamicValues index;
    index.key = "SkillIndex";
    index.value = 1.0f;
    // No key is set here, and the JSON states the default explicitly as "key": "".
    DynamicValues unnamed;
    unnamed.value = -2.5f;
    cast.dynamic_values = {index, unnamed};
    cast.skill_index = 2;
    cast.assist_monster_entity_id_list = {3, 4};
    cast.maze_ability_str = "ability";
    cast.cast_entity_id = 7;
    cast.hit_target_entity_id_list = {300001};
    expectDecodedFromPython("SceneCastSkillCsReq", R"({
      "attacked_by_entity_id": 1,
      "skill_extra_tags": ["SCENE_CAST_SKILL_NONE", "SCENE_CAST_SKILL_PROJECTILE_HIT"],
      "assist_monster_entity_info": [{"entity_id_list": [3, 4]}],
      "target_motion": {"pos": {"x": 5}},
      "dynamic_values": [{"key": "SkillIndex", "value": 1.0}, {"key": "", "value": -2.5}],
      "skill_index": 2, "assist_monster_entity_id_list": [3, 4], "maze_ability_str": "ability",
      "cast_entity_id": 7, "hit_target_entity_id_list": [300001]
    })",
                            cast);

    ChangePropTimelineInfoCsReq timeline;
    auto& info = timeline.timeline_info.emplace();
    // The explicit length 2 is needed because the literal contains a zero byte, where construction
    // from a plain char pointer would stop. The JSON carries bytes fields in base64.
    info.timeline_byte_value = std::string("\xff\x00", 2); // not text: carried as raw bytes
    info.timeline_bool_value = true;
    timeline.prop_entity_id = 5;
    // The JSON quotes 123, the protobuf JSON form for 64-bit integers.
    timeline.uuid = 123;
    timeline.is_close_map = true;
    expectDecodedFromPython("ChangePropTimelineInfoCsReq", R"({
      "timeline_info": {"timeline_byte_value": "/wA=", "timeline_bool_value": true},
      "prop_entity_id": 5, "uuid": "123", "is_close_map": true
    })",
                            timeline);
}

TEST(MessagesAgainstPython, LineupAndChallengeRequests) {
    ReplaceLineupCsReq replace;
    replace.index = 1;
    replace.plane_id = 20101;
    replace.extra_lineup_type = ExtraLineupType::LINEUP_CHALLENGE_2;
    replace.leader_slot = 2;
    // Slots 0 and 1 get ids 1001 and 1002 through 1001 + slot, matching the lineup_slot_list in
    // the JSON.
    for (std::uint32_t slot : {0u, 1u}) {
        LineupSlotData s;
        s.slot = slot;
        s.id = 1001 + slot;
        s.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
        replace.lineup_slot_list.push_back(s);
    }
    expectDecodedFromPython("ReplaceLineupCsReq", R"({
      "index": 1, "plane_id": 20101, "extra_lineup_type": "LINEUP_CHALLENGE_2", "leader_slot": 2,
      "lineup_slot_list": [{"slot": 0, "id": 1001, "avatar_type": "AVATAR_FORMAL_TYPE"},
                           {"slot": 1, "id": 1002, "avatar_type": "AVATAR_FORMAL_TYPE"}]
    })",
                            replace);

    StartChallengeCsReq start;
    ChallengeBossBuffInfo buffs;
    buffs.buff_two = 2;
    buffs.buff_one = 1;
    // Selects the boss_info alternative of the stage info's variant, which the JSON names as the
    // key "boss_info".
    start.stage_info.emplace().MLNEDDHOJGC = ChallengeBuffInfo::boss_info{buffs};
    start.challenge_id = 30101;
    start.second_lineup = {1003, 1004};
    start.first_lineup = {1001, 1002};
    expectDecodedFromPython("StartChallengeCsReq", R"({
      "stage_info": {"boss_info": {"buff_two": 2, "buff_one": 1}},
      "challenge_id": 30101, "second_lineup": [1003, 1004], "first_lineup": [1001, 1002]
    })",
                            start);

    SetChallengePeakMobLineupAvatarCsReq peak;
    peak.JJCGAINCIDL = {1, 2};
    ChallengePeakLineup one;
    one.peak_id = 9;
    one.peak_avatar_id_list = {1001, 1002};
    ChallengePeakLineup two;
    two.peak_id = 10;
    // The second lineup sets only peak_id, so its avatar list stays empty and the JSON gives just
    // {"peak_id": 10}.
    peak.lineup_list = {one, two};
    peak.peak_group_id = 3;
    expectDecodedFromPython("SetChallengePeakMobLineupAvatarCsReq", R"({
      "JJCGAINCIDL": [1, 2],
      "lineup_list": [{"peak_id": 9, "peak_avatar_id_list": [1001, 1002]}, {"peak_id": 10}],
      "peak_group_id": 3
    })",
                            peak);
}

// Every floating value here (12.5, 60.25, 1000.5, 300.25, 12345.5, 100.5, 0.5) is exact in binary.
// Python's JSON parsing and our decoder therefore get identical numbers, and the equality check
// can be strict.
TEST(MessagesAgainstPython, BattleEndRequestWithStatistics) {
    PVEBattleResultCsReq result;
    result.DCBDJPLECFO = true;
    result.client_version = 1;
    result.is_auto_fight = true;
    result.battle_id = 1001;
    // A list of key and value pairs on our side, given to python as the JSON object {"k": 7}.
    result.KOMMCOIHCOB.emplace_back("k", 7);
    result.stage_id = 201;
    result.end_status = BattleEndStatus::BATTLE_END_WIN;
    result.cost_time = 60;
    result.debug_extra_info = "dbg";
    BattleOp op;
    op.turn_counter = 1;
    op.action_entity_id = 2;
    op.skill_index = 1;
    op.BFMACJHEKKK = "op";
    result.op_list.push_back(op);
    // The explicit length 3 keeps every raw byte. The JSON gives this bytes field in base64.
    result.turn_snapshot_hash = std::string("\x01\x02\x03", 3);

    auto& stt = result.stt.emplace();
    stt.total_battle_turns = 5;
    stt.avatar_id_list = {1001, 1002};
    stt.total_delay_cumulate = 12.5;
    stt.cost_time = 60.25;
    AvatarBattleInfo avatar;
    avatar.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
    avatar.id = 1001;
    avatar.avatar_level = 80;
    auto& status = avatar.avatar_status.emplace();
    status.max_hp = 1000.5;
    status.attack = 300.25;
    avatar.total_damage = 12345.5;
    AttackDamageProperty damage;
    damage.attack_type = "Normal";
    damage.damage = 100.5;
    avatar.attack_type_damage.push_back(damage);
    SkillUseProperty skill;
    skill.skill_id = 1;
    skill.skill_type = "Ultra";
    skill.skill_use_count = 2;
    avatar.skill_times.push_back(skill);
    BattleRelic relic;
    relic.id = 61011;
    // affix(4, 1, 0) leaves step at 0, so the JSON lists only affix_id and cnt.
    relic.sub_affix_list = {affix(4, 1, 0)};
    avatar.relics.push_back(relic);
    stt.battle_avatar_list.push_back(avatar);
    stt.custom_values.emplace_back("a", 0.5f);
    stt.end_reason = BattleEndReason::BATTLE_END_REASON_ALL_DIE;
    stt.HOMKKMPHHAC = {-1, 2};
    BattleTargetList targets;
    BattleTarget target;
    target.id = 10002;
    target.progress = 3;
    targets.battle_target_list.push_back(target);
    // Map key 1 appears in the JSON as the string "1", because JSON object keys are always
    // strings.
    stt.battle_target_info.emplace_back(1, targets);

    expectDecodedFromPython("PVEBattleResultCsReq", R"({
      "DCBDJPLECFO": true, "client_version": 1, "is_auto_fight": true, "battle_id": 1001,
      "KOMMCOIHCOB": {"k": 7}, "stage_id": 201, "end_status": "BATTLE_END_WIN", "cost_time": 60,
      "debug_extra_info": "dbg",
      "op_list": [{"turn_counter": 1, "action_entity_id": 2, "skill_index": 1, "BFMACJHEKKK": "op"}],
      "turn_snapshot_hash": "AQID",
      "stt": {
        "total_battle_turns": 5, "avatar_id_list": [1001, 1002], "total_delay_cumulate": 12.5,
        "cost_time": 60.25,
        "battle_avatar_list": [{"avatar_type": "AVATAR_FORMAL_TYPE", "id": 1001, "avatar_level": 80,
          "avatar_status": {"max_hp": 1000.5, "attack": 300.25}, "total_damage": 12345.5,
          "attack_type_damage": [{"attack_type": "Normal", "damage": 100.5}],
          "skill_times": [{"skill_id": 1, "skill_type": "Ultra", "skill_use_count": 2}],
          "relics": [{"id": 61011, "sub_affix_list": [{"affix_id": 4, "cnt": 1}]}]}],
        "custom_values": {"a": 0.5},
        "end_reason": "BATTLE_END_REASON_ALL_DIE",
        "HOMKKMPHHAC": [-1, 2],
        "battle_target_info": {"1": {"battle_target_list": [{"id": 10002, "progress": 3}]}}
      }
    })",
                            result);
}

} // namespace
} // namespace brisvane::proto::testing
