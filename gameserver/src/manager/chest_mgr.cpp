/*
 * Decides which interactions open a chest by substring tests on their state names, and hands out
 * the fixed chest reward. grantFixedChestReward filters kChestReward by the item list and passes
 * the rest to grantItems. grantItems updates the player state, saves it, and syncs the player and
 * the bag. Only then does sendRewardToast show the reward; a failure at any step stops every step
 * after it.
 */
#include "gameserver/src/manager/chest_mgr.hpp"

#include "common/saturating.hpp"
#include "gameserver/src/manager/item_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "gameserver/src/state/player_state.hpp"
#include "protocol/player_sync.pb.hpp"
#include "protocol/scene_service.pb.hpp"

#include <string_view>
#include <vector>

namespace brisvane::gameserver::manager {
namespace {

// Grants of these ids go to the currency counters instead of the inventory.
constexpr std::uint32_t kMcoinItem = 1;
constexpr std::uint32_t kScoinItem = 2;

// An absent state contains nothing; a present one matches any substring, so "ChestUsed" also
// contains "Chest".
bool contains(const std::optional<std::string>& state, std::string_view text) {
    return state && state->find(text) != std::string::npos;
}

// Example: target "ChestUsed" with no source state opens a chest. Target "Open" with no source
// state does not, and neither does target "Open" with an empty source state, since "" lacks
// "Chest".
bool opensChest(const data::misc_config::InteractEntry& entry) {
    if (!contains(entry.target_state, "ChestUsed") && !contains(entry.target_state, "Open"))
        return false;
    // An absent source state is not an empty one: only then does the target
    // decide.
    if (entry.src_state) return contains(entry.src_state, "Chest");
    return contains(entry.target_state, "Chest");
}

} // namespace

// The returned pointer points into table.interact_config.
const data::misc_config::InteractEntry*
findChestInteraction(const data::misc_config::InteractConfig& table, std::uint32_t interact_id) {
    for (const auto& entry : table.interact_config)
        if (entry.interact_id == interact_id && opensChest(entry)) return &entry;
    return nullptr;
}

Status sendOpenChestNotify(Session& session, std::uint32_t chest_id) {
    proto::OpenChestScNotify notify;
    notify.chest_id = chest_id;
    return session.send(notify);
}

Status grantFixedChestReward(Session& session) {
    // Without a player state this succeeds with nothing granted or sent.
    if (!session.player_state) return {};
    std::vector<ItemGrant> reward;
    for (const auto& grant : kChestReward)
        if (session.globals.item_db.findById(grant.item_id)) reward.push_back(grant);
    if (reward.empty()) return {};
    // A failed grant returns before the toast, so no toast follows it.
    if (auto r = grantItems(session, reward); !r) return r;
    return sendRewardToast(session, reward);
}

Status grantItems(Session& session, std::span<const ItemGrant> grants) {
    if (session.player_state) {
        auto& state = *session.player_state;
        for (const auto& grant : grants) {
            if (grant.item_id == kMcoinItem)
                state.mcoin = saturatingAdd(state.mcoin, grant.count);
            else if (grant.item_id == kScoinItem)
                state.scoin = saturatingAdd(state.scoin, grant.count);
            else
                state.inventory.addMaterial(grant.item_id, grant.count);
        }
        // The state is saved before any sync is sent; a failed save sends nothing further.
        if (auto r = save(state, session.globals); !r) return r;
        if (auto r = session.send(proto::PlayerSyncScNotify{}); !r) return r;
    }
    // The bag is synced with or without a player state.
    return syncBag(session);
}

Status sendRewardToast(Session& session, std::span<const ItemGrant> grants) {
    proto::SellItemScRsp toast;
    // emplace creates the return list, so the toast carries one even when there are no grants.
    auto& items = toast.return_item_list.emplace().item_list;
    for (const auto& grant : grants)
        items.push_back(proto::Item{.item_id = grant.item_id, .num = grant.count});
    return session.send(toast);
}

} // namespace brisvane::gameserver::manager
