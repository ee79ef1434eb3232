#include "gameserver/src/run_gameserver.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "gameserver/src/state/globals.hpp"

#include "tests/support/log_capture.hpp"
#include "tests/support/port_holder.hpp"
#include "tests/support/raw_client.hpp"
#include "tests/support/sample_set.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;

namespace {

const std::string tag = "\x1b[36m[GameServer]\x1b[0m";

bool anyLineStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines) {
        if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A start-up that fails ends the game-server thread (runGameserver returns)
// with one line naming the error, and nothing listens.
TEST(StartupTest, ABrokenDataFileEndsTheThreadWithTheErrorsName) {
    struct Case {
        const char* what;
        std::function<void(SampleSet&)> damage;
        const char* error;
    };
    const Case cases[] = {
        {"misc.json missing", [](SampleSet& s) { std::filesystem::remove(s.path() / "misc.json"); },
         "FileNotFound"},
        {"misc.json empty", [](SampleSet& s) { s.write("misc.json", ""); }, "UnexpectedEndOfInput"},
        {"misc.json without player", [](SampleSet& s) { s.write("misc.json", "{\"x\": 1}"); },
         "MissingPlayerSection"},
        {"config.json not JSON", [](SampleSet& s) { s.write("config.json", "{]"); }, "SyntaxError"},
        {"a resource table missing",
         [](SampleSet& s) {
             std::filesystem::remove(s.path() / "resources" / "AvatarConfig.json");
         },
         "FileNotFound"},
    };
    for (const auto& c : cases) {
        SampleSet folder;
        c.damage(folder);
        LogCapture log;
        runGameserver(Options{"127.0.0.1", 0, folder.path()});
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), "error: " + tag + " exited with error: " + c.error + "\n")
            << c.what;
        EXPECT_EQ(log.count("error: " + tag + " exited with error: " + c.error + "\n"), 1u);
        EXPECT_FALSE(anyLineStartsWith(lines, "info: server is listening")) << c.what;
    }
}

// The data loads, then the port is taken by a socket without port reuse: the
// listener's error ends the thread.
TEST(StartupTest, APortInUseEndsTheThreadWithTheBindError) {
    test_support::PortHolder holder;
    SampleSet folder;
    LogCapture log;
    runGameserver(Options{"127.0.0.1", holder.port(), folder.path()});
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "error: " + tag + " exited with error: AddressInUse\n");
}

// A second copy beside a serving one: its thread ends with the bind error and
// the first copy goes on serving, so one process holds the game port.
TEST(StartupTest, ASecondServerOnTheSamePortFailsWhileTheFirstServesOn) {
    SampleSet folder;
    auto globals = initGameGlobals(folder.path());
    ASSERT_TRUE(globals) << name(globals.error());
    auto first = GameServer::listen(Options{"127.0.0.1", 0, folder.path()}, **globals,
                                    handlers::HandlerTable(services::serviceRoutes()));
    ASSERT_TRUE(first) << name(first.error());
    (*first)->start();
    const std::uint16_t port = (*first)->port();

    // Checked first on its own, so that a port that could be shared fails
    // here instead of leaving a second server running.
    auto second = GameServer::listen(Options{"127.0.0.1", port, folder.path()}, **globals,
                                     handlers::HandlerTable(services::serviceRoutes()));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), Error::AddressInUse);

    LogCapture log;
    runGameserver(Options{"127.0.0.1", port, folder.path()});
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "error: " + tag + " exited with error: AddressInUse\n");

    RawClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(clientFrame(18, {})));
    EXPECT_EQ(client.receive(16), emptyFrame(80));
    (*first)->stop();
}

} // namespace
