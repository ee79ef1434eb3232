#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// Scenes, movement and teleports, map state, NPC and prop acknowledgements,
// and prop interaction with its chests.
namespace brisvane::gameserver::services::scene {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::scene
