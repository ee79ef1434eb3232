// Records of the worked examples of the scene, motion, scene entity and prop
// messages.

#include "tests/protocol/messages_examples.hpp"

namespace brisvane::proto::testing {

namespace {

// Builds a Vector from three coordinates set one by one, so a sample can spell out a position in
// one call.
Vector vec(std::int32_t x, std::int32_t y, std::int32_t z) {
    Vector v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// Only pos is set, and every other member of the returned MotionInfo keeps its default, so these
// motions carry a position and nothing else.
MotionInfo motionAt(Vector pos) {
    MotionInfo m;
    m.pos = pos;
    return m;
}

} // namespace

// Collects the samples in a fixed order, each a description paired with sample(...) of a record.
// make<T> gets a lambda that takes the record by reference and sets only the fields named in it,
// and the rest stay at their defaults.
std::vector<NamedSample> worldSamples() {
    std::vector<NamedSample> s;

    // Scenes.
    s.emplace_back("scene with a saved value", sample(make<SceneInfo>([](auto& m) {
                       m.floor_id = 3;
                       m.plane_id = 2;
                       m.entry_id = 4;
                       m.game_mode_type = 1;
                       // One saved entry, keyed "a", with the negative value -1.
                       m.floor_saved_data.emplace_back("a", -1);
                   })));
    s.emplace_back("scene group state", sample(make<SceneInfo>([](auto& m) {
                       SceneGroupState state;
                       state.state = 1;
                       state.is_default = true;
                       state.group_id = 9;
                       // The state is filled as a local record and then copied in, so the list
                       // holds one element with three fields set.
                       m.group_state_list.push_back(state);
                   })));
    // emplace() makes the sub-record present with all of its fields at their defaults, which is a
    // different record from one that leaves the field unset.
    s.emplace_back("scene with an empty mission record",
                   sample(make<SceneInfo>([](auto& m) { m.scene_mission_info.emplace(); })));
    s.emplace_back("scene entry with an empty scene",
                   sample(make<EnterSceneByServerScNotify>([](auto& m) { m.scene.emplace(); })));
    // Only the enumeration field is set, and every other field of the notification stays at its
    // default.
    s.emplace_back("scene entry reason only", sample(make<EnterSceneByServerScNotify>([](auto& m) {
                       m.reason = EnterSceneReason::ENTER_SCENE_REASON_DIMENSION_MERGE;
                   })));
    s.emplace_back("scene entry with empty lineup and scene",
                   sample(make<EnterSceneByServerScNotify>([](auto& m) {
                       // Both sub-records are made present and left empty.
                       m.lineup.emplace();
                       m.scene.emplace();
                   })));
    s.emplace_back("scene map with one chest", sample(make<GetSceneMapInfoScRsp>([](auto& m) {
                       SceneMapInfo map;
                       // 20421001 lies between 2^21 and 2^28, the range of values that take four
                       // bytes as a varint.
                       map.floor_id = 20421001;
                       ChestInfo chest;
                       chest.chest_type = ChestType::MAP_INFO_CHEST_TYPE_NORMAL;
                       // The chest sits inside the map record, which sits inside the response's
                       // list: two levels of nesting under the top record.
                       map.chest_list.push_back(chest);
                       m.scene_map_info.push_back(map);
                   })));
    // The fields keep the schema's names as they stand. The record mixes a negative number, a
    // bool, an id and a two-element list.
    s.emplace_back("maze group", sample(make<MazeGroup>([](auto& m) {
                       m.DHJHADFKHJK = -1;
                       m.EEACFCKAEEC = true;
                       m.group_id = 5;
                       m.DDNOEGPCACF = {1, 2};
                   })));

    // Motion.
    s.emplace_back("smallest coordinate", sample(vec(0, 0, INT32_MIN)));
    // A Vector with nothing set at all.
    s.emplace_back("coordinate field unknown to the vector", sample(Vector{}));
    // A zero y and a negative z share one record with a positive x.
    s.emplace_back("motion with a position", sample(motionAt(vec(100, 0, -50))));
    s.emplace_back("entity motion", sample(make<EntityMotion>([](auto& m) {
                       m.GDLFHDLHPDE = true;
                       m.motion = motionAt(vec(100, 0, -50));
                       m.entity_id = 100000;
                   })));
    s.emplace_back("entity move notification", sample(make<SceneEntityMoveScNotify>([](auto& m) {
                       m.entity_id = 100000;
                       // emplace() returns the new motion, so the chained call also makes its rot
                       // present, and both are left empty.
                       m.motion.emplace().rot.emplace();
                       m.entry_id = 2042101;
                   })));
    s.emplace_back("entity move request", sample(make<SceneEntityMoveCsReq>([](auto& m) {
                       m.entry_id = 2042101;
                       // emplace_back() appends one default element and returns it, so only its
                       // entity_id is set.
                       m.entity_motion_list.emplace_back().entity_id = 100000;
                       m.LNIMMJLJKLL = 5;
                   })));
    s.emplace_back("assist ids packed and unpacked", sample(make<SceneCastSkillCsReq>([](auto& m) {
                       m.assist_monster_entity_id_list = {1, 2, 3};
                   })));
    s.emplace_back("skill tags packed", sample(make<SceneCastSkillCsReq>([](auto& m) {
                       m.skill_extra_tags = {
                           SkillExtraTag::SCENE_CAST_SKILL_PROJECTILE_HIT,
                           SkillExtraTag::SCENE_CAST_SKILL_PROJECTILE_LIFETIME_FINISH};
                   })));
    s.emplace_back("unnamed skill tag is kept", sample(make<SceneCastSkillCsReq>([](auto& m) {
                       // The cast stores the raw number 7 in the enumeration rather than naming an
                       // enumerator.
                       m.skill_extra_tags = {static_cast<SkillExtraTag>(7)};
                   })));
    s.emplace_back("dynamic value", sample(make<DynamicValues>([](auto& m) {
                       m.key = "SkillIndex";
                       // A float value, 1.0, next to a string key.
                       m.value = 1.0f;
                   })));

    // Scene entities.
    s.emplace_back("scene actor", sample(make<SceneEntityInfo>([](auto& m) {
                       m.entity_id = 100001;
                       m.motion = motionAt(vec(-500, 1000, 2500));
                       SceneActorInfo actor;
                       actor.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
                       actor.base_avatar_id = 1001;
                       // Wrapping the record in SceneEntityInfo::actor picks that alternative of
                       // the entity field.
                       m.entity = SceneEntityInfo::actor{actor};
                   })));
    // The actor alternative is chosen with an empty record inside it.
    s.emplace_back("empty actor", sample(make<SceneEntityInfo>(
                                      [](auto& m) { m.entity = SceneEntityInfo::actor{}; })));
    s.emplace_back("vector", sample(vec(-1, 2, 0)));
    s.emplace_back("buff life time", sample(make<BuffInfo>([](auto& m) { m.life_time = 2.0f; })));
    s.emplace_back("entity group with an empty first entity",
                   sample(make<SceneEntityGroupInfo>([](auto& m) {
                       // resize(2) adds two default entities. Only the second gets an id, so the
                       // first element of the list stays empty.
                       m.entity_list.resize(2);
                       m.entity_list[1].entity_id = 1;
                   })));
    // One list element that is itself the empty string.
    s.emplace_back("empty trigger name",
                   sample(make<ScenePropInfo>([](auto& m) { m.trigger_name_list = {""}; })));

    // Prop extra information.
    s.emplace_back("prop extra information", sample(make<PropExtraInfo>([](auto& m) {
                       // The timeline is made present, and one bool inside it is set.
                       m.timeline_info.emplace().timeline_bool_value = true;
                       OIALCOFPBDC chest;
                       chest.chest_id = 5;
                       // Wrapping the chest record in PropExtraInfo::NACKKAJFBLE chooses that
                       // alternative of MLNEDDHOJGC.
                       m.MLNEDDHOJGC = PropExtraInfo::NACKKAJFBLE{chest};
                   })));
    s.emplace_back("empty timeline",
                   sample(make<PropExtraInfo>([](auto& m) { m.timeline_info.emplace(); })));
    s.emplace_back("empty chest variant", sample(make<PropExtraInfo>([](auto& m) {
                       // Chooses the same alternative with nothing set inside it.
                       m.MLNEDDHOJGC = PropExtraInfo::NACKKAJFBLE{};
                   })));
    s.emplace_back("tournament door", sample(make<RogueTournDoorInfo>([](auto& m) {
                       // These are the same three fields that the magic door sample below sets,
                       // assigned here in a different order.
                       m.BPCPFPBHMJM = 1;
                       m.enter_next_layer = true;
                       m.rogue_door_next_room_type = 2;
                   })));
    s.emplace_back("magic door", sample(make<RogueMagicDoorInfo>([](auto& m) {
                       m.BPCPFPBHMJM = 1;
                       m.rogue_door_next_room_type = 2;
                       m.enter_next_layer = true;
                   })));
    s.emplace_back("chess prop",
                   sample(make<PropChessRogueInfo>([](auto& m) { m.enter_next_cell = true; })));
    s.emplace_back("prop variant after plain fields", sample(make<NCLJNLPPBCD>([](auto& m) {
                       m.BKJAOGBDHOI = true;
                       m.AOMPJBNHIML = 3;
                       LMMPAHKGEOC level;
                       level.level = 2;
                       // The alternative is chosen last, after two plain fields are set.
                       m.PCEFOMCGHDJ = NCLJNLPPBCD::HEDLHFDLNOP{level};
                   })));
    s.emplace_back("empty cost in the middle", sample(make<GOLLLFKPGCO>([](auto& m) {
                       m.IFDBNMPDMIN = 1;
                       // DAGKJOEKFCA is made present but empty, between the two plain fields.
                       m.DAGKJOEKFCA.emplace();
                       m.cur_times = 2;
                   })));
    return s;
}

} // namespace brisvane::proto::testing
