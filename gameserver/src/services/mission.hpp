#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// Missions, tutorials and quests, all reported as done so that a fresh client
// skips the story and tutorial flow. Nothing is stored.
namespace brisvane::gameserver::services::mission {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::mission
