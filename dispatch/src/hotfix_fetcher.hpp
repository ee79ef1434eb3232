#pragma once

#include "dispatch/src/fetch.hpp"
#include "dispatch/src/hotfix_info.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace brisvane::dispatch {

// The one owner of the hotfix cache: it answers the gateway route from the
// cache file, or fetches and stores. Its own small pool runs the cache work
// and the fetches, so that no I/O thread ever waits on a file or a remote
// server. Requests for one version that arrive while it is being fetched
// share that fetch and its outcome.
class HotfixFetcher {
public:
    // Gets the addresses found, or nothing.
    using Done = std::function<void(std::optional<HotfixInfo>)>;

    HotfixFetcher(FetchSettings settings, std::filesystem::path hotfix_file, std::size_t threads);
    // Stops the pool; answers still pending are dropped with their
    // connections.
    ~HotfixFetcher();
    HotfixFetcher(const HotfixFetcher&) = delete;
    HotfixFetcher& operator=(const HotfixFetcher&) = delete;

    // The addresses of `version`: those of the cache file when it holds
    // usable ones (an entry without an asset-bundle address counts as none),
    // else fetched in up to three attempts, 100 ms apart. A fetch that found
    // usable addresses is written to the cache file once, before every
    // waiter hears of it. An empty version is never fetched. Returns at
    // once; `done` runs on the pool.
    void find(std::string version, std::string dispatch_seed, Done done);

private:
    void fetch(const std::string& version, const std::string& dispatch_seed, Done done);
    void attempt(const std::string& version, const std::string& dispatch_seed, int number);
    void land(const std::string& version, std::optional<HotfixInfo> found);

    FetchSettings settings_;
    std::filesystem::path hotfix_file_;
    std::shared_ptr<boost::asio::io_context> ioc_;
    // Read once, by the first fetch.
    std::shared_ptr<const TlsClient> tls_;
    bool tls_loaded_ = false;
    // Keeps the pool's threads running while no work is queued.
    struct Guard;
    std::unique_ptr<Guard> guard_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    // The waiters of each version being fetched; an entry lives as long as
    // its fetch, so there are never more than the requests waiting.
    std::map<std::string, std::vector<Done>, std::less<>> flights_;
};

} // namespace brisvane::dispatch
