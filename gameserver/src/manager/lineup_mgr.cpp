/*
 * Builds lineup records from avatar ids and, as a side effect of every build, writes the mapped
 * ids into the shared battle lineup in GameGlobals. The normal lineup takes its ids from fun mode,
 * the stored battle lineup, the new-player defaults or the configured avatars, in that order of
 * preference. The challenge builders take their ids from the caller and differ only in the extra
 * lineup type.
 */
#include "gameserver/src/manager/lineup_mgr.hpp"

#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/manager/avatar_mgr.hpp"
#include "gameserver/src/state/globals.hpp"

#include <algorithm>
#include <vector>

namespace brisvane::gameserver::manager {
namespace {

constexpr std::uint32_t kFullPoints = 10000;
constexpr std::uint32_t kNormalMp = 5;
constexpr std::uint32_t kRaisedMp = 7;
// Its presence raises the lineup's technique points.
constexpr std::uint32_t kRaisedMpAvatar = 1408;

void recordBattleLineup(GameGlobals& globals, std::span<const std::uint32_t> ids) {
    auto& selected = globals.selected_avatar_id;
    // Runs over the fixed slots of selected_avatar_id, not over ids: ids past the last slot are
    // dropped, and slots past the last id become 0.
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (i >= ids.size()) {
            selected[i] = 0;
            continue;
        }
        std::uint32_t id = ids[i];
        // Only the first id of each list is mapped; any other companion or main-character id is
        // stored as given.
        if (id == data::kCompanionIds.first)
            id = globals.companion_id;
        else if (id == data::kMcIds.first)
            id = getMcId(globals);
        selected[i] = id;
    }
}

} // namespace

std::vector<std::uint32_t> configuredLineup(GameGlobals& globals, std::size_t limit) {
    std::vector<std::uint32_t> ids;
    const auto config = globals.global_game_config_cache.gameConfig();
    bool companion_taken = false;
    bool mc_taken = false;
    for (const auto& avatar : config->avatar_config) {
        // Checked before each push, so a limit of 0 yields an empty list and the loop stops once
        // the list is full. Repeated companion or main-character forms are skipped without taking
        // a place.
        if (ids.size() == limit) break;
        if (data::isCompanionId(avatar.id)) {
            if (companion_taken) continue;
            companion_taken = true;
            ids.push_back(globals.companion_id);
        } else if (data::isMcId(avatar.id)) {
            if (mc_taken) continue;
            mc_taken = true;
            ids.push_back(getMcId(globals));
        } else {
            ids.push_back(avatar.id);
        }
    }
    return ids;
}

proto::LineupInfo buildLineup(GameGlobals& globals, std::span<const std::uint32_t> ids,
                              std::optional<proto::ExtraLineupType> extra_type) {
    proto::LineupInfo lineup;
    lineup.avatar_list.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        lineup.avatar_list.push_back(proto::LineupAvatar{
            .sp_bar = proto::SpBarInfo{.cur_sp = kFullPoints, .max_sp = kFullPoints},
            .hp = kFullPoints,
            .avatar_type = proto::AvatarType::AVATAR_FORMAL_TYPE,
            .satiety = 0,
            .slot = static_cast<std::uint32_t>(i),
            .id = ids[i],
        });
    }
    // Example: ids {1408, 1001} give an mp and max_mp of 7; without 1408 both are 5.
    const bool raised = std::find(ids.begin(), ids.end(), kRaisedMpAvatar) != ids.end();
    lineup.mp = lineup.max_mp = raised ? kRaisedMp : kNormalMp;
    if (extra_type) {
        lineup.extra_lineup_type = *extra_type;
    } else {
        lineup.extra_lineup_type = proto::ExtraLineupType::LINEUP_NONE;
        lineup.name = "Tamsiel";
    }
    // Recorded last, so the built record keeps the ids as given while selected_avatar_id gets the
    // mapped ones.
    recordBattleLineup(globals, ids);
    return lineup;
}

proto::LineupInfo LineupManager::createLineup() const {
    std::vector<std::uint32_t> ids;
    if (globals.fun_mode_state.on_funmode) {
        ids = globals.funmode_avatar_id;
    } else {
        for (std::uint32_t id : globals.selected_avatar_id)
            if (id != 0) ids.push_back(id);
        if (ids.empty()) ids = globals.global_misc_defaults.player.lineup;
    }
    // Also reached when fun mode is on with an empty fun-mode lineup.
    if (ids.empty()) ids = configuredLineup(globals, 4);
    return buildLineup(globals, ids);
}

proto::LineupInfo ChallengeLineupManager::createLineup(std::span<const std::uint32_t> ids) const {
    const auto type = globals.custom_mode_state.firstNode()
                          ? proto::ExtraLineupType::LINEUP_CHALLENGE
                          : proto::ExtraLineupType::LINEUP_CHALLENGE_2;
    return buildLineup(globals, ids, type);
}

proto::LineupInfo
ChallengeLineupManager::createPeakLineup(std::span<const std::uint32_t> ids) const {
    return buildLineup(globals, ids, proto::ExtraLineupType::LINEUP_CHALLENGE);
}

void getFunModeAvatarId(GameGlobals& globals, std::span<const std::uint32_t> ids) {
    globals.funmode_avatar_id.assign(ids.begin(), ids.end());
}

std::uint32_t leaderSlotFor(const GameGlobals& globals, std::size_t member_count) {
    // Example: a leader_slot of 3 with two members gives 0.
    return globals.leader_slot < member_count ? globals.leader_slot : 0;
}

} // namespace brisvane::gameserver::manager
