/*
 * Builds the bag answer. Materials come from the loaded player's inventory or, with no player
 * loaded, a fixed count of each default item. Then each configured battle avatar adds its light
 * cone and relics, made by the avatar helpers, and syncBag sends the result for a session.
 */
#include "gameserver/src/manager/item_mgr.hpp"

#include "gameserver/src/manager/avatar_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "gameserver/src/state/player_state.hpp"

namespace brisvane::gameserver::manager {
namespace {

// What the bag shows of each new-player default item when no player is loaded.
constexpr std::uint32_t kDefaultItemCount = 100;

} // namespace

proto::GetBagScRsp buildBag(GameGlobals& globals, const PlayerState* state) {
    proto::GetBagScRsp bag;
    if (state) {
        bag.material_list.reserve(state->inventory.materials.size());
        for (const auto& stack : state->inventory.materials)
            bag.material_list.push_back({.expire_time = 0, .num = stack.count, .tid = stack.tid});
    } else {
        bag.material_list.reserve(globals.item_list.size());
        for (std::uint32_t id : globals.item_list)
            bag.material_list.push_back({.expire_time = 0, .num = kDefaultItemCount, .tid = id});
    }
    // The config snapshot is held for the loop. Each avatar adds exactly one equipment entry, so
    // the reserve covers equipment but not relics.
    const auto config = globals.global_game_config_cache.gameConfig();
    bag.equipment_list.reserve(config->avatar_config.size());
    for (const auto& avatar : config->avatar_config) {
        bag.equipment_list.push_back(createEquipment(globals, avatar.lightcone, avatar.id));
        for (const auto& relic : avatar.relics)
            bag.relic_list.push_back(createRelic(globals, relic, avatar.id));
    }
    return bag;
}

Status syncBag(Session& session) {
    const PlayerState* state = session.player_state ? &*session.player_state : nullptr;
    return session.send(buildBag(session.globals, state));
}

} // namespace brisvane::gameserver::manager
