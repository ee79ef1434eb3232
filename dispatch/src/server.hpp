#pragma once

#include "common/error.hpp"
#include "dispatch/src/fetch.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace brisvane::dispatch {

struct Options {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 21000;
    std::filesystem::path workdir = ".";
    // The hotfix fetch's attempt bound and name lookup (the system's, unless
    // a test stands in for it). Its hosts are not read from here: the
    // working folder's hosts file names them, over the defaults.
    FetchSettings fetch;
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
