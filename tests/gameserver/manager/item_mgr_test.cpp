/*
 * Checks how the bag builder numbers equipment. Each configured avatar's light cone, and then its
 * relics, takes one id apiece from the global uid counter, and a second build continues where the
 * first stopped. It also checks the material list: without a player it holds 100 of each default
 * item, and with a player it lists that player's own stacks.
 */
#include "gameserver/src/manager/item_mgr.hpp"
#include "gameserver/src/state/globals.hpp"
#include "gameserver/src/state/player_state.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace brisvane;
using namespace brisvane::gameserver;

namespace {

using Ids = std::vector<std::uint32_t>;

// The light cone id is ten times the avatar id, which the tid check on 1313 below relies on; relic
// ids run from 60000 and are not checked.
data::game_config::Avatar withRelics(std::uint32_t id, std::size_t relics) {
    data::game_config::Avatar avatar;
    avatar.id = id;
    avatar.lightcone.id = id * 10;
    for (std::size_t i = 0; i < relics; ++i)
        avatar.relics.push_back({.id = static_cast<std::uint32_t>(60000 + i)});
    return avatar;
}

// Unique ids in the bag's order: per avatar its light cone, then its relics.
Ids bagIds(const proto::GetBagScRsp& bag, const std::vector<data::game_config::Avatar>& config) {
    Ids out;
    // relic_list is one flat list across all avatars, so this index keeps running past each avatar
    // instead of restarting at zero.
    std::size_t relic = 0;
    for (std::size_t i = 0; i < config.size(); ++i) {
        out.push_back(bag.equipment_list[i].unique_id);
        for (std::size_t r = 0; r < config[i].relics.size(); ++r)
            out.push_back(bag.relic_list[relic++].unique_id);
    }
    return out;
}

} // namespace

TEST(ItemMgrTest, LightConesAndRelicsNumberOnFromTheCounter) {
    auto globals = std::make_unique<GameGlobals>(".");
    const std::vector config = {withRelics(1304, 6), withRelics(1313, 0), withRelics(1406, 4)};
    globals->global_game_config_cache.setGameConfig(
        std::make_shared<const data::game_config::GameConfig>(
            data::game_config::GameConfig{.battle_config = {}, .avatar_config = config}));
    globals->item_list = {1, 211};
    // The counter holds the last id handed out, so the first piece of equipment gets 4.
    globals->uids.global_uid_gen.current_id = 3;

    auto bag = manager::buildBag(*globals, nullptr);
    ASSERT_EQ(bag.equipment_list.size(), 3u);
    ASSERT_EQ(bag.relic_list.size(), 10u);
    // A light cone without relics uses one id; four relics five.
    EXPECT_EQ(bagIds(bag, config), (Ids{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(bag.equipment_list[1].dress_avatar_id, 1313u);
    EXPECT_EQ(bag.equipment_list[1].tid, 13130u);
    EXPECT_EQ(bag.relic_list[9].dress_avatar_id, 1406u);
    // The counter ends on the last id given, 16: 1304's cone and six relics take 4 to 10, 1313's
    // cone takes 11, and 1406's cone and four relics take 12 to 16.
    EXPECT_EQ(globals->uids.getCurrentGlobalId(), 16u);
    // Without a player: 100 of each default item.
    ASSERT_EQ(bag.material_list.size(), 2u);
    EXPECT_EQ(bag.material_list[1].tid, 211u);
    EXPECT_EQ(bag.material_list[1].num, 100u);

    // The next bag goes on from there; a player's stacks are listed as held.
    PlayerState state;
    state.inventory.materials = {{.tid = 2, .count = 7}};
    auto next = manager::buildBag(*globals, &state);
    // 17 is one past the 16 that the first build left on the counter.
    EXPECT_EQ(next.equipment_list[0].unique_id, 17u);
    ASSERT_EQ(next.material_list.size(), 1u);
    EXPECT_EQ(next.material_list[0].tid, 2u);
    EXPECT_EQ(next.material_list[0].num, 7u);
}
