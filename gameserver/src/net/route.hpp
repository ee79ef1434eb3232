#pragma once

// How a service declares the requests it serves. A route pairs a request id
// with the code that serves a packet of it; both builders derive the id from
// the request message the handler takes, so a handler can only be reached
// under the id of a request.
//
//     Status onPlayerLogin(Session&, const proto::PlayerLoginCsReq&);
//     Status onGetBag(Session&, const proto::GetBagCsReq&);
//     Status onSendMsg(Session&, std::span<const std::uint8_t> body);
//
//     route<onPlayerLogin>()                          // the body decoded
//     route<onGetBag>()                               // no fields: the body is never read
//     routeRawBody<proto::SendMsgCsReq, onSendMsg>()  // the raw body

#include "common/error.hpp"
#include "gameserver/src/net/packet.hpp"
#include "protocol/src/message_cmd.hpp"

#include <cstdint>
#include <span>
#include <type_traits>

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
// with the decoder's error before the handler runs. A request without fields
// is never decoded: its body, whatever it holds, is not read.
template <auto handler>
requires proto::RequestMessage<typename detail::DecodedHandler<decltype(handler)>::type>
constexpr Route route() {
    using Request = typename detail::DecodedHandler<decltype(handler)>::type;
    if constexpr (std::is_empty_v<Request>) {
        return Route{proto::MessageCmd<Request>::id,
                     [](Session& session, const Packet&) { return handler(session, Request{}); }};
    } else {
        return Route{proto::MessageCmd<Request>::id, [](Session& session, const Packet& packet) {
                         auto request = packet.getProto<Request>();
                         if (!request) return Status{fail(request.error())};
                         return handler(session, *request);
                     }};
    }
}

// A request whose body the handler reads as raw bytes, valid only during the
// call; the id is that of `Request`.
template <typename Request, Status (*handler)(Session&, std::span<const std::uint8_t>)>
requires proto::RequestMessage<Request>
constexpr Route routeRawBody() {
    return Route{proto::MessageCmd<Request>::id, [](Session& session, const Packet& packet) {
                     return handler(session, packet.body);
                 }};
}

} // namespace brisvane::gameserver
