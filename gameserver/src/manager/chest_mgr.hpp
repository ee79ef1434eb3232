#pragma once

// Chests: which prop interactions open one, and the fixed reward of a chest
// opened for the first time with the messages that show it.

#include "common/error.hpp"
#include "gameserver/src/data/misc_config.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brisvane::gameserver {
struct Session;
} // namespace brisvane::gameserver

namespace brisvane::gameserver::manager {

struct ItemGrant {
    std::uint32_t item_id = 0;
    std::uint32_t count = 0;
};

// What a first opening grants, in this order; an item the item list does not
// know is left out.
inline constexpr std::array<ItemGrant, 2> kChestReward{{{1, 50}, {2, 50000}}};

// The first entry of `table` for `interact_id` that opens a chest: its target
// state contains "ChestUsed" or "Open", and its source state contains "Chest"
// or, when it has no source state at all (not even an empty one), its target
// state does. Null when none does. Valid as long as `table` is.
const data::misc_config::InteractEntry*
findChestInteraction(const data::misc_config::InteractConfig& table, std::uint32_t interact_id);

// OpenChestScNotify for `chest_id`.
Status sendOpenChestNotify(Session& session, std::uint32_t chest_id);

// Grants the items of kChestReward that the item list knows (grantItems, then
// sendRewardToast); nothing at all without a player state or when none is
// known.
Status grantFixedChestReward(Session& session);

// With a player state: adds each grant in order (item 1 to mcoin, item 2 to
// scoin, both stopping at 4294967295; any other id to the inventory), saves,
// sends an empty player sync, then the bag. Without one: only the bag.
Status grantItems(Session& session, std::span<const ItemGrant> grants);

// The reward pop-up: one item per grant, in order.
Status sendRewardToast(Session& session, std::span<const ItemGrant> grants);

} // namespace brisvane::gameserver::manager
