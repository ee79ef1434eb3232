#pragma once

#include "common/error.hpp"
#include "dispatch/src/fetch.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace brisvane::dispatch {

struct Options {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 21000;
    std::filesystem::path workdir = ".";
    // Bound on one whole hotfix fetch attempt: resolve, connect, TLS set-up,
    // request and answer together.
    std::chrono::milliseconds fetch_timeout{5000};
    // Resolves the official hosts' names: the system's lookup, unless a test
    // stands in for it.
    NameLookup lookup = systemLookup;
};

// One dispatch service: its HTTP server, routes and settings. Tests bind it
// to port 0 and stop it from another thread.
class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the listening socket; returns the bound port (useful with 0).
    Result<std::uint16_t> bind();
    // Serves until stop(); bind() must have succeeded.
    Status serve();
    // Makes serve() return; safe from any thread, also before serve().
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brisvane::dispatch
