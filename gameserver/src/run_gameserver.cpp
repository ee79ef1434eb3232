#include "gameserver/src/run_gameserver.hpp"

#include "common/log.hpp"
#include "gameserver/src/net/handlers.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "gameserver/src/state/globals.hpp"

#include <new>
#include <string>

namespace brisvane::gameserver {

namespace {

// Returns only with the error that ends the game-server thread (or success
// when the server was stopped).
Status runMain(const Options& options) {
    const auto routes = services::serviceRoutes();
    if (auto checked = handlers::checkRoutes(routes); !checked) return checked;
    auto globals = initGameGlobals(options.workdir);
    if (!globals) return fail(globals.error());
    auto server = GameServer::listen(options, **globals, handlers::HandlerTable(routes));
    Status result = server ? (*server)->serve() : fail(server.error());
    if (server) server->reset(); // the listener closes before the data goes
    deinitGameGlobals(**globals);
    return result;
}

} // namespace

void runGameserver(const Options& options) {
    Status result;
    try {
        result = runMain(options);
    } catch (const std::bad_alloc&) {
        result = fail(Error::OutOfMemory);
    }
    if (!result) {
        log::error("\x1b[36m[GameServer]\x1b[0m exited with error: " +
                   std::string(name(result.error())));
    }
}

} // namespace brisvane::gameserver
