// Records of the worked examples of the battle, battle result, challenge,
// friend battle-record, tournament, pending-action and dispatch messages.

#include "tests/protocol/messages_examples.hpp"

namespace brisvane::proto::testing {

namespace {

// Shared by the plain "battle description" example and the cocoon answer, so changing any value
// here changes the expected bytes of both examples at once.
SceneBattleInfo smallBattle() {
    SceneBattleInfo b;
    b.logic_random_seed = 7;
    b.rounds_limit = 30;
    b.battle_id = 1001;
    b.stage_id = 201;
    b.monster_wave_length = 2;
    b.world_level = 6;
    return b;
}

// Used alone for "monster wave" and again inside the battle description. emplace() makes
// monster_param present and returns it, so level 8 is set on the new sub-record rather than on an
// absent one.
SceneMonsterWave smallWave() {
    SceneMonsterWave w;
    w.battle_stage_id = 5;
    SceneMonster monster;
    monster.max_hp = 9;
    monster.monster_id = 7;
    w.monster_list.push_back(monster);
    w.battle_wave_id = 1;
    w.monster_param.emplace().level = 8;
    return w;
}

// Base record for "current challenge" and for the boss-buff sample, which copies it and adds stage
// info. The story-buff sample starts from a default CurChallenge instead.
CurChallenge firstChallenge() {
    CurChallenge c;
    c.challenge_id = 20101;
    c.extra_lineup_type = ExtraLineupType::LINEUP_CHALLENGE;
    c.status = ChallengeStatus::CHALLENGE_DOING;
    c.score_id = 40000;
    return c;
}

// display_value is emplaced with default content, so it is present but empty. The second drop
// sample depends on this: it writes through display_value->, and using -> on an empty
// std::optional is undefined behaviour.
IOBFLIEMHLN drop() {
    IOBFLIEMHLN d;
    d.BOPIONMNELN = DLMIGAAFPEL::GRID_FIGHT_DROP_TYPE_COIN;
    d.ACPECIFCAEE = 3;
    d.num = 2;
    d.display_value.emplace();
    return d;
}

// One text written into three URL fields of the gateway sample, so all three carry the same value.
const std::string unsupported = "UNSUPPORTED_VERSION";

} // namespace

// Each name given to emplace_back must match an example name in messages_examples.json character
// for character. It must also not repeat a name from playerSamples or worldSamples, because the
// examples test keys records by name and fails on an unmatched or duplicate name. For the same
// reason, the order of entries here does not matter.
std::vector<NamedSample> battleSamples() {
    std::vector<NamedSample> s;

    // Battle start.
    s.emplace_back("battle description", sample(smallBattle()));
    // Wraps the same smallBattle() record, so this example holds the plain battle description as a
    // nested record.
    s.emplace_back(
        "battle description inside the cocoon answer",
        sample(make<StartCocoonStageScRsp>([](auto& m) { m.battle_info = smallBattle(); })));
    // A map entry with key 2 whose value is present but empty. The examples test checks the
    // separate case of a value that is absent (std::nullopt).
    s.emplace_back("battle target entry with an empty list",
                   sample(make<SceneBattleInfo>(
                       [](auto& m) { m.battle_target_info.emplace_back(2, BattleTargetList{}); })));
    // Unlike the entry above, this value holds a list with one target, with id and total_progress
    // set and every other target field left at its default.
    s.emplace_back("battle target entry with one target", sample(make<SceneBattleInfo>([](auto& m) {
                       BattleTargetList list;
                       BattleTarget target;
                       target.id = 10002;
                       target.total_progress = 80000;
                       list.battle_target_list.push_back(target);
                       m.battle_target_info.emplace_back(1, list);
                   })));
    // sp_bar is emplaced before it is written through ->, so the avatar carries a present sp bar
    // with both values set.
    s.emplace_back("battle avatar", sample(make<SceneBattleInfo>([](auto& m) {
                       BattleAvatar a;
                       a.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
                       a.id = 1001;
                       a.level = 80;
                       a.rank = 6;
                       a.hp = 10000;
                       a.promotion = 6;
                       a.sp_bar.emplace();
                       a.sp_bar->cur_sp = 5000;
                       a.sp_bar->max_sp = 10000;
                       m.battle_avatar_list.push_back(a);
                   })));
    // resize(1) appends one value-initialized avatar, so the list holds an entry whose every field
    // is default.
    s.emplace_back("all-default battle avatar",
                   sample(make<SceneBattleInfo>([](auto& m) { m.battle_avatar_list.resize(1); })));
    // A BattleAvatar on its own, with sp_bar present but empty, as opposed to the absent sp_bar of
    // a default record.
    s.emplace_back("battle avatar with an empty sp bar",
                   sample(make<BattleAvatar>([](auto& m) { m.sp_bar.emplace(); })));
    // The cast gives an enumeration value below zero. The refusal cases in the examples test show
    // the decoder rejecting negative values in other enumeration fields, so this record is mainly
    // a check of what the encoder writes.
    s.emplace_back("negative avatar type", sample(make<BattleAvatar>([](auto& m) {
                       m.avatar_type = static_cast<AvatarType>(-1);
                   })));
    s.emplace_back("empty lineup record of the battle",
                   sample(make<SceneBattleInfo>([](auto& m) { m.EEIGDOOJOGB.emplace(); })));
    // Each emplace() returns the value it creates, so the chain makes battle_rogue_magic_info and
    // its detail_info present and then selects the OJEFJFOMBCO alternative with default content.
    s.emplace_back("rogue magic detail variant", sample(make<SceneBattleInfo>([](auto& m) {
                       m.battle_rogue_magic_info.emplace().detail_info.emplace().PAIIGOGGOFJ =
                           BattleRogueMagicDetailInfo::OJEFJFOMBCO{};
                   })));
    // detail_info is present but no alternative is chosen, the counterpart of the sample above.
    s.emplace_back("rogue magic detail without variant",
                   sample(make<BattleRogueMagicInfo>([](auto& m) { m.detail_info.emplace(); })));
    // A one-element double list next to card_id 3. The two-element case follows under the battle
    // results.
    s.emplace_back("packed doubles", sample(make<JIJOGBNFIAH>([](auto& m) {
                       m.card_id = 3;
                       m.switch_list = {1.5};
                   })));
    // 0.5f is exactly representable as a float, so the decoded value compares equal to the one set
    // here.
    s.emplace_back("float field", sample(make<MDPMNNOAMDN>([](auto& m) {
                       m.wave = 1;
                       m.MGJBCNBKODJ = 0.5f;
                   })));

    // Battle result.
    s.emplace_back("double sent as fixed 64 bits",
                   sample(make<BattleStatistics>([](auto& m) { m.total_delay_cumulate = 1.5; })));
    // The cast uses 7, which has no named enumerator here, so the value must come back through
    // encode and decode as a plain number.
    s.emplace_back("unnamed battle end status", sample(make<PVEBattleResultCsReq>([](auto& m) {
                       m.end_status = static_cast<BattleEndStatus>(7);
                   })));
    s.emplace_back("avatar ids packed then single", sample(make<BattleStatistics>([](auto& m) {
                       m.avatar_id_list = {1, 2, 3, 4, 5};
                   })));
    // Both doubles are exact in binary, so equality after decoding is strict and reliable.
    s.emplace_back("two packed doubles", sample(make<JIJOGBNFIAH>([](auto& m) {
                       m.switch_list = {1.5, 0.5};
                   })));
    s.emplace_back("battle target ids packed then single", sample(make<BDAMNGOKLFO>([](auto& m) {
                       m.battle_target_list = {5, 6, 7};
                   })));

    // Challenges.
    s.emplace_back("current challenge", sample(firstChallenge()));
    // An immediately invoked lambda is used instead of make because the record starts from
    // firstChallenge() rather than from a default one.
    s.emplace_back("current challenge with boss buffs", sample([] {
                       CurChallenge c = firstChallenge();
                       ChallengeBossBuffList buffs;
                       buffs.buff_list = {3003};
                       // Selects the cur_boss_buffs alternative of MLNEDDHOJGC inside a freshly
                       // emplaced stage_info.
                       c.stage_info.emplace().MLNEDDHOJGC =
                           ChallengeCurBuffInfo::cur_boss_buffs{buffs};
                       return c;
                   }()));
    // Uses the same buff id as the boss sample but the cur_story_buffs alternative, on a default
    // CurChallenge, so only the stage info is set.
    s.emplace_back("current challenge with story buffs", sample(make<CurChallenge>([](auto& m) {
                       ChallengeStoryBuffList buffs;
                       buffs.buff_list = {3003};
                       m.stage_info.emplace().MLNEDDHOJGC =
                           ChallengeCurBuffInfo::cur_story_buffs{buffs};
                   })));
    // boss_info is present with default content and nothing else is set.
    s.emplace_back("stage info with an empty boss record",
                   sample(make<ChallengeStageInfo>([](auto& m) { m.boss_info.emplace(); })));
    // After group_id 2, OOJBOGCMBJD is set to the challenge_story alternative with default
    // content.
    s.emplace_back("challenge group statistics", sample(make<OJDHPLJDHGF>([](auto& m) {
                       m.group_id = 2;
                       m.OOJBOGCMBJD = OJDHPLJDHGF::challenge_story{};
                   })));
    s.emplace_back("peak mob ids packed then single",
                   sample(make<SetChallengePeakMobLineupAvatarCsReq>([](auto& m) {
                       m.JJCGAINCIDL = {1, 2, 3};
                   })));

    // Challenge statistics.
    s.emplace_back("challenge avatar", sample(make<ChallengeLineupList>([](auto& m) {
                       ChallengeAvatarInfo a;
                       a.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
                       a.id = 1321;
                       a.level = 80;
                       m.avatar_list.push_back(a);
                   })));
    // The same fill, record_id 3 and a present but empty stage_tertinggi, is used for three
    // statistics types. Their examples differ only in the type being encoded.
    s.emplace_back("challenge statistics", sample(make<ChallengeStatistics>([](auto& m) {
                       m.record_id = 3;
                       m.stage_tertinggi.emplace();
                   })));
    s.emplace_back("story challenge statistics", sample(make<ChallengeStoryStatistics>([](auto& m) {
                       m.record_id = 3;
                       m.stage_tertinggi.emplace();
                   })));
    s.emplace_back("boss challenge statistics", sample(make<ChallengeBossStatistics>([](auto& m) {
                       m.record_id = 3;
                       m.stage_tertinggi.emplace();
                   })));
    // The two avatar ids are given in this order, and the decoded list must keep that order for
    // the records to compare equal.
    s.emplace_back("peak boss clearance", sample(make<ChallengePeakBossClearance>([](auto& m) {
                       m.best_cycle_count = 2;
                       m.has_passed = true;
                       m.peak_avatar_id_list = {1321, 1001};
                   })));
    // This sample and the next are of the same type and each set a different flag, so each example
    // isolates one field.
    s.emplace_back("boss node won",
                   sample(make<ChallengeBossSingleNodeInfo>([](auto& m) { m.is_win = true; })));
    s.emplace_back("boss node flag", sample(make<ChallengeBossSingleNodeInfo>(
                                         [](auto& m) { m.IIEOCAOJDAJ = true; })));
    s.emplace_back("peak avatar", sample(make<BODCCJIMBAK>([](auto& m) { m.avatar_id = 1001; })));

    // Friend battle records.
    s.emplace_back("rogue finish variant", sample(make<JBEANHHEDJO>([](auto& m) {
                       m.ECGCCEKIJKC = JBEANHHEDJO::EPAFFEOHDPJ{};
                   })));
    s.emplace_back("tournament finish variant", sample(make<JBEANHHEDJO>([](auto& m) {
                       m.ECGCCEKIJKC = JBEANHHEDJO::DKOMPMPEPMN{};
                   })));
    // map_id is set and rogue_finish_info is present with default content.
    s.emplace_back("rogue finish record", sample(make<CGIFENPOEFA>([](auto& m) {
                       m.map_id = 1;
                       m.rogue_finish_info.emplace();
                   })));
    // area_id and OCOKBHDMFIG are set in separate samples, one field each.
    s.emplace_back("finish area", sample(make<NKDMIFLBOPP>([](auto& m) { m.area_id = 1; })));
    s.emplace_back("finish flag", sample(make<NKDMIFLBOPP>([](auto& m) { m.OCOKBHDMFIG = 1; })));
    // JMLHDHLHNCI is present with default content.
    s.emplace_back("tournament state",
                   sample(make<RogueTournCurInfo>([](auto& m) { m.JMLHDHLHNCI.emplace(); })));
    // emplace_back() returns the new element, so the list gets one avatar with only avatar_type
    // set.
    s.emplace_back("record with one avatar", sample(make<MAPIEHNGFGN>([](auto& m) {
                       m.avatar_list.emplace_back().avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
                   })));
    s.emplace_back("negative 64-bit value",
                   sample(make<CBFFAIFLDIP>([](auto& m) { m.PMEACFPNMHI = -1; })));

    // Tournament run state.
    s.emplace_back("tournament level only",
                   sample(make<LEEPBDMDLGJ>([](auto& m) { m.level.emplace(); })));
    // A map entry with key 5 and a negative value. The next sample keeps an entry whose key and
    // value are both zero, which must still come back as an entry.
    s.emplace_back("map entry with a negative value",
                   sample(make<KFHFGMCBOPG>([](auto& m) { m.INICDLOLCII.emplace_back(5, -1); })));
    s.emplace_back("map entry all default",
                   sample(make<KFHFGMCBOPG>([](auto& m) { m.INICDLOLCII.emplace_back(0, 0); })));
    s.emplace_back("map of flags",
                   sample(make<LANPFHGIFJP>([](auto& m) { m.OCJFIFHFBCM.emplace_back(3, true); })));
    s.emplace_back("negative 32-bit value",
                   sample(make<GNLEEEJCHFI>([](auto& m) { m.PBOOMJFKJEP = -2; })));
    // Both enumeration fields take named values rather than their defaults.
    s.emplace_back("level state", sample(make<HALFJBGNLGF>([](auto& m) {
                       m.status = PNKLEIGCDME::PNKLEIGCDME_GCONMAKMPBH;
                       m.reason = ACOIOPPIDHO::ACOIOPPIDHO_BBOBMPGBLAO;
                   })));

    // Pending actions.
    s.emplace_back(
        "pending action without content",
        sample(make<RogueCommonPendingAction>([](auto& m) { m.JMBFILJLCEF.emplace(); })));
    // Selects the GIOKKKNLNDD alternative with a default event. The next sample uses the same
    // alternative with event_unique_id 5, so the pair separates an empty alternative from a filled
    // one.
    s.emplace_back("event variant empty", sample(make<FDBJAPKONCN>([](auto& m) {
                       m.MLNEDDHOJGC = FDBJAPKONCN::GIOKKKNLNDD{};
                   })));
    s.emplace_back("event variant", sample(make<FDBJAPKONCN>([](auto& m) {
                       PMMDCJBBNAC event;
                       event.event_unique_id = 5;
                       m.MLNEDDHOJGC = FDBJAPKONCN::GIOKKKNLNDD{event};
                   })));
    // This sample and the next select BGFOPEGOCAG and LHCGMMLAINL, both with default content, so
    // their examples differ only in which alternative is chosen.
    s.emplace_back("magic units under one variant", sample(make<FDBJAPKONCN>([](auto& m) {
                       m.MLNEDDHOJGC = FDBJAPKONCN::BGFOPEGOCAG{};
                   })));
    s.emplace_back("magic units under another variant", sample(make<FDBJAPKONCN>([](auto& m) {
                       m.MLNEDDHOJGC = FDBJAPKONCN::LHCGMMLAINL{};
                   })));
    s.emplace_back("magic units with an empty unit",
                   sample(make<BHDHIFDDGKP>([](auto& m) { m.DBJDDKGLNLI.emplace(); })));
    // The PFNEPACKALL alternative wraps a BHDEOJGIPLL whose OFMDFNCOOHF is present but empty, two
    // levels down.
    s.emplace_back("wrapped pending record", sample(make<FDBJAPKONCN>([](auto& m) {
                       BHDEOJGIPLL wrapped;
                       wrapped.OFMDFNCOOHF.emplace();
                       m.MLNEDDHOJGC = FDBJAPKONCN::PFNEPACKALL{wrapped};
                   })));
    s.emplace_back("buff of a pending action", sample(make<MNCGNPKNCAD>([](auto& m) {
                       m.CMCJNAEOJDL = 2;
                       m.buff_id = 7;
                   })));

    // Battle lineup and monster waves.
    s.emplace_back("monster wave", sample(smallWave()));
    s.emplace_back(
        "monster wave in the battle description",
        sample(make<SceneBattleInfo>([](auto& m) { m.monster_wave_list.push_back(smallWave()); })));
    // 4294967295u is the largest unsigned 32-bit value, so wave_flag tests the top of that range.
    // dynamic_values is a list of key and value pairs, here holding one entry.
    s.emplace_back("battle buff", sample(make<BattleBuff>([](auto& m) {
                       m.id = 7;
                       m.level = 1;
                       m.owner_index = 2;
                       m.wave_flag = 4294967295u;
                       m.target_index_list = {0};
                       m.dynamic_values.emplace_back("SkillIndex", 1.0f);
                   })));
    // Uses the same key with value 0.0f. The following sample sets both key and value to their
    // defaults, an entry that must still be kept.
    s.emplace_back("buff value zero", sample(make<BattleBuff>([](auto& m) {
                       m.dynamic_values.emplace_back("SkillIndex", 0.0f);
                   })));
    s.emplace_back("buff entry all default", sample(make<BattleBuff>([](auto& m) {
                       m.dynamic_values.emplace_back("", 0.0f);
                   })));
    s.emplace_back("drop with an empty display value", sample(drop()));
    // Copies drop() and sets one field of its already present display_value, so the two drop
    // examples differ only in OJHFFMMAFGG.
    s.emplace_back("drop with a display value", sample([] {
                       IOBFLIEMHLN d = drop();
                       d.display_value->OJHFFMMAFGG = 4;
                       return d;
                   }()));
    // Sets the plain field DAECBNALFIC first, then the MDDDBCBIFLJ alternative holding a relic
    // with two fields set.
    s.emplace_back("variant after the plain field", sample(make<PNAOKOADFGM>([](auto& m) {
                       m.DAECBNALFIC = 5;
                       OHNFMMIJAMN relic;
                       relic.BKLMIHHLFOG = 1;
                       relic.unique_id = 2;
                       m.IDOOAKEGPGD = PNAOKOADFGM::MDDDBCBIFLJ{relic};
                   })));

    // Dispatch answers.
    s.emplace_back("region list", sample(make<Dispatch>([](auto& m) {
                       RegionInfo region;
                       region.name = "Brisvane";
                       region.title = "Brisvane";
                       region.dispatch_url = "http://127.0.0.1:21000/query_gateway";
                       region.env_type = "9";
                       region.display_name = "Brisvane";
                       m.region_list.push_back(region);
                   })));
    // No address list is set, only ip, port, the flags, and the shared unsupported text in three
    // URL fields.
    s.emplace_back("gateway answer without addresses", sample(make<GateServer>([](auto& m) {
                       m.ip = "127.0.0.1";
                       m.data_use_asset_boundle = true;
                       m.lua_url = unsupported;
                       m.ex_resource_url = unsupported;
                       m.res_use_asset_boundle = true;
                       m.asset_bundle_url = unsupported;
                       m.port = 23301;
                       m.use_tcp = true;
                   })));
    // samples() in the examples test calls this once and merges the result with the player and
    // world lists.
    return s;
}

} // namespace brisvane::proto::testing
