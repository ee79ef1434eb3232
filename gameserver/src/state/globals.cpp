/*
 * Builds and tears down the instance the sessions share. It loads the new-player defaults, copies
 * their skins, outfits and inventory ids into the start-up lists, loads the configuration cache,
 * and filters its avatar table into the playable lists. An allocation failure during building
 * comes back as Error::OutOfMemory instead of escaping as an exception.
 */
#include "gameserver/src/state/globals.hpp"

#include <new>

namespace brisvane::gameserver {

void deriveStartupLists(GameGlobals& globals) {
    const auto& player = globals.global_misc_defaults.player;
    globals.skin_list = player.skins;
    globals.player_outfit_list = player.player_outfits;
    // Cleared first, so calling this again replaces the ids instead of appending; only the
    // material ids are kept, not their counts.
    globals.item_list.clear();
    globals.item_list.reserve(player.inventory.size());
    for (const auto& material : player.inventory)
        globals.item_list.push_back(material.id);
}

Result<std::unique_ptr<GameGlobals>> initGameGlobals(const std::filesystem::path& workdir) {
    try {
        auto globals = std::make_unique<GameGlobals>(workdir);
        auto defaults = data::misc_defaults::loadFromFile(workdir / "misc.json");
        if (!defaults) return fail(defaults.error());
        // The defaults must be moved in before deriveStartupLists, which reads them from globals
        // rather than from the local result.
        globals->global_misc_defaults = std::move(*defaults);
        deriveStartupLists(*globals);
        auto cache = data::GameConfigCache::init(workdir);
        if (!cache) return fail(cache.error());
        globals->global_game_config_cache = std::move(*cache);
        // This reads the avatar table of the cache that was just moved in, so it has to come after
        // the cache step.
        auto playable =
            derivePlayableAvatars(globals->global_game_config_cache.avatar_config.avatar_config);
        globals->all_avatars = std::move(playable.all_avatars);
        globals->avatar_list = std::move(playable.avatar_list);
        return globals;
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

void deinitGameGlobals(GameGlobals& globals) {
    globals.global_misc_defaults.deinit();
    globals.global_game_config_cache.deinit();
}

} // namespace brisvane::gameserver
