#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// From the token request to the end of the login, and the pause notice.
namespace brisvane::gameserver::services::login {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::login
