#pragma once

#include "common/error.hpp"
#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/data/misc_defaults.hpp"
#include "gameserver/src/state/gameplay_state.hpp"
#include "gameserver/src/state/item_db.hpp"
#include "gameserver/src/state/uid.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace brisvane::gameserver {

// Everything the sessions of one server instance share beyond a packet: the
// new-player defaults, the start-up id lists, the editable id tables and the
// gameplay variables. The game server builds one with initGameGlobals and hands
// it to every session; tests build their own. Only the game-server thread
// touches it, one session at a time, so nothing here is locked.
struct GameGlobals {
    explicit GameGlobals(std::filesystem::path working_folder)
        : workdir(std::move(working_folder)), item_db(workdir) {}
    GameGlobals(const GameGlobals&) = delete;
    GameGlobals& operator=(const GameGlobals&) = delete;

    // The working folder every data, save and lineup file is relative to.
    std::filesystem::path workdir;

    data::misc_defaults::MiscDefaults global_misc_defaults;

    // The battle configuration and the resource tables.
    data::GameConfigCache global_game_config_cache;

    // Start-up lists, filled by initGameGlobals and read only afterwards.
    std::vector<std::uint32_t> skin_list;          // the defaults' skins
    std::vector<std::uint32_t> player_outfit_list; // the defaults' player_outfits
    std::vector<std::uint32_t> item_list;          // the ids of the defaults' inventory
    std::vector<std::uint32_t> all_avatars;        // the playable avatars
    std::vector<std::uint32_t> avatar_list;        // the four-star playable avatars

    // Id tables that handlers edit in place.
    std::array<std::uint32_t, 4> enhance_avatar_id = data::kInitialEnhanceAvatarId;
    std::array<data::AvatarSkin, 3> avatar_skin_map = data::kInitialAvatarSkinMap;

    // Gacha pity counters and guarantees.
    std::uint32_t five_star_pity = 0;
    std::uint32_t four_star_pity = 0;
    bool guaranteed_five_star_rate_up = false;
    bool guaranteed_four_star_rate_up = false;

    // The battle lineup (0 = empty slot) and the fun-mode lineup; both are
    // carried by the save file.
    std::array<std::uint32_t, 4> selected_avatar_id{1304, 1313, 1406, 1004};
    std::vector<std::uint32_t> funmode_avatar_id;

    std::uint32_t leader_slot = 0;
    bool on_battle = false;

    // The main character's avatar id (below data::kMcIds: not computed yet) and
    // the companion's (one of data::kCompanionIds).
    std::uint32_t mc_id = 0;
    std::uint32_t companion_id = data::kCompanionIds.second;

    // global_uid_gen and initial_uid with their operations.
    UidCounters uids;

    // resources/items.json, read on the first lookup.
    ItemDb item_db;

    // The gameplay variables: plain members like the rest of this object,
    // which handlers and commands read and write in place.
    BannerState banner_state;
    ChallengeState challenge_state;
    CustomModeState custom_mode_state;
    FunModeState fun_mode_state;
};

struct PlayableAvatars {
    std::vector<std::uint32_t> all_avatars;
    std::vector<std::uint32_t> avatar_list;
};

// The playable avatars of an avatar table, in table order, duplicates kept:
// an entry counts when its id is not the companion's second, is at most the
// main character's first (the other forms of both stand under their first)
// and equals its own adventure id.
// avatar_list is the four-star subset.
template <typename AvatarTable> PlayableAvatars derivePlayableAvatars(const AvatarTable& entries) {
    PlayableAvatars out;
    for (const auto& entry : entries) {
        if (entry.avatar_id == data::kCompanionIds.second || entry.avatar_id > data::kMcIds.first ||
            entry.avatar_id != entry.adventure_player_id)
            continue;
        out.all_avatars.push_back(entry.avatar_id);
        if (entry.rarity == 4) out.avatar_list.push_back(entry.avatar_id);
    }
    return out;
}

// Fills skin_list, player_outfit_list and item_list from global_misc_defaults.
void deriveStartupLists(GameGlobals& globals);

// Builds the instance for `workdir`, in this order: the new-player defaults
// from misc.json, the start-up lists derived from them, the configuration cache
// (battle configuration, then the resource tables) and the playable avatars of
// its avatar table. The first error is returned unlogged; the caller names it
// in its one line.
Result<std::unique_ptr<GameGlobals>> initGameGlobals(const std::filesystem::path& workdir);

// Releases the defaults' lists and the cache when the game server stops
// listening; the rest goes with the object.
void deinitGameGlobals(GameGlobals& globals);

} // namespace brisvane::gameserver
