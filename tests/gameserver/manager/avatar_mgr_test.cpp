/*
 * Tests the avatar manager on a GameGlobals with no data files, whose skill-tree table is set by
 * the fixture. createAvatar takes seven ids per configured avatar from globals->uids: one for
 * equipment and six for relics. createAllMultiPath only reads that counter and reuses ids the
 * avatars already took, and createAllAvatar takes none. Other tests cover the skin pairs, the four
 * enhanced slots, the main-character ids and the equipment and relic records.
 */
#include "gameserver/src/manager/avatar_mgr.hpp"
#include "gameserver/src/state/globals.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using data::misc_defaults::Gender;
using data::misc_defaults::Path;

namespace {

using Ids = std::vector<std::uint32_t>;

// Level 70 and promotion 5 differ from the roster form's 80 and 6, so a test can tell which path
// built a record.
data::game_config::Avatar configuredAvatar(std::uint32_t id, std::uint32_t rank = 0) {
    data::game_config::Avatar avatar;
    avatar.id = id;
    avatar.level = 70;
    avatar.promotion = 5;
    avatar.rank = rank;
    return avatar;
}

// Globals without any data file: a small skill-tree table, the initial id
// tables, no roster.
struct AvatarMgrTest : ::testing::Test {
    std::unique_ptr<GameGlobals> globals = std::make_unique<GameGlobals>(".");

    AvatarMgrTest() {
        // Only rows whose level equals max_level reach a skill tree, one entry per matching row.
        // So 1001002 is dropped and the repeated 1310001 row shows up twice.
        globals->global_game_config_cache.avatar_skill_config.avatar_skill_tree_config = {
            {.point_id = 1001001, .avatar_id = 1001, .level = 6, .max_level = 6},
            {.point_id = 1001002, .avatar_id = 1001, .level = 9, .max_level = 10}, // below max
            {.point_id = 1310001, .avatar_id = 1310, .level = 1, .max_level = 1},
            {.point_id = 8001001, .avatar_id = 8001, .level = 6, .max_level = 6},
            {.point_id = 8002001, .avatar_id = 8002, .level = 6, .max_level = 6},
            {.point_id = 1310001, .avatar_id = 1310, .level = 1, .max_level = 1}, // listed twice
        };
    }

    // Keeps the point ids in list order, so the comparisons also check order.
    static Ids points(const std::vector<proto::AvatarSkillTree>& tree) {
        Ids out;
        for (const auto& p : tree)
            out.push_back(p.point_id);
        return out;
    }
    // Checks that each relic's type equals its position, so the six relics must be sorted by slot
    // type from 0. Returns their unique ids in that order.
    static Ids relicIds(const std::vector<proto::EquipRelic>& relics) {
        Ids out;
        for (std::uint32_t type = 0; type < relics.size(); ++type) {
            EXPECT_EQ(relics[type].type, type);
            out.push_back(relics[type].relic_unique_id);
        }
        return out;
    }
};

} // namespace

// The roster form is fixed at level 80, promotion 6 and rank 6, with promotion rewards 1 to 5. It
// has no equipment and no relics and takes no id, so the counter stays at 0.
TEST_F(AvatarMgrTest, RosterForm) {
    proto::Avatar a = manager::createAllAvatar(*globals, 1001);
    EXPECT_EQ(a.base_avatar_id, 1001u);
    EXPECT_EQ(a.level, 80u);
    EXPECT_EQ(a.promotion, 6u);
    EXPECT_EQ(a.rank, 6u);
    EXPECT_EQ(a.dressed_skin_id, 1100101u);
    EXPECT_EQ(a.unk_enhanced_id, 0u);
    EXPECT_EQ(a.has_taken_promotion_reward_list, (Ids{1, 2, 3, 4, 5}));
    EXPECT_EQ(points(a.skilltree_list), (Ids{1001001})); // the row below its maximum adds nothing
    EXPECT_EQ(a.skilltree_list[0].level, 6u);
    EXPECT_EQ(a.equipment_unique_id, 0u);
    EXPECT_TRUE(a.equip_relic_list.empty());
    EXPECT_EQ(globals->uids.getCurrentGlobalId(), 0u);

    // An enhanced roster id; a point with two rows at their maximum is listed twice.
    EXPECT_EQ(manager::createAllAvatar(*globals, 1005).unk_enhanced_id, 1u);
    EXPECT_EQ(points(manager::createAllAvatar(*globals, 1310).skilltree_list),
              (Ids{1310001, 1310001}));
}

