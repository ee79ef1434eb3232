#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The challenge modes: the challenge list, starting, following and leaving a
// challenge, its rewards and statistics, a friend's peak record, and the
// peaks.
namespace brisvane::gameserver::services::challenge {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::challenge
