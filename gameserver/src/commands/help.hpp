#pragma once

#include "gameserver/src/commands/command.hpp"

// "help": the list of commands, one chat line each.
namespace brisvane::gameserver::commands::help {

std::span<const Command> commands();

} // namespace brisvane::gameserver::commands::help