// Setting the counter to 500 and then resetting shows that the reset discards the old value. Three
// createAvatar calls then take ids 1 to 21 in call order: avatar k (from 0) gets equipment 7k+1
// and relics 7k+2 to 7k+7, hence 1, 8 and 15.
TEST_F(AvatarMgrTest, ConfiguredFormsAndMultiPathRecordsShareTheirIds) {
    const std::vector<data::game_config::Avatar> config = {
        configuredAvatar(1310, 2), configuredAvatar(8002, 3), configuredAvatar(1224, 4)};
    globals->uids.global_uid_gen.current_id = 500; // whatever it stood at
    globals->uids.resetGlobalUidGen();
    std::vector<proto::Avatar> avatars;
    for (const auto& c : config)
        avatars.push_back(manager::createAvatar(*globals, c));
    // 21 = 3 avatars × 7 ids each.
    EXPECT_EQ(globals->uids.getCurrentGlobalId(), 21u);

    EXPECT_EQ(avatars[0].base_avatar_id, 1310u);
    EXPECT_EQ(avatars[0].equipment_unique_id, 1u);
    EXPECT_EQ(relicIds(avatars[0].equip_relic_list), (Ids{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(avatars[0].dressed_skin_id, 1131001u);
    EXPECT_EQ(avatars[0].level, 70u);
    EXPECT_EQ(avatars[0].promotion, 5u);
    EXPECT_EQ(avatars[0].rank, 2u);
    // 8002 is shown, skinned and skilled as 8001; 1224 as 1001.
    EXPECT_EQ(avatars[1].base_avatar_id, 8001u);
    EXPECT_EQ(avatars[1].equipment_unique_id, 8u);
    EXPECT_EQ(points(avatars[1].skilltree_list), (Ids{8001001}));
    EXPECT_EQ(avatars[2].base_avatar_id, 1001u);
    EXPECT_EQ(avatars[2].equipment_unique_id, 15u);
    EXPECT_EQ(relicIds(avatars[2].equip_relic_list), (Ids{16, 17, 18, 19, 20, 21}));
    EXPECT_EQ(avatars[2].dressed_skin_id, 1100101u);

    // Ten records in kMultiPathOrder. A configured id copies its avatar's equipment id, relic ids
    // and rank, and uses the skill rows of its own id, which is why 8002 gets 8002001 here while
    // its avatar record above showed 8001001.
    auto multi = manager::createAllMultiPath(*globals, config);
    EXPECT_EQ(globals->uids.getCurrentGlobalId(), 21u); // read, never advanced
    ASSERT_EQ(multi.size(), 10u);
    for (std::size_t k = 0; k < multi.size(); ++k) {
        const auto& m = multi[k];
        EXPECT_EQ(static_cast<std::uint32_t>(m.avatar_id), manager::kMultiPathOrder[k]);
        EXPECT_EQ(m.unk_enhanced_id, 0u);
        EXPECT_EQ(m.DEADHPICKBO, 0u);
        // Unconfigured records use current id + 1 = 22 and relics 23 to 28, all without advancing
        // the counter, so every such record shares these seven ids. 1224 has no skill row in the
        // fixture, so its tree stays empty.
        std::uint32_t first = 22, rank = 0;
        Ids skills;
        if (manager::kMultiPathOrder[k] == 8002) first = 8, rank = 3, skills = {8002001};
        if (manager::kMultiPathOrder[k] == 1224) first = 15, rank = 4;
        SCOPED_TRACE(manager::kMultiPathOrder[k]);
        EXPECT_EQ(m.path_equipment_id, first);
        EXPECT_EQ(relicIds(m.equip_relic_list),
                  (Ids{first + 1, first + 2, first + 3, first + 4, first + 5, first + 6}));
        EXPECT_EQ(m.rank, rank);
        EXPECT_EQ(points(m.multi_path_skill_tree), skills);
    }
    EXPECT_EQ(multi[8].dressed_skin_id, 1100101u); // 1001
    EXPECT_EQ(multi[9].dressed_skin_id, 0u);       // 1224 has no skin pair
}

TEST_F(AvatarMgrTest, MultiPathEdgeCases) {
    // Nothing configured: ten alike records numbered from the counter.
    globals->uids.global_uid_gen.current_id = 40;
    // With the counter at 40, all ten records use 41 for equipment and 42 to 47 for relics. The
    // ids are not taken, so the counter stays at 40 and each record repeats them.
    auto none = manager::createAllMultiPath(*globals, {});
    ASSERT_EQ(none.size(), 10u);
    for (const auto& m : none) {
        EXPECT_EQ(m.rank, 0u);
        EXPECT_TRUE(m.multi_path_skill_tree.empty());
        EXPECT_EQ(m.path_equipment_id, 41u);
        EXPECT_EQ(relicIds(m.equip_relic_list), (Ids{42, 43, 44, 45, 46, 47}));
    }

    // The same multi-path id twice: the later one's rank and ids, the skill
    // points of both.
    const std::vector<data::game_config::Avatar> twice = {
        configuredAvatar(1001, 1), configuredAvatar(1304), configuredAvatar(1001, 5)};
    // After the reset, the three avatars take 1 to 7, 8 to 14 and 15 to 21, so the second 1001
    // entry owns 15.
    globals->uids.resetGlobalUidGen();
    for (const auto& c : twice)
        manager::createAvatar(*globals, c);
    auto multi = manager::createAllMultiPath(*globals, twice);
    // getAvatarType gives a multi-path id's index in the record list.
    const auto& companion = multi[*manager::getAvatarType(1001)];
    EXPECT_EQ(companion.rank, 5u);
    EXPECT_EQ(companion.path_equipment_id, 15u);
    // The 1001001 row is added once per configured 1001 entry, hence twice.
    EXPECT_EQ(points(companion.multi_path_skill_tree), (Ids{1001001, 1001001}));

    // The counter wraps; the records still repeat the ids the avatars took.
    globals->uids.global_uid_gen.current_id = 4294967290u;
    auto wrapped_avatar = manager::createAvatar(*globals, configuredAvatar(8001));
    auto wrapped = manager::createAllMultiPath(*globals, std::vector{configuredAvatar(8001)});
    // 4294967290 + 1 gives the equipment id. The six relic ids run past the u32 maximum, and only
    // their equality between the record and the avatar is required.
    EXPECT_EQ(wrapped_avatar.equipment_unique_id, 4294967291u);
    EXPECT_EQ(wrapped[*manager::getAvatarType(8001)].path_equipment_id, 4294967291u);
    EXPECT_EQ(relicIds(wrapped[*manager::getAvatarType(8001)].equip_relic_list),
              relicIds(wrapped_avatar.equip_relic_list));
}

// Roster ids come first, in all_avatars order and in roster form with equipment 0. The configured
// avatars follow in config order, so 1310 appears twice and 8005 is shown as 8001. 1310 takes ids
// 1 to 7 and 8005 takes 8 to 14, so 8005's multi-path record repeats 8.
TEST_F(AvatarMgrTest, AvatarRecordsListTheRosterThenTheConfiguredAvatars) {
    globals->all_avatars = {1001, 1310};
    const std::vector<data::game_config::Avatar> config = {configuredAvatar(1310),
                                                           configuredAvatar(8005)};
    auto records = manager::createAvatarRecords(*globals, config);
    ASSERT_EQ(records.avatar_list.size(), 4u);
    EXPECT_EQ(records.avatar_list[0].base_avatar_id, 1001u);
    EXPECT_EQ(records.avatar_list[1].base_avatar_id, 1310u);
    EXPECT_EQ(records.avatar_list[1].equipment_unique_id, 0u);
    EXPECT_EQ(records.avatar_list[2].base_avatar_id, 1310u);
    EXPECT_EQ(records.avatar_list[2].equipment_unique_id, 1u);
    EXPECT_EQ(records.avatar_list[3].base_avatar_id, 8001u);
    EXPECT_EQ(records.multi_path_avatar_info_list.size(), 10u);
    EXPECT_EQ(records.multi_path_avatar_info_list[*manager::getAvatarType(8005)].path_equipment_id,
              8u);
}

// getSkinId returns the skin of the first pair for the id, or 0 when there is none. updateSkinId
// changes only that first pair and never adds a pair for an unknown id.
TEST_F(AvatarMgrTest, SkinTable) {
    globals->avatar_skin_map = {data::AvatarSkin{1310, 11}, data::AvatarSkin{1310, 22},
                                data::AvatarSkin{1001, 33}};
    EXPECT_EQ(manager::getSkinId(*globals, 1310), 11u); // the first pair wins
    EXPECT_EQ(manager::getSkinId(*globals, 1005), 0u);
    manager::updateSkinId(*globals, 1310, 0);
    EXPECT_EQ(globals->avatar_skin_map[0], (data::AvatarSkin{1310, 0}));
    EXPECT_EQ(globals->avatar_skin_map[1], (data::AvatarSkin{1310, 22}));
    const auto before = globals->avatar_skin_map;
    manager::updateSkinId(*globals, 1005, 99); // no pair is added
    EXPECT_EQ(globals->avatar_skin_map, before);
}

// The slots start as 1005, 1006, 1205 and 1212. Adding while all four are taken does nothing.
// Removing sets that slot to 0, and the next add fills it. Adding an id already present and
// removing an id not present both leave the slots unchanged.
TEST_F(AvatarMgrTest, EnhancedSlots) {
    using Slots = std::array<std::uint32_t, 4>;
    manager::setEnhancedAvatar(*globals, 1310, true); // all four taken
    EXPECT_EQ(globals->enhance_avatar_id, (Slots{1005, 1006, 1205, 1212}));
    manager::setEnhancedAvatar(*globals, 1006, false);
    EXPECT_EQ(globals->enhance_avatar_id, (Slots{1005, 0, 1205, 1212}));
    manager::setEnhancedAvatar(*globals, 1310, true);
    manager::setEnhancedAvatar(*globals, 1310, true); // never twice
    EXPECT_EQ(globals->enhance_avatar_id, (Slots{1005, 1310, 1205, 1212}));
    manager::setEnhancedAvatar(*globals, 4242, false);
    EXPECT_EQ(globals->enhance_avatar_id, (Slots{1005, 1310, 1205, 1212}));
    // A configured 1224 is looked up as 1001.
    globals->enhance_avatar_id = {0, 0, 0, 1001};
    // With 1001 in a slot, a configured 1224 counts as enhanced, giving 1.
    EXPECT_EQ(manager::createAvatar(*globals, configuredAvatar(1224)).unk_enhanced_id, 1u);
}

// mapMcId picks an id from gender and path. getMcId fills mc_id from the defaults on its first
// call and keeps it afterwards. setMcFromMultiPath sets mc_id and rewrites gender and path to
// match, for example 8004 gives female and knight. The other ids tried here change nothing and
// have no main-character id.
TEST_F(AvatarMgrTest, MainCharacterIds) {
    struct Case {
        Gender gender;
        Path path;
        std::uint32_t id;
    };
    for (auto c :
         {Case{Gender::male, Path::warrior, 8001}, Case{Gender::female, Path::warrior, 8002},
          Case{Gender::male, Path::knight, 8003}, Case{Gender::female, Path::shaman, 8006},
          Case{Gender::male, Path::memory, 8007}, Case{Gender::female, Path::memory, 8008}})
        EXPECT_EQ(manager::mapMcId(c.gender, c.path), c.id);

    // Computed from the defaults on first use, kept afterwards.
    globals->global_misc_defaults.mc_gender = Gender::female;
    globals->global_misc_defaults.mc_path = Path::shaman;
    EXPECT_EQ(globals->mc_id, 0u);
    EXPECT_EQ(manager::getMcId(*globals), 8006u);
    globals->global_misc_defaults.mc_gender = Gender::male;
    EXPECT_EQ(manager::getMcId(*globals), 8006u);

    manager::setMcFromMultiPath(*globals, 8004);
    EXPECT_EQ(globals->mc_id, 8004u);
    EXPECT_EQ(globals->global_misc_defaults.mc_gender, Gender::female);
    EXPECT_EQ(globals->global_misc_defaults.mc_path, Path::knight);
    manager::setMcFromMultiPath(*globals, 8007);
    EXPECT_EQ(globals->mc_id, 8007u);
    EXPECT_EQ(globals->global_misc_defaults.mc_gender, Gender::male);
    EXPECT_EQ(globals->global_misc_defaults.mc_path, Path::memory);
    for (std::uint32_t other : {1001u, 8000u, 8009u, 0u}) {
        manager::setMcFromMultiPath(*globals, other);
        EXPECT_EQ(globals->mc_id, 8007u);
        EXPECT_FALSE(manager::mcIdFromMultiPath(other));
    }
    EXPECT_EQ(manager::mcIdFromMultiPath(8003), 8003u);
    // 1310 has no multi-path index, 8002 is index 0 and 1224 is index 9.
    EXPECT_FALSE(manager::getAvatarType(1310));
    EXPECT_EQ(manager::getAvatarType(8002), 0u);
    EXPECT_EQ(manager::getAvatarType(1224), 9u);
}

TEST_F(AvatarMgrTest, InventoryRecords) {
    // With the counter at 9, the equipment takes 10 and the relic then takes 11. Both records are
    // protected and carry the wearer id passed in, with 0 for nobody.
    globals->uids.global_uid_gen.current_id = 9;
    const data::game_config::Lightcone cone{.id = 23002, .rank = 1, .level = 80, .promotion = 6};
    proto::Equipment e = manager::createEquipment(*globals, cone, 1304);
    EXPECT_EQ(e, (proto::Equipment{.rank = 1,
                                   .dress_avatar_id = 1304,
                                   .is_protected = true,
                                   .level = 80,
                                   .tid = 23002,
                                   .unique_id = 10,
                                   .promotion = 6,
                                   .exp = 0}));
    data::game_config::Relic relic{.id = 61011, .level = 15, .main_affix_id = 1, .sub_count = 1};
    relic.stat1 = 5, relic.cnt1 = 2, relic.step1 = 3;
    // The four sub-affix slots are always filled, using stat1, cnt1 and step1 for the first slot,
    // and the empty slots are kept.
    proto::Relic r = manager::createRelic(*globals, relic, 0);
    EXPECT_EQ(r.unique_id, 11u);
    EXPECT_EQ(r.tid, 61011u);
    EXPECT_EQ(r.level, 15u);
    EXPECT_EQ(r.main_affix_id, 1u);
    EXPECT_EQ(r.dress_avatar_id, 0u);
    EXPECT_TRUE(r.is_protected);
    EXPECT_FALSE(r.is_discarded);
    EXPECT_TRUE(r.reforge_sub_affix_list.empty());
    // Four sub-affixes whatever sub_count says; the empty ones stay.
    ASSERT_EQ(r.sub_affix_list.size(), 4u);
    EXPECT_EQ(r.sub_affix_list[0], (proto::RelicAffix{.affix_id = 5, .cnt = 2, .step = 3}));
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(r.sub_affix_list[i], proto::RelicAffix{});
}
