/*
 * Checks handlers::checkRoutes, the start-up check over the services' route lists, and compares
 * the routes built so far with the plan table handlers.tsv. The refused cases pass hand-made route
 * lists as spans and expect both the error and exactly one warning line in the captured log.
 */
#include "gameserver/src/net/handlers.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "tests/gameserver/net/plan_tables.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// Gives the hand-made routes a handler; only their request ids differ between cases.
Status serveNothing(Session&, const Packet&) {
    return {};
}

TEST(RoutesTest, TheServicesRoutesPassTheStartUpCheck) {
    EXPECT_TRUE(handlers::checkRoutes(services::serviceRoutes()));
}

TEST(RoutesTest, AnIdRoutedTwiceOrNoRequestIsRefused) {
    struct Case {
        const char* what;
        std::vector<Route> first, second;
        Error error;
        std::string line;
    };
    // The second case needs one service only: GetSecretKeyInfoCsReq already has an empty answer,
    // so routing it counts as routing it twice. An id with no name is printed as root.CmdID(0).
    const Case cases[] = {
        {"twice in two services",
         {{CmdID::CmdPlayerLoginCsReq, serveNothing}},
         {{CmdID::CmdPlayerLoginCsReq, serveNothing}},
         Error::DuplicateRoute,
         "warning(handlers): root.CmdID.CmdPlayerLoginCsReq is routed twice\n"},
        {"also an empty answer",
         {{CmdID::CmdGetSecretKeyInfoCsReq, serveNothing}},
         {},
         Error::DuplicateRoute,
         "warning(handlers): root.CmdID.CmdGetSecretKeyInfoCsReq is routed twice\n"},
        {"an answer id",
         {{CmdID::CmdPlayerLoginScRsp, serveNothing}},
         {},
         Error::NotARequest,
         "warning(handlers): root.CmdID.CmdPlayerLoginScRsp is routed but is no request\n"},
        {"an id without a name",
         {{CmdID{0}, serveNothing}},
         {},
         Error::NotARequest,
         "warning(handlers): root.CmdID(0) is routed but is no request\n"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // The two lists go in as separate services, so an id repeated across services is caught;
        // an empty second list adds no routes.
        const std::span<const Route> services[] = {c.first, c.second};
        auto r = handlers::checkRoutes(services);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << c.what;
    }
}

// The plan of request handlers (request id, request, handler) next to the
// routes built so far: lists what is still missing without failing for it,
// and fails only for a route the plan does not know.
TEST(RoutesTest, RoutesFollowThePlan) {
    std::set<std::uint16_t> planned;
    std::map<std::uint16_t, std::string> handler_of;
    for (const auto& row : planRows("handlers.tsv")) {
        const auto id = static_cast<std::uint16_t>(std::stoul(row.at(0)));
        planned.insert(id);
        handler_of[id] = row.at(2);
    }
    std::set<std::uint16_t> routed;
    for (const auto& service : services::serviceRoutes())
        for (const auto& r : service) {
            const auto id = std::to_underlying(r.request);
            routed.insert(id);
            // A route the plan does not list fails the test.
            EXPECT_TRUE(planned.contains(id)) << protocol::cmdText(r.request) << " is not planned";
        }
    // Planned ids with no route are listed with the handler name from the plan's third column and
    // printed, never failed.
    std::string missing;
    for (auto id : planned)
        if (!routed.contains(id))
            missing += "  " + protocol::cmdText(CmdID{id}) + " -> " + handler_of[id] + "\n";
    if (!missing.empty())
        std::cout << routed.size() << " of " << planned.size()
                  << " planned requests are routed; still without a route:\n"
                  << missing;
}

} // namespace
