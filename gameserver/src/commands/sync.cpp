#include "gameserver/src/commands/sync.hpp"

#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/manager/avatar_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/player_sync.pb.hpp"

namespace brisvane::gameserver::commands::sync {

namespace {

// One pass over the configured avatars, numbered from initial_uid: each light
// cone, then its relics. The unequipped pass also refreshes the configuration
// from config.json and moves initial_uid past its items; the items are those
// of the configuration as it stood before the refresh.
Status syncItems(Session& session, bool equip_avatar) {
    GameGlobals& globals = session.globals;
    globals.uids.resetGlobalUidGens();
    const auto config = session.game_config_cache.gameConfig();
    proto::PlayerSyncScNotify items;
    for (const auto& avatar : config->avatar_config) {
        const std::uint32_t wearer = equip_avatar ? avatar.id : 0;
        items.equipment_list.push_back(manager::createEquipment(globals, avatar.lightcone, wearer));
        for (const auto& relic : avatar.relics)
            items.relic_list.push_back(manager::createRelic(globals, relic, wearer));
    }
    if (!equip_avatar) {
        if (auto r = data::updateGameConfig(session.game_config_cache); !r) return r;
        globals.uids.updateInitialUid();
    }
    return session.send(items);
}

} // namespace

Status onGenerateAndSync(Session& session, std::string_view) {
    if (auto r = sendMessage(session, "Sync items with config\n"); !r) return r;
    if (auto r = syncItems(session, false); !r) return r;
    if (auto r = syncItems(session, true); !r) return r;

    GameGlobals& globals = session.globals;
    globals.uids.resetGlobalUidGens();
    const auto config = session.game_config_cache.gameConfig();
    // The multi-path records take their ids from where the configured avatar
    // records left the counter, so both are built together, in this order.
    auto records = manager::createAvatarRecords(globals, config->avatar_config);
    proto::PlayerSyncScNotify avatars;
    avatars.avatar_sync = proto::AvatarSync{.avatar_list = std::move(records.avatar_list)};
    if (auto r = session.send(avatars); !r) return r;
    proto::PlayerSyncScNotify multi_path;
    multi_path.multi_path_avatar_info_list = std::move(records.multi_path_avatar_info_list);
    return session.send(multi_path);
}

namespace {
constexpr Command kCommands[] = {{"sync", onGenerateAndSync}};
} // namespace

std::span<const Command> commands() {
    return kCommands;
}

} // namespace brisvane::gameserver::commands::sync
