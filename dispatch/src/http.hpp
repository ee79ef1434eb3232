#pragma once

// What the dispatch service's routes see of an HTTP exchange, kept apart
// from the server that frames it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brisvane::dispatch::http {

struct Request {
    std::string method;
    // The request target exactly as sent: the path and, after "?", the query,
    // neither of them percent-decoded.
    std::string target;
    // Empty when the request carried no body.
    std::string body;

    // The target without its query.
    std::string_view path() const { return std::string_view(target).substr(0, target.find('?')); }
};

struct Response {
    int status = 200;
    std::string body;
    // Without one, the answer goes out without a Content-Type header.
    std::optional<std::string> content_type;

    void setContent(std::string text, std::string_view type) {
        body = std::move(text);
        content_type = std::string(type);
    }
};

} // namespace brisvane::dispatch::http
