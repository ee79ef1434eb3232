#include "gameserver/src/net/empty_answers.hpp"
#include "gameserver/src/net/handlers.hpp"
#include "gameserver/src/net/packet.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "gameserver/src/state/globals.hpp"

#include "tests/gameserver/net/plan_tables.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/raw_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// request id -> second column (response id for empty answers).
std::map<std::uint16_t, std::uint16_t> readIds(const std::string& file, bool with_response) {
    std::map<std::uint16_t, std::uint16_t> ids;
    for (const auto& row : planRows(file))
        ids[static_cast<std::uint16_t>(std::stoul(row.at(0)))] =
            with_response ? static_cast<std::uint16_t>(std::stoul(row.at(2))) : 0;
    return ids;
}

// Every one of the 65536 ids goes through the handler table: the listed empty
// answers send exactly their frame, and every id that is in neither table is
// answered by nothing but its warning. Ids routed to handlers are left to the
// services' own tests.
TEST(HandlersTest, EveryIdIsAnsweredEmptyOrIgnored) {
    const auto empty = readIds("empty_answers.tsv", true);
    const auto handled = readIds("handlers.tsv", false);
    // The plan and the code name the same requests: a new one goes into the
    // plan's files and its route, never into a count here.
    std::size_t routed = 0;
    for (const auto& service : services::serviceRoutes())
        routed += service.size();
    ASSERT_FALSE(empty.empty());
    ASSERT_EQ(empty.size(), std::size(handlers::kEmptyAnswers));
    ASSERT_EQ(handled.size(), routed);

    GameGlobals globals{"."};
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    network::Socket peer(fds[1]);
    Session session(globals, network::Socket(fds[0]), network::Address{});
    const handlers::HandlerTable table(services::serviceRoutes());

    auto capture = std::make_optional<LogCapture>();
    std::vector<std::string> expected_lines;
    Bytes expected_bytes;
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        const auto cmd = static_cast<std::uint16_t>(id);
        if (handled.contains(cmd)) continue;
        Packet packet;
        packet.cmd_id = CmdID{cmd};
        packet.body = {1, 2, 3};
        auto r = table.handle(session, packet);
        ASSERT_TRUE(r) << id;
        if (auto it = empty.find(cmd); it != empty.end()) {
            expected_bytes = concat(expected_bytes, emptyFrame(it->second));
        } else {
            expected_lines.push_back("warning(handlers): packet " + protocol::cmdText(CmdID{cmd}) +
                                     " was ignored\n");
        }
    }
    const auto lines = capture->lines();
    capture.reset();
    EXPECT_EQ(lines, expected_lines);
    EXPECT_EQ(lines.front(), "warning(handlers): packet root.CmdID(0) was ignored\n");

    session.stream.close();
    Bytes got;
    std::uint8_t buf[4096];
    for (ssize_t n; (n = ::recv(peer.fd(), buf, sizeof buf, 0)) > 0;)
        got.insert(got.end(), buf, buf + n);
    EXPECT_EQ(got, expected_bytes);
}

TEST(HandlersTest, NoIdIsInBothTables) {
    const auto empty = readIds("empty_answers.tsv", true);
    for (const auto& [id, _] : readIds("handlers.tsv", false))
        EXPECT_FALSE(empty.contains(id)) << id;
}

TEST(HandlersTest, EmptyAnswerWriteErrorIsReturned) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    GameGlobals globals{"."};
    Session session(globals, network::Socket(fds[0]), network::Address{});
    Packet packet;
    packet.cmd_id = CmdID::CmdGetSecretKeyInfoCsReq;
    auto r = handlers::HandlerTable(services::serviceRoutes()).handle(session, packet);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::BrokenPipe);
}

// Whatever a handler fails with, its own error or memory running out anywhere
// in it, the dispatch logs it with the packet's command and returns it.
TEST(HandlersTest, AHandlerFailureIsLoggedWithItsPacket) {
    struct Case {
        const char* what;
        Status (*serve)(Session&, const Packet&);
        std::optional<Error> error;
    };
    const Case cases[] = {
        {"success", [](Session&, const Packet&) { return Status{}; }, std::nullopt},
        {"its own error", [](Session&, const Packet&) { return Status{fail(Error::InvalidInput)}; },
         Error::InvalidInput},
        {"out of memory", [](Session&, const Packet&) -> Status { throw std::bad_alloc(); },
         Error::OutOfMemory},
    };
    GameGlobals globals{"."};
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    network::Socket peer(fds[1]);
    Session session(globals, network::Socket(fds[0]), network::Address{});
    Packet packet;
    packet.cmd_id = CmdID::CmdGetBagCsReq;
    for (const auto& c : cases) {
        LogCapture log;
        const Status r = handlers::runHandler(c.serve, session, packet);
        if (!c.error) {
            EXPECT_TRUE(r) << c.what;
            EXPECT_TRUE(log.lines().empty()) << c.what;
            continue;
        }
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), *c.error) << c.what;
        EXPECT_EQ(
            log.lines(),
            std::vector<std::string>{"warning(handlers): packet root.CmdID.CmdGetBagCsReq failed: "
                                     "error." +
                                     std::string(name(*c.error)) + "\n"})
            << c.what;
    }
}

} // namespace
