#pragma once

#include "gameserver/src/commands/command.hpp"

// "funmode", "give", "level" and "info": the fun mode and its monsters' hit
// points, an item shown to the client, the player's level and basic numbers.
namespace brisvane::gameserver::commands::player {

std::span<const Command> commands();

} // namespace brisvane::gameserver::commands::player
