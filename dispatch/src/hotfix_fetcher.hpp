#pragma once

#include "common/error.hpp"
#include "dispatch/src/fetch.hpp"
#include "dispatch/src/hotfix_info.hpp"

#include <chrono>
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
// cache file, or fetches and stores. No I/O thread ever waits on a file or a
// remote server: the cache work runs on threads of its own and the fetches
// on others, so that a flood of fetch work never holds up a cached answer,
// and the fetches' deadlines never wait behind the cache file. Requests for
// one version that arrive while it is being fetched share that fetch and its
// outcome.
class HotfixFetcher {
public:
    // Gets the addresses found, or nothing.
    using Done = std::function<void(std::optional<HotfixInfo>)>;
    // Starts one attempt on the given context, as startHotfixFetch does (and
    // with its promise: `done` runs once, within the attempt's deadline).
    using StartAttempt = std::function<void(std::shared_ptr<boost::asio::io_context>,
                                            const FetchSettings&, std::shared_ptr<const TlsClient>,
                                            std::string version, std::string dispatch_seed,
                                            std::function<void(Result<HotfixInfo>)> done)>;

    // The fetches wait on sockets without holding a thread; these threads
    // only run their steps.
    static constexpr std::size_t kFetchThreads = 2;
    // These read and write the cache file and answer.
    static constexpr std::size_t kCacheThreads = 2;

    // Tests may start attempts their own way.
    HotfixFetcher(FetchSettings settings, std::filesystem::path hotfix_file,
                  StartAttempt start_attempt = startHotfixFetch);
    // Stops the threads; answers still pending are dropped with their
    // connections.
    ~HotfixFetcher();
    HotfixFetcher(const HotfixFetcher&) = delete;
    HotfixFetcher& operator=(const HotfixFetcher&) = delete;

    // The addresses of `version`: those of the cache file when it holds
    // usable ones (an entry without an asset-bundle address counts as none),
    // else fetched in up to three attempts, 100 ms apart. A fetch that found
    // usable addresses is written to the cache file once, before every
    // waiter hears of it. An empty version is never fetched. Returns at
    // once; `done` runs once, on a cache thread, and for a fetch within
    // fetchBound() of its start, whatever became of its attempts.
    void find(std::string version, std::string dispatch_seed, Done done);

private:
    // Three attempts' deadlines, the two pauses and a margin.
    std::chrono::milliseconds fetchBound() const;

    struct Flight;
    struct Pool;

    std::shared_ptr<Flight> join(const std::string& version, const std::string& dispatch_seed,
                                 Done& done);
    void startAttempt(const std::shared_ptr<Flight>& flight) noexcept;
    void attempt(const std::shared_ptr<Flight>& flight) noexcept;
    void attempted(const std::weak_ptr<Flight>& weak, int number,
                   Result<HotfixInfo> result) noexcept;
    bool claim(Flight& flight) noexcept;
    void land(const std::shared_ptr<Flight>& flight, std::optional<HotfixInfo> found) noexcept;
    void finish(const std::shared_ptr<Flight>& flight, std::optional<HotfixInfo> found) noexcept;
    void giveMemoryBackSoon() noexcept;
    std::shared_ptr<const TlsClient> tls();

    FetchSettings settings_;
    std::filesystem::path hotfix_file_;
    StartAttempt start_attempt_;
    // Attempts get a share of the fetch context: a name lookup still running
    // when this object goes keeps it alive.
    std::unique_ptr<Pool> fetch_pool_;
    std::unique_ptr<Pool> cache_pool_;
    // Read by the first attempt; a load that failed is tried again by the
    // next one.
    std::mutex tls_mutex_;
    std::shared_ptr<const TlsClient> tls_;
    std::mutex mutex_;
    // The fetch of each version under way; an entry lives as long as its
    // fetch, so there are never more than the requests waiting.
    std::map<std::string, std::shared_ptr<Flight>, std::less<>> flights_;
};

} // namespace brisvane::dispatch
