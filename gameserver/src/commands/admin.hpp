#pragma once

#include "gameserver/src/commands/command.hpp"

// "scene" (the stored position, or a reload of the battle configuration),
// "savelineup" (the lineup file), "gender" and "path" (the main character),
// "kick" (ends the session) and "syncdata" (a reload, then "sync").
namespace brisvane::gameserver::commands::admin {

std::span<const Command> commands();

} // namespace brisvane::gameserver::commands::admin
