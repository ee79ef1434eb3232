#include "dispatch/src/hotfix_fetcher.hpp"

#include "common/log.hpp"
#include "dispatch/src/fetch.hpp"
#include "dispatch/src/hotfix.hpp"
#include "dispatch/src/run_loop.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <new>
#include <string_view>
#include <system_error>
#include <utility>

namespace brisvane::dispatch {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

constexpr int kFetchAttempts = 3;
constexpr auto kRetryPause = 100ms;
// What a fetch may take beyond its attempts' deadlines and pauses before its
// waiters are answered without it: the time its last steps take to run.
constexpr auto kLandingMargin = 500ms;
// How long no fetch is under way before the memory of the last ones is given
// back (see giveMemoryBackSoon).
constexpr auto kQuietBeforeTrim = 500ms;

// Cached or fetched, addresses without an asset-bundle address count as
// none: the client cannot start without one.
std::optional<HotfixInfo> usable(std::optional<HotfixInfo> found) {
    if (found && found->asset_bundle_url.empty()) found.reset();
    return found;
}

// One waiter's failure (out of memory) is its own: it leaves the others
// theirs.
void tell(const HotfixFetcher::Done& waiter, const std::optional<HotfixInfo>& found) noexcept {
    try {
        waiter(found);
    } catch (...) {
    }
}

} // namespace

