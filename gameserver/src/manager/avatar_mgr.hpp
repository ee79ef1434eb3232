#pragma once

// The avatar builders: the roster and configured forms of a character, the ten
// multi-path records, the light-cone and relic records, the avatar part of the
// player sync, and the main character's and companion's ids.
//
// Unique ids of light cones and relics come from globals.uids (the counter
// `global_uid_gen`): taking one adds 1 and returns the new value. createAvatar
// takes seven (light cone, then relic types 0 to 5); createEquipment and
// createRelic one each; nothing here resets the counter except syncAvatarData.

#include "common/error.hpp"
#include "gameserver/src/data/game_config.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/data/misc_defaults.hpp"
#include "protocol/player_sync.pb.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brisvane::gameserver {
struct GameGlobals;
struct Session;
} // namespace brisvane::gameserver

namespace brisvane::gameserver::manager {

// The multi-path characters in the order of their records; the position is
// the record's slot. The records are in another order than the list of ids
// the roster answer carries (data::kMultiAvatar), but they are of the same
// characters.
inline constexpr std::array<std::uint32_t, 10> kMultiPathOrder{8002, 8004, 8006, 8008, 8001,
                                                               8003, 8005, 8007, 1001, 1224};
static_assert(std::is_permutation(kMultiPathOrder.begin(), kMultiPathOrder.end(),
                                  data::kMultiAvatar.begin(), data::kMultiAvatar.end()),
              "kMultiPathOrder and data::kMultiAvatar hold the same ids");

// Skin of the first skin-table pair for `avatar_id`; 0 when there is none.
std::uint32_t getSkinId(const GameGlobals& globals, std::uint32_t avatar_id);

// Sets the skin of the first skin-table pair for `avatar_id` (0 takes it off).
// An avatar outside the table changes nothing; no pair is ever added.
void updateSkinId(GameGlobals& globals, std::uint32_t avatar_id, std::uint32_t skin_id);

// Lists (true) or unlists (false) `avatar_id` in the four enhanced-id slots.
// Listing takes the first free slot (0) unless the avatar is already listed;
// with no free slot nothing changes. Unlisting frees the first slot holding it.
void setEnhancedAvatar(GameGlobals& globals, std::uint32_t avatar_id, bool enhanced);

// Appends one skill point per skill-tree row of `base_avatar_id` that stands
// at its maximum level, in table order.
void createSkillTree(const GameGlobals& globals, std::uint32_t base_avatar_id,
                     std::vector<proto::AvatarSkillTree>& out);

// The roster form of a character: level 80, promotion 6, rank 6, its skin,
// enhanced flag, promotion rewards 1 to 5 and full skill tree; no equipment.
// Takes no unique ids.
proto::Avatar createAllAvatar(const GameGlobals& globals, std::uint32_t avatar_id);

// The configured form: shown under its base id (data::getBaseAvatarId), with
// the configured level, promotion and rank, and seven fresh unique ids (light
// cone, then relic types 0 to 5), whatever relics are configured.
proto::Avatar createAvatar(GameGlobals& globals, const data::game_config::Avatar& avatar);

// The ten multi-path records in kMultiPathOrder. Reads the counter without
// advancing it: the ids repeat those of the configured records only when this
// runs directly after createAvatar over all of `configured`, in order.
std::vector<proto::MultiPathAvatarInfo>
createAllMultiPath(const GameGlobals& globals,
                   std::span<const data::game_config::Avatar> configured);

// Slot of `id` in kMultiPathOrder; none for an id that does not change path.
std::optional<std::size_t> getAvatarType(std::uint32_t id);

// The full avatar records, in the order every sender uses: createAllAvatar for
// each roster id, createAvatar for each configured avatar, then
// createAllMultiPath. Takes seven ids per configured avatar from where the
// counter stands.
struct AvatarRecords {
    std::vector<proto::Avatar> avatar_list;
    std::vector<proto::MultiPathAvatarInfo> multi_path_avatar_info_list;
};
AvatarRecords createAvatarRecords(GameGlobals& globals,
                                  std::span<const data::game_config::Avatar> configured);

// A light cone as the bag shows it, worn by `dress_avatar_id` (0: nobody),
// protected, with the next unique id.
proto::Equipment createEquipment(GameGlobals& globals,
                                 const data::game_config::Lightcone& lightcone,
                                 std::uint32_t dress_avatar_id);

// A relic with the next unique id and exactly four sub-affixes (empty ones
// included), worn by `dress_avatar_id`, protected.
proto::Relic createRelic(GameGlobals& globals, const data::game_config::Relic& relic,
                         std::uint32_t dress_avatar_id);

// Resets the counter to initial_uid and sends one player sync holding the
// avatar records of the configuration in force. Returns the send's error.
Status syncAvatarData(Session& session);

// The main character's id for a gender and path: 8001, 8003, 8005 or 8007,
// plus 1 when female.
std::uint32_t mapMcId(data::misc_defaults::Gender gender, data::misc_defaults::Path path);

// Computes mc_id from the new-player defaults' gender and path.
void ensureMcFromMisc(GameGlobals& globals);

// The main character's id, computed from the defaults on first use (while
// mc_id is 8000 or less); afterwards only setMc changes it.
std::uint32_t getMcId(GameGlobals& globals);

// Sets mc_id and the defaults' gender and path (in memory; never saved).
void setMc(GameGlobals& globals, data::misc_defaults::Gender gender,
           data::misc_defaults::Path path);

// The id itself for 8001..8008; none otherwise.
std::optional<std::uint32_t> mcIdFromMultiPath(std::uint32_t id);

// For 8001..8008 sets the gender (odd male, even female) and path so that
// mc_id becomes `id`; any other id changes nothing.
void setMcFromMultiPath(GameGlobals& globals, std::uint32_t id);

} // namespace brisvane::gameserver::manager
