// Records of the worked examples of the login, player sync, lineup, quest,
// mission, mail, profile and item messages.

#include "tests/protocol/messages_examples.hpp"

namespace brisvane::proto::testing {

namespace {

// Builds a material stack with item type tid and count num, so that several samples can share one
// short call.
Material material(std::uint32_t tid, std::uint32_t num) {
    Material m;
    m.tid = tid;
    m.num = num;
    return m;
}

// Builds a pile item from an item id and a count. It is used on its own and inside the stacked
// item and cost samples.
PileItem pileItem(std::uint32_t id, std::uint32_t num) {
    PileItem p;
    p.item_id = id;
    p.item_num = num;
    return p;
}

} // namespace

// Collects the player-side samples as pairs of a description and a sample() of a message, in the
// order they are added here.
std::vector<NamedSample> playerSamples() {
    std::vector<NamedSample> s;

    // Login and player records.
    s.emplace_back("login request with only the random number",
                   sample(make<PlayerLoginCsReq>([](auto& m) { m.login_random = 42; })));
    // A default-constructed request in which every field is unset, so its sample covers an empty
    // message.
    s.emplace_back("empty login request", sample(PlayerLoginCsReq{}));
    // The oneof is set to display_diary holding false. The alternative is still selected even
    // though its value is the default.
    s.emplace_back("setting switched off", sample(make<UpdatePlayerSettingCsReq>([](auto& m) {
                       m.player_setting.emplace().NBGNMDMGLFG =
                           UpdatePlayerSetting::display_diary{false};
                   })));
    s.emplace_back("setting echoed", sample(make<UpdatePlayerSettingScRsp>([](auto& m) {
                       m.player_setting.emplace().NBGNMDMGLFG =
                           UpdatePlayerSetting::display_diary{false};
                   })));
    // A oneof holds one alternative at a time, so this message carries only OCEDDKMFKLD with true.
    s.emplace_back("later setting variant replaces the earlier",
                   sample(make<UpdatePlayerSetting>(
                       [](auto& m) { m.NBGNMDMGLFG = UpdatePlayerSetting::OCEDDKMFKLD{true}; })));
    // One message is built once and sampled twice below. The packed and unpacked entries hold
    // identical messages and differ only in their descriptions.
    auto outfit = make<SetPlayerOutfitCsReq>([](auto& m) {
        m.JLMNICAHJDE.emplace().JFBBFEKFFLL = {1, 2};
    });
    s.emplace_back("outfit list packed", sample(outfit));
    s.emplace_back("outfit list unpacked", sample(outfit));
    s.emplace_back("basic info", sample(make<PlayerBasicInfo>([](auto& m) {
                       m.nickname = "A";
                       m.level = 70;
                   })));
    s.emplace_back("content packages", sample(make<ContentPackageData>([](auto& m) {
                       ContentPackageInfo info;
                       info.content_id = 7;
                       info.status = ContentPackageStatus::ContentPackageStatus_Finished;
                       m.content_package_list.push_back(info);
                   })));

    // Player sync.
    s.emplace_back("empty player sync", sample(PlayerSyncScNotify{}));
    s.emplace_back("player sync with one material", sample(make<PlayerSyncScNotify>([](auto& m) {
                       m.material_list.push_back(material(1, 100));
                   })));
    // The same stack as the sample above, but put in the second material list, INECFGKMONG,
    // instead of material_list.
    s.emplace_back("player sync with the material in the second list",
                   sample(make<PlayerSyncScNotify>(
                       [](auto& m) { m.INECFGKMONG.push_back(material(1, 100)); })));
    // The bag answer uses its own Material0 type, so the stack is filled field by field and the
    // material() helper, which returns Material, is not used.
    s.emplace_back("material of the bag answer", sample(make<GetBagScRsp>([](auto& m) {
                       Material0 stack;
                       stack.tid = 1;
                       stack.num = 100;
                       m.INECFGKMONG.push_back(stack);
                   })));
    // avatar_sync is emplaced with nothing in it, so the sample holds a present but empty
    // submessage rather than an absent one.
    s.emplace_back("player sync with empty avatar sync",
                   sample(make<PlayerSyncScNotify>([](auto& m) { m.avatar_sync.emplace(); })));
    s.emplace_back(
        "player sync with empty basic module",
        sample(make<PlayerSyncScNotify>([](auto& m) { m.basic_module_sync.emplace(); })));
    // Emplaces the basic module and sets stamina in one expression. Only that field is
    // non-default.
    s.emplace_back("player sync with stamina", sample(make<PlayerSyncScNotify>([](auto& m) {
                       m.basic_module_sync.emplace().stamina = 240;
                   })));
    // is_protected is set here, unlike the light cone in the reference-reader test, so this sample
    // also covers that boolean.
    s.emplace_back("player sync with a light cone", sample(make<PlayerSyncScNotify>([](auto& m) {
                       Equipment e;
                       e.rank = 1;
                       e.dress_avatar_id = 1001;
                       e.is_protected = true;
                       e.level = 80;
                       e.tid = 23000;
                       e.unique_id = 1;
                       e.promotion = 6;
                       m.equipment_list.push_back(e);
                   })));
    // Also sets is_protected. The relic's one affix is built directly and not through affix().
    s.emplace_back("player sync with a relic", sample(make<PlayerSyncScNotify>([](auto& m) {
                       Relic r;
                       r.dress_avatar_id = 1001;
                       r.main_affix_id = 1;
                       r.tid = 61011;
                       r.is_protected = true;
                       r.unique_id = 2;
                       r.level = 15;
                       RelicAffix affix;
                       affix.affix_id = 4;
                       affix.cnt = 1;
                       affix.step = 2;
                       r.sub_affix_list.push_back(affix);
                       m.relic_list.push_back(r);
                   })));
    s.emplace_back("avatar", sample(make<Avatar>([](auto& m) {
                       m.promotion = 6;
                       m.level = 80;
                       m.base_avatar_id = 1001;
                       m.rank = 6;
                       // A reward list of five entries. It is longer than the three used in the
                       // reference-reader test.
                       m.has_taken_promotion_reward_list = {1, 2, 3, 4, 5};
                   })));
    s.emplace_back("player sync with a multi-path avatar",
                   sample(make<PlayerSyncScNotify>([](auto& m) {
                       MultiPathAvatarInfo info;
                       EquipRelic relic;
                       relic.relic_unique_id = 2;
                       relic.type = 1;
                       info.equip_relic_list.push_back(relic);
                       info.avatar_id = MultiPathAvatarType::BoyWarriorType;
                       info.rank = 6;
                       info.path_equipment_id = 1;
                       AvatarSkillTree point;
                       point.point_id = 101;
                       point.level = 1;
                       info.multi_path_skill_tree.push_back(point);
                       m.multi_path_avatar_info_list.push_back(info);
                   })));
    s.emplace_back("multi-path avatar without a path",
                   sample(make<MultiPathAvatarInfo>([](auto& m) {
                       // The avatar id is set to the None enum value. Only rank is given beside
                       // it.
                       m.avatar_id = MultiPathAvatarType::MultiPathAvatarTypeNone;
                       m.rank = 1;
                   })));
    s.emplace_back("message group status", sample(make<GroupStatus>([](auto& m) {
                       m.group_id = 7;
                       // A negative refresh time on the message on its own, outside a player sync.
                       m.refresh_time = -1;
                       m.group_status = MessageGroupStatus::MESSAGE_GROUP_FINISH;
                   })));
    s.emplace_back("resource waiting for deletion", sample(make<WaitDelResource>([](auto& m) {
                       m.tid = 101;
                       m.num = 5;
                   })));
    s.emplace_back("pile item", sample(pileItem(2, 30)));
    s.emplace_back("stacked item group", sample(make<ELKCLIGPPMB>([](auto& m) {
                       // The same pile item fills the single field and the one element of the
                       // repeated field, so both sides carry equal content.
                       m.BNCLKMPOEAN = pileItem(2, 30);
                       m.PPCNEHFKFDN.push_back(pileItem(2, 30));
                   })));
    s.emplace_back("player sync with an item list", sample(make<PlayerSyncScNotify>([](auto& m) {
                       Item item;
                       item.item_id = 1;
                       item.num = 100;
                       m.BFLAEJHDOBL.emplace().item_list.push_back(item);
                   })));
    // The item list wrapper is emplaced with no items, which gives a present but empty submessage.
    s.emplace_back("player sync with an empty item list",
                   sample(make<PlayerSyncScNotify>([](auto& m) { m.BFLAEJHDOBL.emplace(); })));

    // Lineups.
    s.emplace_back("lineup with one member", sample(make<LineupInfo>([](auto& m) {
                       LineupAvatar member;
                       member.id = 1001;
                       member.avatar_type = AvatarType::AVATAR_FORMAL_TYPE;
                       member.hp = 10000;
                       // The sp bar is emplaced before its fields are set through the arrow
                       // operator. Its current and maximum values are equal, both 10000.
                       member.sp_bar.emplace();
                       member.sp_bar->cur_sp = 10000;
                       member.sp_bar->max_sp = 10000;
                       m.avatar_list.push_back(member);
                       m.max_mp = 5;
                       m.mp = 5;
                   })));
    s.emplace_back("lineup member with an empty sp bar",
                   sample(make<LineupAvatar>([](auto& m) { m.sp_bar.emplace(); })));
    s.emplace_back("lineup sync reasons are not packed", sample(make<SyncLineupNotify>([](auto& m) {
                       // Two reasons are given in this order. SYNC_REASON_NONE is included, so the
                       // list's first element holds the NONE value.
                       m.ReasonList = {SyncLineupReason::SYNC_REASON_NONE,
                                       SyncLineupReason::SYNC_REASON_HP_ADD};
                   })));
    s.emplace_back("lineup sync with an empty lineup",
                   sample(make<SyncLineupNotify>([](auto& m) { m.lineup.emplace(); })));
    s.emplace_back("replaced lineup slots in arrival order",
                   sample(make<ReplaceLineupCsReq>([](auto& m) {
                       // resize(3) makes three default slots. Only slot 0's id and slot 2's slot
                       // are set, so the middle entry is all defaults but still counts as an
                       // element.
                       m.lineup_slot_list.resize(3);
                       m.lineup_slot_list[0].id = 1;
                       m.lineup_slot_list[2].slot = 2;
                   })));
    s.emplace_back("virtual flag from any non-zero value",
                   sample(make<ReplaceLineupCsReq>([](auto& m) { m.is_virtual = true; })));

    // Quests, tutorials, chat payloads and mission requests.
    s.emplace_back("quest", sample(make<Quest>([](auto& m) {
                       m.status = QuestStatus::QUEST_CLOSE;
                       m.id = 5;
                       m.progress = 2;
                   })));
    s.emplace_back("chat payload first variant", sample(make<AJEMANPKNHC>([](auto& m) {
                       // The alternative holds a default-constructed message. The variant is
                       // selected, but its payload has no non-default field.
                       m.DEEMIABHJJK = AJEMANPKNHC::PAJIMKAGAPI{};
                   })));
    s.emplace_back("chat payload second variant", sample(make<AJEMANPKNHC>([](auto& m) {
                       m.DEEMIABHJJK = AJEMANPKNHC::CJPMKIJMPOE{};
                   })));
    s.emplace_back("mission ids unpacked", sample(make<GetMissionStatusCsReq>([](auto& m) {
                       m.sub_mission_id_list = {1, 2};
                   })));
    // resize(1) adds one tutorial in which every field is at its default.
    s.emplace_back("empty tutorial",
                   sample(make<GetTutorialScRsp>([](auto& m) { m.tutorial_list.resize(1); })));

    // Mail, profile and mission sub-records.
    s.emplace_back("mission", sample(make<Mission>([](auto& m) {
                       m.status = MissionStatus::MISSION_FINISH;
                       m.id = 1001;
                   })));
    s.emplace_back("showcased avatar", sample(make<DisplayAvatarData>([](auto& m) {
                       m.pos = 1;
                       m.avatar_id = 1001;
                   })));
    s.emplace_back("player card", sample(make<PlayerSimpleInfo>([](auto& m) {
                       m.uid = 1;
                       m.level = 70;
                   })));
    s.emplace_back("player card with a gender", sample(make<PlayerSimpleInfo>([](auto& m) {
                       m.nickname = "A";
                       m.gender = 1;
                       m.last_active_time = 5;
                   })));
    s.emplace_back("main mission with an empty value list",
                   sample(make<MainMissionCustomValue>([](auto& m) {
                       m.main_mission_id = 1;
                       m.custom_value_list.emplace();
                   })));
    s.emplace_back("mail with negative time", sample(make<ClientMail>([](auto& m) {
                       m.time = -1;
                       // A single empty string in para_list and an emplaced empty attachment, next
                       // to a time of -1.
                       m.para_list = {""};
                       m.attachment.emplace();
                   })));
    s.emplace_back("zero head icon", sample(make<GetPlayerBoardDataScRsp>(
                                         [](auto& m) { m.unlocked_head_icon_list.resize(1); })));

    // Items, relics and costs.
    s.emplace_back("item", sample(make<Item>([](auto& m) {
                       m.item_id = 1001;
                       m.num = 3;
                   })));
    s.emplace_back("item with rank and promotion", sample(make<Item>([](auto& m) {
                       m.rank = 1;
                       m.promotion = 2;
                       m.item_id = 1001;
                       m.num = 3;
                   })));
    s.emplace_back("equipped relic",
                   sample(make<EquipRelic>([](auto& m) { m.relic_unique_id = 5; })));
    s.emplace_back("relic affix", sample(make<RelicAffix>([](auto& m) {
                       m.affix_id = 4;
                       m.cnt = 1;
                   })));
    // resize(1) adds a cost entry whose item oneof is left without any alternative.
    s.emplace_back("cost without variant",
                   sample(make<ItemCostData>([](auto& m) { m.item_list.resize(1); })));
    s.emplace_back("cost with a zero relic", sample(make<ItemCostData>([](auto& m) {
                       m.item_list.resize(1);
                       // The relic alternative is selected with the value 0, so the variant is set
                       // even though its value is the default.
                       m.item_list[0].item = ItemCost::relic_unique_id{0};
                   })));
    s.emplace_back("cost with a zero light cone", sample(make<ItemCostData>([](auto& m) {
                       m.item_list.resize(1);
                       m.item_list[0].item = ItemCost::equipment_unique_id{0};
                   })));
    s.emplace_back("cost with an empty pile item", sample(make<ItemCostData>([](auto& m) {
                       m.item_list.resize(1);
                       // The pile item alternative is selected with a default-constructed
                       // PileItem, so its item_id and item_num are both 0.
                       m.item_list[0].item = ItemCost::pile_item{PileItem{}};
                   })));
    // Returns every sample collected above, in the order it was added.
    return s;
}

} // namespace brisvane::proto::testing
