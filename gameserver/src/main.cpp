/*
 * Logs that the game server is not available yet, naming the configured port, and returns without
 * serving.
 */
#include "gameserver/src/main.hpp"

#include "common/log.hpp"

namespace brisvane::gameserver {

void runGameserver(const Options& options) {
    log::infof("[GameServer] not available yet (port {})", options.port);
}

} // namespace brisvane::gameserver
