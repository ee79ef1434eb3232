/*
 * Builds protocol records for avatars from the shared game globals and the configured avatars, and
 * keeps the skin table, enhanced-id slots and main-character id held in those globals. Each
 * configured avatar draws seven unique ids from globals.uids in a fixed order. createAllMultiPath
 * does not store those ids; it works them back out from where the counter stands. For that to
 * hold, createAvatarRecords must run createAvatar over the whole configured list and then
 * createAllMultiPath, with no other id taken in between. syncAvatarData resets the counter before
 * it builds, so each sync starts handing out ids from the same value.
 */
#include "gameserver/src/manager/avatar_mgr.hpp"

#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/gameplay_state.hpp"
#include "gameserver/src/state/globals.hpp"

#include <algorithm>

namespace brisvane::gameserver::manager {
namespace {

using data::misc_defaults::Gender;
using data::misc_defaults::Path;

// One light-cone id plus kRelicTypes relic ids, matching what createAvatar takes.
// createAllMultiPath steps back by this much per configured avatar, so both must change together.
constexpr std::uint32_t kIdsPerConfiguredAvatar = 7;
constexpr std::uint32_t kRelicTypes = 6;

std::vector<std::uint32_t> promotionRewards() {
    return {1, 2, 3, 4, 5};
}

std::uint32_t enhancedFlag(const GameGlobals& globals, std::uint32_t id) {
    return inList(globals.enhance_avatar_id, id) ? 1 : 0;
}

} // namespace

std::uint32_t getSkinId(const GameGlobals& globals, std::uint32_t avatar_id) {
    for (const auto& pair : globals.avatar_skin_map)
        if (pair.avatar_id == avatar_id) return pair.skin_id;
    return 0;
}

void updateSkinId(GameGlobals& globals, std::uint32_t avatar_id, std::uint32_t skin_id) {
    for (auto& pair : globals.avatar_skin_map) {
        if (pair.avatar_id == avatar_id) {
            pair.skin_id = skin_id;
            return;
        }
    }
}

void setEnhancedAvatar(GameGlobals& globals, std::uint32_t avatar_id, bool enhanced) {
    auto& slots = globals.enhance_avatar_id;
    if (enhanced) {
        if (inList(slots, avatar_id)) return;
        // A slot holding 0 counts as free, which is why unlisting below writes 0 back.
        auto free = std::find(slots.begin(), slots.end(), 0u);
        if (free != slots.end()) *free = avatar_id;
        return;
    }
    auto held = std::find(slots.begin(), slots.end(), avatar_id);
    if (held != slots.end()) *held = 0;
}

void createSkillTree(const GameGlobals& globals, std::uint32_t base_avatar_id,
                     std::vector<proto::AvatarSkillTree>& out) {
    const auto& table =
        globals.global_game_config_cache.avatar_skill_config.avatar_skill_tree_config;
    // A row enters only at its top level. For a point listed at levels 1 to 5, only the level-5
    // row is appended.
    for (const auto& row : table)
        if (row.avatar_id == base_avatar_id && row.level == row.max_level)
            out.push_back({.point_id = row.point_id, .level = row.max_level});
}

proto::Avatar createAllAvatar(const GameGlobals& globals, std::uint32_t avatar_id) {
    proto::Avatar avatar;
    avatar.base_avatar_id = avatar_id;
    avatar.level = 80;
    avatar.promotion = 6;
    avatar.rank = 6;
    avatar.dressed_skin_id = getSkinId(globals, avatar_id);
    avatar.unk_enhanced_id = enhancedFlag(globals, avatar_id);
    avatar.has_taken_promotion_reward_list = promotionRewards();
    createSkillTree(globals, avatar_id, avatar.skilltree_list);
    return avatar;
}

proto::Avatar createAvatar(GameGlobals& globals, const data::game_config::Avatar& configured) {
    // The base id is used for display, skin, enhanced flag and skill tree. createAllMultiPath
    // instead classifies by the configured id itself.
    const std::uint32_t id = data::getBaseAvatarId(configured.id);
    proto::Avatar avatar;
    avatar.base_avatar_id = id;
    avatar.level = configured.level;
    avatar.promotion = configured.promotion;
    avatar.rank = configured.rank;
    avatar.dressed_skin_id = getSkinId(globals, id);
    avatar.unk_enhanced_id = enhancedFlag(globals, id);
    avatar.has_taken_promotion_reward_list = promotionRewards();
    // The light cone's id is taken before the six relic ids. createAllMultiPath relies on this
    // order, reading it back as base + 1 and the relics as base + 2 + type.
    avatar.equipment_unique_id = globals.uids.nextGlobalId();
    avatar.equip_relic_list.reserve(kRelicTypes);
    for (std::uint32_t type = 0; type < kRelicTypes; ++type)
        avatar.equip_relic_list.push_back(
            {.relic_unique_id = globals.uids.nextGlobalId(), .type = type});
    createSkillTree(globals, id, avatar.skilltree_list);
    return avatar;
}

std::optional<std::size_t> getAvatarType(std::uint32_t id) {
    // For example, 8001 sits at slot 4 and 1001 at slot 8; the slot is the position in
    // kMultiPathOrder.
    auto it = std::find(kMultiPathOrder.begin(), kMultiPathOrder.end(), id);
    if (it == kMultiPathOrder.end()) return std::nullopt;
    return static_cast<std::size_t>(it - kMultiPathOrder.begin());
}

std::vector<proto::MultiPathAvatarInfo>
createAllMultiPath(const GameGlobals& globals,
                   std::span<const data::game_config::Avatar> configured) {
    struct Slot {
        std::uint32_t rank = 0;
        std::uint32_t distance = 0; // configured avatars from this one to the end
        std::vector<std::uint32_t> ids;
    };
    // A slot no configured avatar reaches keeps rank 0, no skill ids and distance 0. Its base is
    // then the counter itself, so its ids start just past the last one handed out.
    std::array<Slot, kMultiPathOrder.size()> slots;
    const std::size_t n = configured.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto slot = getAvatarType(configured[i].id);
        if (!slot) continue;
        slots[*slot].ids.push_back(configured[i].id);
        // When several configured avatars share a slot, the last one sets rank and distance, while
        // every one of them adds its skill tree.
        slots[*slot].rank = configured[i].rank;
        slots[*slot].distance = static_cast<std::uint32_t>(n - i);
    }
    // The counter wraps, and so do the ids the configured records took: the
    // base is worked out in the same modular arithmetic.
    const std::uint32_t counter = globals.uids.getCurrentGlobalId();
    std::vector<proto::MultiPathAvatarInfo> out;
    out.reserve(slots.size());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const Slot& slot = slots[k];
        // Suppose the counter stood at c before three configured avatars, so it now reads c + 21.
        // The one at index 1 has distance 2 and took c + 8 to c + 14. Then base = c + 21 − 14 = c
        // + 7, giving path_equipment_id c + 8 and relics c + 9 to c + 14.
        const std::uint32_t base = counter - kIdsPerConfiguredAvatar * slot.distance;
        proto::MultiPathAvatarInfo info;
        info.avatar_id = static_cast<proto::MultiPathAvatarType>(kMultiPathOrder[k]);
        info.rank = slot.rank;
        info.dressed_skin_id = getSkinId(globals, kMultiPathOrder[k]);
        info.path_equipment_id = base + 1;
        info.equip_relic_list.reserve(kRelicTypes);
        for (std::uint32_t type = 0; type < kRelicTypes; ++type)
            info.equip_relic_list.push_back({.relic_unique_id = base + 2 + type, .type = type});
        // Each configured id of the slot appends its own maximum-level rows, so two avatars in one
        // slot give two sets of points.
        for (std::uint32_t id : slot.ids)
            createSkillTree(globals, id, info.multi_path_skill_tree);
        out.push_back(std::move(info));
    }
    return out;
}

