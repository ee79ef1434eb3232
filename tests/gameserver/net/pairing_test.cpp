// Command ids are tied to messages at compile time: each check below names a
// pairing that must build or must not. A broken rule fails the build of this
// file, so the whole test binary.

#include "gameserver/src/net/empty_answers.hpp"
#include "gameserver/src/net/route.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/activity_service.pb.hpp"
#include "protocol/empty_answers.pb.hpp"
#include "protocol/item_service.pb.hpp"
#include "protocol/login_service.pb.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdint>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using protocol::CmdID;

namespace pairing {

Status onRequest(Session&, const proto::SetClientPausedCsReq&) {
    return {};
}
Status onAnswer(Session&, const proto::SetClientPausedScRsp&) {
    return {};
}
Status onRecord(Session&, const proto::ActivityScheduleData&) {
    return {};
}
Status onRaw(Session&, std::span<const std::uint8_t>) {
    return {};
}

template <auto handler>
concept Routable = requires {
    route<handler>();
};

template <typename Request>
concept RoutableRaw = requires {
    routeRawBody<Request, onRaw>();
};

template <typename T>
concept Sendable = requires(Session& session, const T& message) {
    session.send(message);
};

template <CmdID request, typename Answer>
concept EmptyAnswerable = requires {
    handlers::emptyAnswer<request, Answer>();
};

// A handler is routed only over a request message, under that message's id.
static_assert(Routable<onRequest>);
static_assert(!Routable<onAnswer>);
static_assert(!Routable<onRecord>);
static_assert(route<onRequest>().request == CmdID::CmdSetClientPausedCsReq);

// A raw body is read only under a request's id.
static_assert(RoutableRaw<proto::SetClientPausedCsReq>);
static_assert(!RoutableRaw<proto::SetClientPausedScRsp>);
static_assert(!RoutableRaw<proto::ActivityScheduleData>);

// Only answers and notifications are sent by type: a request, or a record
// without an id of its own, is not.
static_assert(Sendable<proto::SetClientPausedScRsp>);
static_assert(Sendable<proto::GetSecretKeyInfoScRsp>);
static_assert(!Sendable<proto::SetClientPausedCsReq>);
static_assert(!Sendable<proto::GetBagCsReq>);
static_assert(!Sendable<proto::ActivityScheduleData>);

// An empty answer is an answer message without fields.
static_assert(EmptyAnswerable<CmdID::CmdGetSecretKeyInfoCsReq, proto::GetSecretKeyInfoScRsp>);
static_assert(!EmptyAnswerable<CmdID::CmdGetSecretKeyInfoCsReq, proto::GetBagCsReq>);
static_assert(!EmptyAnswerable<CmdID::CmdSetClientPausedCsReq, proto::SetClientPausedScRsp>);

int bag_requests_served = 0;
Status onGetBag(Session&, const proto::GetBagCsReq&) {
    ++bag_requests_served;
    return {};
}

} // namespace pairing

namespace {

// A request without fields is served without reading its body: bytes that
// would not decode (a cut varint, a wire type 7, a cut length) change nothing.
TEST(PairingTest, ARequestWithoutFieldsIsServedWhateverItsBody) {
    static_assert(std::is_empty_v<proto::GetBagCsReq>);
    constexpr Route bag = route<pairing::onGetBag>();
    static_assert(bag.request == CmdID::CmdGetBagCsReq);

    GameGlobals globals{"."};
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    network::Socket peer(fds[1]);
    Session session(globals, network::Socket(fds[0]), network::Address{});

    const std::vector<std::vector<std::uint8_t>> bodies = {
        {}, {0x08, 0x80}, {0x0F}, {0x0A, 0x05, 0x01}, {0x08, 0x01}};
    pairing::bag_requests_served = 0;
    for (const auto& body : bodies) {
        Packet packet;
        packet.cmd_id = CmdID::CmdGetBagCsReq;
        packet.body = body;
        EXPECT_TRUE(bag.serve(session, packet)) << body.size();
    }
    EXPECT_EQ(pairing::bag_requests_served, static_cast<int>(bodies.size()));
}

} // namespace
