#pragma once

#include "gameserver/src/commands/command.hpp"

// "sync": the configured light cones and relics shown as items, unequipped and
// then equipped, followed by the avatar records that wear them.
namespace brisvane::gameserver::commands::sync {

std::span<const Command> commands();

// The whole "sync" (also run by "syncdata" after its reload): the chat line
// "Sync items with config\n", then the four player syncs.
Status onGenerateAndSync(Session& session, std::string_view args);

} // namespace brisvane::gameserver::commands::sync