AvatarRecords createAvatarRecords(GameGlobals& globals,
                                  std::span<const data::game_config::Avatar> configured) {
    AvatarRecords records;
    records.avatar_list.reserve(globals.all_avatars.size() + configured.size());
    // Roster records come first and take no ids, so only the configured loop below moves the
    // counter before createAllMultiPath reads it.
    for (std::uint32_t id : globals.all_avatars)
        records.avatar_list.push_back(createAllAvatar(globals, id));
    for (const auto& avatar : configured)
        records.avatar_list.push_back(createAvatar(globals, avatar));
    records.multi_path_avatar_info_list = createAllMultiPath(globals, configured);
    return records;
}

proto::Equipment createEquipment(GameGlobals& globals,
                                 const data::game_config::Lightcone& lightcone,
                                 std::uint32_t dress_avatar_id) {
    // Each call takes one id. Calling this between createAvatar and createAllMultiPath would shift
    // the ids the multi-path records point at.
    return {.rank = lightcone.rank,
            .dress_avatar_id = dress_avatar_id,
            .is_protected = true,
            .level = lightcone.level,
            .tid = lightcone.id,
            .unique_id = globals.uids.nextGlobalId(),
            .promotion = lightcone.promotion,
            .exp = 0};
}

proto::Relic createRelic(GameGlobals& globals, const data::game_config::Relic& relic,
                         std::uint32_t dress_avatar_id) {
    proto::Relic out;
    out.is_discarded = false;
    out.dress_avatar_id = dress_avatar_id;
    out.main_affix_id = relic.main_affix_id;
    out.tid = relic.id;
    out.is_protected = true;
    // Takes one id, with the same ordering constraint as createEquipment.
    out.unique_id = globals.uids.nextGlobalId();
    out.exp = 0;
    out.level = relic.level;
    out.sub_affix_list = {
        {.affix_id = relic.stat1, .cnt = relic.cnt1, .step = relic.step1},
        {.affix_id = relic.stat2, .cnt = relic.cnt2, .step = relic.step2},
        {.affix_id = relic.stat3, .cnt = relic.cnt3, .step = relic.step3},
        {.affix_id = relic.stat4, .cnt = relic.cnt4, .step = relic.step4},
    };
    return out;
}

