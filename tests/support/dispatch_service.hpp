#pragma once

#include "dispatch/src/server.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace brisvane::test_support {

// The dispatch service on a free loopback port over `workdir`, serving on its
// own thread until destroyed. `fetch_timeout`, when given, bounds each attempt of
// a hotfix fetch instead of the service's own bound.
class RunningDispatch {
public:
    explicit RunningDispatch(const std::filesystem::path& workdir,
                             std::optional<std::chrono::milliseconds> fetch_timeout = {})
        : RunningDispatch(optionsFor(workdir, fetch_timeout)) {}

    // The service with these options, on a free port whatever they say.
    explicit RunningDispatch(dispatch::Options options) {
        options.port = 0;
        server_ = std::make_unique<dispatch::Server>(std::move(options));
        auto port = server_->bind();
        if (!port) throw std::runtime_error("dispatch bind failed");
        port_ = *port;
        thread_ = std::thread([this] { (void)server_->serve(); });
    }
    ~RunningDispatch() {
        server_->stop();
        thread_.join();
    }
    RunningDispatch(const RunningDispatch&) = delete;
    RunningDispatch& operator=(const RunningDispatch&) = delete;

    std::uint16_t port() const { return port_; }

private:
    static dispatch::Options optionsFor(const std::filesystem::path& workdir,
                                        std::optional<std::chrono::milliseconds> fetch_timeout) {
        dispatch::Options options;
        options.workdir = workdir;
        if (fetch_timeout) options.fetch.timeout = *fetch_timeout;
        return options;
    }

    std::unique_ptr<dispatch::Server> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace brisvane::test_support
