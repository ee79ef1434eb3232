#pragma once

#include "gameserver/src/commands/command.hpp"

// "test", "node" (the custom challenge selection's node) and "set" (the gacha
// banners' avatar ids).
namespace brisvane::gameserver::commands::banner {

std::span<const Command> commands();

} // namespace brisvane::gameserver::commands::banner
