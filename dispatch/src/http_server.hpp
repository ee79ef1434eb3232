#pragma once

#include "common/error.hpp"
#include "dispatch/src/http.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brisvane::dispatch::http {

// An HTTP/1.1 server: reads each request whole by the message-length rules
// (a request with neither Content-Length nor Transfer-Encoding has no body),
// keeps connections alive, and hands every well-formed request, whatever its
// method and target, to one handler. A few I/O threads serve every
// connection, so a handler must never block: work that waits goes elsewhere
// and answers through the Reply when it is done.
class Server {
public:
    // Sends the answer of one request; callable from any thread, once. A
    // Reply dropped without being called closes the connection.
    using Reply = std::function<void(Response)>;
    // Runs on an I/O thread, several at a time; a throw answers 500.
    using Handler = std::function<void(Request, Reply)>;

    Server(Handler handler, std::size_t io_threads);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens with address reuse (never port reuse); returns the
    // bound port (useful with 0).
    Result<std::uint16_t> bind(const std::string& address, std::uint16_t port);
    // Serves until stop(); bind() must have succeeded.
    Status serve();
    // Makes serve() return; safe from any thread, also before serve().
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brisvane::dispatch::http
