#pragma once

#include "gameserver/src/commands/command.hpp"

// "id": picks the challenge, node and blessing that the next challenge start
// uses, lists a challenge's stages and blessings, and switches the selection
// off.
namespace brisvane::gameserver::commands::challenge_select {

std::span<const Command> commands();

} // namespace brisvane::gameserver::commands::challenge_select