// A few threads that run one context until the fetcher goes.
struct HotfixFetcher::Pool {
    Pool(std::size_t count, std::string_view name)
        : ioc(std::make_shared<net::io_context>()), work(net::make_work_guard(*ioc)) {
        threads.reserve(count);
        try {
            for (std::size_t i = 0; i < count; ++i)
                threads.emplace_back(
                    [context = ioc.get(), name] { runReportingThrows(*context, name); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still serve, and none at all would
            // leave every request waiting: the fetcher's maker hears of it.
            if (threads.empty()) throw;
        }
    }
    ~Pool() { stop(); }

    void stop() {
        work.reset();
        ioc->stop();
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }

    std::shared_ptr<net::io_context> ioc;
    net::executor_work_guard<net::io_context::executor_type> work;
    std::vector<std::thread> threads;
};

// The fetch of one version, from its first waiter to its landing. Only the
// fetcher's map holds it for long: the steps and timers that wait for it
// keep a weak pointer, so that whatever outlives the fetcher (a context that
// a name lookup still holds) holds no waiter.
struct HotfixFetcher::Flight {
    Flight(net::io_context& cache, std::string v, std::string seed)
        : version(std::move(v)), dispatch_seed(std::move(seed)), safety(cache) {}

    const std::string version;
    const std::string dispatch_seed;
    // Guarded by the fetcher's mutex.
    std::vector<Done> waiters;
    int attempts = 0; // started so far
    int settled = 0;  // the last attempt whose outcome counted
    bool landed = false;
    // Lands the flight without addresses once fetchBound() has passed: each
    // attempt promises to end within its deadline, and this keeps a promise
    // broken anywhere from leaving requests waiting.
    net::steady_timer safety;
};

HotfixFetcher::HotfixFetcher(FetchSettings settings, std::filesystem::path hotfix_file,
                             StartAttempt start_attempt)
    : settings_(std::move(settings)), hotfix_file_(std::move(hotfix_file)),
      start_attempt_(std::move(start_attempt)),
      fetch_pool_(std::make_unique<Pool>(kFetchThreads, "hotfix fetch")),
      cache_pool_(std::make_unique<Pool>(kCacheThreads, "hotfix cache")) {}

HotfixFetcher::~HotfixFetcher() {
    fetch_pool_->stop();
    cache_pool_->stop();
    // The waiters go here, while the connections they hold can still be
    // closed on the server's context.
    flights_.clear();
}

std::chrono::milliseconds HotfixFetcher::fetchBound() const {
    return settings_.timeout * kFetchAttempts + kRetryPause * (kFetchAttempts - 1) + kLandingMargin;
}

void HotfixFetcher::find(std::string version, std::string dispatch_seed, Done done) {
    net::post(*cache_pool_->ioc,
              [this, version = std::move(version), seed = std::move(dispatch_seed),
               done = std::move(done)]() mutable {
                  std::optional<HotfixInfo> found;
                  std::shared_ptr<Flight> started;
                  bool waiting = false;
                  try {
                      found = usable(hotfix::parser(hotfix_file_, version));
                      if (!found && !version.empty()) {
                          started = join(version, seed, done);
                          waiting = true;
                      }
                  } catch (...) {
                      // The cache could not be read or the fetch not joined (out of
                      // memory): answered without addresses.
                      found.reset();
                  }
                  if (!waiting) return tell(done, found);
                  if (started) startAttempt(started);
              });
}

std::shared_ptr<HotfixFetcher::Flight>
HotfixFetcher::join(const std::string& version, const std::string& dispatch_seed, Done& done) {
    std::lock_guard lock(mutex_);
    // Under the lock, so that the line comes before the answer of a fetch
    // that lands meanwhile.
    log::infof("Found new hotfix version: {}, fetching from server...", log::escaped(version));
    if (auto it = flights_.find(version); it != flights_.end()) {
        it->second->waiters.push_back(std::move(done));
        return nullptr;
    }
    // Nothing that can fail comes between the flight's entry and the start
    // of its safety deadline, which runs on the cache threads: no flood of
    // fetch work holds it up.
    auto flight = std::make_shared<Flight>(*cache_pool_->ioc, version, dispatch_seed);
    flight->safety.expires_after(fetchBound());
    flight->safety.async_wait(
        [this, weak = std::weak_ptr<Flight>(flight)](boost::system::error_code ec) {
            if (ec) return;
            auto flight = weak.lock();
            if (!flight || !claim(*flight)) return;
            log::warningf("[Dispatch] the fetch of {} did not end in time; answered without "
                          "addresses",
                          log::escaped(flight->version));
            finish(flight, std::nullopt);
        });
    auto [it, fresh] = flights_.emplace(version, flight);
    try {
        flight->waiters.push_back(std::move(done));
    } catch (...) {
        flights_.erase(it);
        throw;
    }
    return flight;
}

void HotfixFetcher::startAttempt(const std::shared_ptr<Flight>& flight) noexcept {
    try {
        net::post(*fetch_pool_->ioc, [this, weak = std::weak_ptr<Flight>(flight)] {
            if (auto flight = weak.lock()) attempt(flight);
        });
    } catch (...) {
        land(flight, std::nullopt);
    }
}

void HotfixFetcher::attempt(const std::shared_ptr<Flight>& flight) noexcept {
    int number = 0;
    {
        std::lock_guard lock(mutex_);
        if (flight->landed) return;
        number = ++flight->attempts;
    }
    // A step that throws counts as a failed attempt, as an attempt's own
    // failures do.
    try {
        start_attempt_(fetch_pool_->ioc, settings_, tls(), flight->version, flight->dispatch_seed,
                       [this, weak = std::weak_ptr<Flight>(flight), number](Result<HotfixInfo> r) {
                           attempted(weak, number, std::move(r));
                       });
    } catch (const std::bad_alloc&) {
        attempted(flight, number, fail(Error::OutOfMemory));
    } catch (...) {
        attempted(flight, number, fail(Error::Unexpected));
    }
}

void HotfixFetcher::attempted(const std::weak_ptr<Flight>& weak, int number,
                              Result<HotfixInfo> result) noexcept {
    auto flight = weak.lock();
    if (!flight) return;
    {
        std::lock_guard lock(mutex_);
        // Only the first outcome of the latest attempt counts.
        if (flight->landed || number != flight->attempts || number == flight->settled) return;
        flight->settled = number;
    }
    if (result) return land(flight, std::move(*result));
    if (number >= kFetchAttempts) return land(flight, std::nullopt);
    try {
        auto pause = std::make_shared<net::steady_timer>(*fetch_pool_->ioc, kRetryPause);
        pause->async_wait([this, pause, weak](boost::system::error_code ec) {
            if (ec) return;
            if (auto flight = weak.lock()) attempt(flight);
        });
    } catch (...) {
        // No pause without memory: the fetch ends here.
        land(flight, std::nullopt);
    }
}

bool HotfixFetcher::claim(Flight& flight) noexcept {
    std::lock_guard lock(mutex_);
    if (flight.landed) return false;
    flight.landed = true;
    return true;
}

void HotfixFetcher::land(const std::shared_ptr<Flight>& flight,
                         std::optional<HotfixInfo> found) noexcept {
    if (!claim(*flight)) return;
    // The cache file is written on the cache threads, so that no fetch step
    // waits for it.
    try {
        net::post(*cache_pool_->ioc,
                  [this, weak = std::weak_ptr<Flight>(flight), found = std::move(found)]() mutable {
                      if (auto flight = weak.lock()) finish(flight, std::move(found));
                  });
    } catch (...) {
        // Out of memory: the addresses went with the handler, and the
        // waiters hear of none here.
        finish(flight, std::nullopt);
    }
}

void HotfixFetcher::finish(const std::shared_ptr<Flight>& flight,
                           std::optional<HotfixInfo> found) noexcept {
    found = usable(std::move(found));
    // Written before the flight ends, so that a request that comes after it
    // finds the entry in the cache rather than starting a fetch of its own.
    if (found) {
        try {
            hotfix::putValue(hotfix_file_, flight->version, *found);
        } catch (...) {
        }
    }
    std::vector<Done> waiters;
    bool idle = false;
    {
        std::lock_guard lock(mutex_);
        waiters.swap(flight->waiters);
        if (auto it = flights_.find(flight->version); it != flights_.end() && it->second == flight)
            flights_.erase(it);
        idle = flights_.empty();
    }
    for (const auto& waiter : waiters)
        tell(waiter, found);
    if (idle) giveMemoryBackSoon();
}

// Each attempt holds its connection's TLS buffers, about a hundred kilobytes,
// so a flood of misses grows the heap by as much per attempt under way. The
// allocator keeps what was freed for later, and a flood would leave the
// process that much bigger for good: once no fetch has been under way for a
// moment, the free memory goes back to the system. The moment lets the last
// attempts be freed as their connections close, and the last answers leave:
// the allocator holds each part of the heap while it gives that part back
// (about 0.15 s after a thousand attempts at once), and a thread freeing
// into it meanwhile would wait.
void HotfixFetcher::giveMemoryBackSoon() noexcept {
    try {
        auto wait = std::make_shared<net::steady_timer>(*fetch_pool_->ioc, kQuietBeforeTrim);
        wait->async_wait([this, wait](boost::system::error_code ec) {
            if (ec) return;
            {
                std::lock_guard lock(mutex_);
                if (!flights_.empty()) return;
            }
#ifdef __GLIBC__
            ::malloc_trim(0);
#endif
        });
    } catch (...) {
        // Given back after a later fetch, then.
    }
}

std::shared_ptr<const TlsClient> HotfixFetcher::tls() {
    std::lock_guard lock(tls_mutex_);
    if (!tls_)
        if (auto loaded = TlsClient::load()) tls_ = std::move(*loaded);
    return tls_;
}

} // namespace brisvane::dispatch
