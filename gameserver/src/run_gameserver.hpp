#pragma once

#include "gameserver/src/net/game_server.hpp"

namespace brisvane::gameserver {

// The game-server thread's entry: checks the services' routes, builds the game
// data, then hands the server the handler table of those routes and serves
// clients one after another; logs the error that ended it. Never throws.
void runGameserver(const Options& options);

} // namespace brisvane::gameserver
