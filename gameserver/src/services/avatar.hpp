#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The roster, paths, basic info, skins, enhanced ids, outfit and the
// recommendation and growth queries.
namespace brisvane::gameserver::services::avatar {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::avatar