Status syncAvatarData(Session& session) {
    GameGlobals& globals = session.globals;
    // Resetting first makes each sync start from the same counter value. A repeated sync of an
    // unchanged configuration therefore sends the same ids.
    globals.uids.resetGlobalUidGens();
    // The configured list passed on below refers into this config, which stays in scope until the
    // records are built.
    const auto config = session.game_config_cache.gameConfig();
    AvatarRecords records = createAvatarRecords(globals, config->avatar_config);
    proto::PlayerSyncScNotify notify;
    notify.avatar_sync = proto::AvatarSync{.avatar_list = std::move(records.avatar_list)};
    notify.multi_path_avatar_info_list = std::move(records.multi_path_avatar_info_list);
    return session.send(notify);
}

std::uint32_t mapMcId(Gender gender, Path path) {
    // Starts at 8001, so a path outside the four cases maps like warrior. For example, knight and
    // female give 8003 + 1 = 8004.
    std::uint32_t base = 8001;
    switch (path) {
    case Path::warrior: base = 8001; break;
    case Path::knight: base = 8003; break;
    case Path::shaman: base = 8005; break;
    case Path::memory: base = 8007; break;
    }
    return gender == Gender::female ? base + 1 : base;
}

void ensureMcFromMisc(GameGlobals& globals) {
    const auto& defaults = globals.global_misc_defaults;
    globals.mc_id = mapMcId(defaults.mc_gender, defaults.mc_path);
}

std::uint32_t getMcId(GameGlobals& globals) {
    if (globals.mc_id < data::kMcIds.first) ensureMcFromMisc(globals);
    return globals.mc_id;
}

// Keeps mc_id and the stored gender and path in step, so a later ensureMcFromMisc recomputes the
// same id.
void setMc(GameGlobals& globals, Gender gender, Path path) {
    globals.mc_id = mapMcId(gender, path);
    globals.global_misc_defaults.mc_gender = gender;
    globals.global_misc_defaults.mc_path = path;
}

std::optional<std::uint32_t> mcIdFromMultiPath(std::uint32_t id) {
    if (!data::isMcId(id)) return std::nullopt;
    return id;
}

void setMcFromMultiPath(GameGlobals& globals, std::uint32_t id) {
    if (!data::isMcId(id)) return;
    // Take 8006: it is even, so female. (8006 − kMcIds.first) / 2 gives the path's underlying
    // value, and integer division folds each male/female pair onto one path.
    const Gender gender = id % 2 == 1 ? Gender::male : Gender::female;
    const auto path = static_cast<Path>((id - data::kMcIds.first) / 2);
    setMc(globals, gender, path);
}

} // namespace brisvane::gameserver::manager
