#pragma once

#include "gameserver/src/commands/command.hpp"

// "tp" and "unstuck" send the client into another scene; "refill" resends the
// lineup with full technique points. Nothing is stored.
namespace brisvane::gameserver::commands::teleport {

// "tp" and "unstuck".
std::span<const Command> commands();
// "refill", which the command table lists after "sync".
std::span<const Command> refillCommands();

} // namespace brisvane::gameserver::commands::teleport
