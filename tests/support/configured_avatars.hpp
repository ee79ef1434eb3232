#pragma once

#include "gameserver/src/data/game_config.hpp"
#include "gameserver/src/data/game_config_cache.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace brisvane::gameserver::testing {

// Replaces the configuration (config.json) of `cache` with one that configures
// these avatars in this order and nothing else: each avatar has its id, every
// other setting keeps its default. For the builders that read the configured
// avatars.
inline void configureAvatars(data::GameConfigCache& cache, const std::vector<std::uint32_t>& ids) {
    data::game_config::GameConfig config;
    for (auto id : ids) {
        data::game_config::Avatar avatar;
        avatar.id = id;
        config.avatar_config.push_back(avatar);
    }
    cache.setGameConfig(std::make_shared<const data::game_config::GameConfig>(std::move(config)));
}

} // namespace brisvane::gameserver::testing
