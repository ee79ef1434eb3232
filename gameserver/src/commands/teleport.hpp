#pragma once

#include "gameserver/src/commands/command.hpp"

// "tp" and "unstuck" send the client into another scene; "refill" resends the
// lineup with full technique points. Nothing is stored.
namespace brisvane::gameserver::commands::teleport {

std::span<const Command> commands();

} // namespace brisvane::gameserver::commands::teleport
