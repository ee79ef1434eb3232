#pragma once

// How a service declares the requests it serves. A route pairs a request id
// with the code that serves a packet of it; the three builders below derive
// both from the handler, so a handler can only be reached under the id of the
// request message it takes.
//
//     Status onPlayerLogin(Session&, const proto::PlayerLoginCsReq&);  // decoded body
//     Status onGetBag(Session&);                                       // body never read
//     Status onSendMsg(Session&, std::span<const std::uint8_t> body);  // raw body
//
//     route<onPlayerLogin>()
//     routeWithoutBody<protocol::CmdID::CmdGetBagCsReq, onGetBag>()
//     routeRawBody<protocol::CmdID::CmdSendMsgCsReq, onSendMsg>()

#include "common/error.hpp"
#include "gameserver/src/packet.hpp"
#include "protocol/src/message_cmd.hpp"

#include <cstdint>
#include <span>

namespace brisvane::gameserver {

struct Session;

struct Route {
    protocol::CmdID request{};
    // Serves one packet of `request`; an error ends the session.
    Status (*serve)(Session& session, const Packet& packet) = nullptr;
};

namespace detail {
template <typename F> struct DecodedHandler;
template <typename Request> struct DecodedHandler<Status (*)(Session&, const Request&)> {
    using type = Request;
};
} // namespace detail

// A handler over the body decoded as its request message; the route's id is
// that message's own command id. A body that does not decode ends the session
// with the decoder's error before the handler runs.
template <auto handler> constexpr Route route() {
    using Request = typename detail::DecodedHandler<decltype(handler)>::type;
    static_assert(proto::RequestMessage<Request>,
                  "a routed handler takes a request message with its own command id");
    return Route{proto::MessageCmd<Request>::id, [](Session& session, const Packet& packet) {
                     auto request = packet.getProto<Request>();
                     if (!request) return Status{fail(request.error())};
                     return handler(session, *request);
                 }};
}

// A request answered without reading its body (or one without a message).
template <protocol::CmdID request, Status (*handler)(Session&)> constexpr Route routeWithoutBody() {
    return Route{request, [](Session& session, const Packet&) { return handler(session); }};
}

// A request whose body the handler reads as raw bytes, valid only during the
// call.
template <protocol::CmdID request, Status (*handler)(Session&, std::span<const std::uint8_t>)>
constexpr Route routeRawBody() {
    return Route{request, [](Session& session, const Packet& packet) {
                     return handler(session, packet.body);
                 }};
}

} // namespace brisvane::gameserver
