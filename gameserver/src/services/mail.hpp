#pragma once

#include "gameserver/src/net/route.hpp"

#include <span>

// The mailbox: one built-in mail whose attachments are never granted.
namespace brisvane::gameserver::services::mail {

std::span<const Route> routes();

} // namespace brisvane::gameserver::services::mail
