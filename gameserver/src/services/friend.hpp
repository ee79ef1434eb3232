#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The friend list with its one built-in friend, the private chat history with
// that friend and the (empty) emoji list. `friend` is a keyword, hence the
// plural namespace.
namespace brisvane::gameserver::services::friends {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::friends
