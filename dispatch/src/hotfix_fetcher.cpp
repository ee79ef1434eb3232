#include "dispatch/src/hotfix_fetcher.hpp"

#include "common/log.hpp"
#include "dispatch/src/fetch.hpp"
#include "dispatch/src/hotfix.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <new>
#include <system_error>
#include <utility>

namespace brisvane::dispatch {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

constexpr int kFetchAttempts = 3;
constexpr auto kRetryPause = 100ms;

// Cached or fetched, addresses without an asset-bundle address count as
// none: the client cannot start without one.
std::optional<HotfixInfo> usable(std::optional<HotfixInfo> found) {
    if (found && found->asset_bundle_url.empty()) found.reset();
    return found;
}

} // namespace

struct HotfixFetcher::Guard {
    net::executor_work_guard<net::io_context::executor_type> work;
};

HotfixFetcher::HotfixFetcher(FetchSettings settings, std::filesystem::path hotfix_file,
                             std::size_t threads)
    : settings_(std::move(settings)), hotfix_file_(std::move(hotfix_file)),
      ioc_(std::make_shared<net::io_context>()),
      guard_(std::make_unique<Guard>(Guard{net::make_work_guard(*ioc_)})) {
    if (threads == 0) threads = 1;
    try {
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                // A step that throws (only out of memory can) loses its own
                // fetch, not the thread.
                for (;;) {
                    try {
                        ioc_->run();
                        return;
                    } catch (...) {
                    }
                }
            });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still serve, and none at all would
        // leave every fetch waiting: the constructor's caller hears of it.
        if (threads_.empty()) throw;
    }
}

HotfixFetcher::~HotfixFetcher() {
    guard_.reset();
    ioc_->stop();
    for (auto& t : threads_)
        t.join();
}

void HotfixFetcher::find(std::string version, std::string dispatch_seed, Done done) {
    net::post(*ioc_, [this, version = std::move(version), seed = std::move(dispatch_seed),
                      done = std::move(done)]() mutable {
        auto cached = usable(hotfix::parser(hotfix_file_, version));
        if (cached || version.empty()) return done(std::move(cached));
        log::infof("Found new hotfix version: {}, fetching from server...", log::escape(version));
        fetch(version, seed, std::move(done));
    });
}

void HotfixFetcher::fetch(const std::string& version, const std::string& dispatch_seed, Done done) {
    {
        std::lock_guard lock(mutex_);
        auto [flight, fresh] = flights_.try_emplace(version);
        flight->second.push_back(std::move(done));
        if (!fresh) return;
        if (!tls_loaded_) {
            auto loaded = TlsClient::load();
            if (loaded) tls_ = std::move(*loaded);
            tls_loaded_ = true;
        }
    }
    attempt(version, dispatch_seed, 1);
}

void HotfixFetcher::attempt(const std::string& version, const std::string& dispatch_seed,
                            int number) {
    startHotfixFetch(ioc_, settings_, tls_, version, dispatch_seed,
                     [this, version, dispatch_seed, number](Result<HotfixInfo> result) {
                         if (result) return land(version, std::move(*result));
                         if (number >= kFetchAttempts) return land(version, std::nullopt);
                         auto pause = std::make_shared<net::steady_timer>(*ioc_, kRetryPause);
                         pause->async_wait([this, pause, version, dispatch_seed, number](auto) {
                             attempt(version, dispatch_seed, number + 1);
                         });
                     });
}

void HotfixFetcher::land(const std::string& version, std::optional<HotfixInfo> found) {
    // A fetch that gave no asset-bundle address is not tried again.
    found = usable(std::move(found));
    // Written before the flight ends, so a request that comes after it finds
    // the entry in the cache rather than starting a fetch of its own.
    if (found) hotfix::putValue(hotfix_file_, version, *found);
    std::vector<Done> waiters;
    {
        std::lock_guard lock(mutex_);
        auto flight = flights_.find(version);
        if (flight == flights_.end()) return;
        waiters = std::move(flight->second);
        flights_.erase(flight);
    }
    for (auto& waiter : waiters) {
        try {
            waiter(found);
        } catch (...) {
            // One waiter's failure (out of memory) leaves the others theirs.
        }
    }
}

} // namespace brisvane::dispatch
