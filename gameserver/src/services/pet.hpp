#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// Pet data, summon and recall; no pet state is kept.
namespace brisvane::gameserver::services::pet {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::pet
