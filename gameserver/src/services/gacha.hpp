#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The banner, its draws, and the goods purchase and premium-currency exchange
// around it.
namespace brisvane::gameserver::services::gacha {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::gacha
