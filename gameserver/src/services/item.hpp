#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The bag and item use.
namespace brisvane::gameserver::services::item {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::item
