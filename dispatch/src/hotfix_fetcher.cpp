#include "dispatch/src/hotfix_fetcher.hpp"

#include "common/log.hpp"
#include "dispatch/src/hotfix.hpp"
#include "dispatch/src/run_loop.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace brisvane::dispatch {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using Clock = HotfixFetcher::Clock;

// Cached or fetched, addresses without an asset-bundle address count as
// none: the client cannot start without one.
std::optional<HotfixInfo> usable(std::optional<HotfixInfo> found) {
    if (found && found->asset_bundle_url.empty()) found.reset();
    return found;
}

// A few threads that run one context until stopped.
class Threads {
public:
    Threads(std::size_t count, std::string_view name) : work_(net::make_work_guard(ioc)) {
        threads_.reserve(count);
        try {
            for (std::size_t i = 0; i < count; ++i)
                threads_.emplace_back([this, name] { runReportingThrows(ioc, name); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still serve, and none at all would
            // leave every request waiting: the fetcher's maker hears of it.
            if (threads_.empty()) throw;
        }
    }
    ~Threads() { stop(); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    // Waits for the step each thread is running; the steps still queued
    // stay there until the context goes.
    void stop() {
        work_.reset();
        ioc.stop();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

    net::io_context ioc;

private:
    net::executor_work_guard<net::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

} // namespace

struct HotfixFetcher::Impl {
    // Requests share a fetch only when they would send the same bytes.
    struct FlightKey {
        std::string version;
        std::string dispatch_seed;
        auto operator<=>(const FlightKey&) const = default;
    };

    // A request from its arrival to its answer.
    struct Waiter {
        FlightKey key;
        Clock::time_point deadline;
        Done done;
        // In the fetch of its key, else waiting for the file to be read.
        bool fetching = false;
    };

    // The fetch of one version and seed, from its first request to its
    // landing.
    struct Flight {
        std::uint64_t serial = 0;
        // Its first request's: the attempts are timed to end before it.
        Clock::time_point deadline;
        std::vector<std::uint64_t> waiters;
        int attempts = 0;
        // The attempt under way, when one is.
        std::optional<std::uint64_t> attempt;
        std::unique_ptr<net::steady_timer> pause;
    };

    Impl(FetchSettings s, std::filesystem::path f, Hooks h)
        : settings(std::move(s)), file(std::move(f)), hooks(std::move(h)), owner(1, "hotfix owner"),
          fetch(kFetchThreads, "hotfix fetch"), disk(1, "hotfix disk"),
          lookups(std::in_place, settings.lookup), deadline_timer(owner.ioc) {
        if (!hooks.start_attempt) {
            hooks.start_attempt = [this](const AttemptOrder& order,
                                         std::function<void(Result<HotfixInfo>)> done) {
                startHotfixFetch(fetch.ioc, *lookups, settings, order.tls, order.version,
                                 order.dispatch_seed, order.deadline, std::move(done));
            };
        }
        if (!hooks.read) hooks.read = hotfix::readSnapshot;
        if (!hooks.rewrite) hooks.rewrite = hotfix::putValues;
    }

    std::chrono::milliseconds bound() const {
        return settings.timeout * kAttempts + kRetryPause * (kAttempts - 1) + kLandingMargin;
    }

    // Everything below runs on the owner thread.

    void arrive(Waiter waiter) {
        const std::uint64_t id = next_waiter++;
        waiters.emplace(id, std::move(waiter));
        armDeadline();
        // A rewrite under way changes nothing the owner does not know until
        // its new file is renamed into place; from then on, and after any
        // other change, requests wait for the file as it now is.
        if (snapshot && snapshot->stamp == hotfix::stampOf(file)) return resolve(id);
        waiting_for_file.push_back(id);
        read();
    }

    // The request's answer from what is known, or its fetch.
    void resolve(std::uint64_t id) {
        auto it = waiters.find(id);
        if (it == waiters.end()) return;
        Waiter& w = it->second;
        std::optional<HotfixInfo> found;
        if (auto l = landed.find(w.key.version); l != landed.end())
            found = l->second;
        else
            found = usable(hotfix::lookUp(file, *snapshot, w.key.version));
        if (found || w.key.version.empty()) return answer(id, std::move(found));
        log::infof("Found new hotfix version: {}, fetching from server...",
                   log::escaped(w.key.version));
        auto [f, fresh] = flights.try_emplace(w.key);
        Flight& flight = f->second;
        flight.waiters.push_back(id);
        w.fetching = true;
        if (!fresh) return;
        flight.serial = next_flight++;
        flight.deadline = w.deadline;
        startAttempt(f->first, flight);
    }

    void answer(std::uint64_t id, std::optional<HotfixInfo> found) {
        auto it = waiters.find(id);
        if (it == waiters.end()) return;
        Done done = std::move(it->second.done);
        const std::string version = std::move(it->second.key.version);
        waiters.erase(it);
        try {
            done(std::move(found));
        } catch (const std::exception& e) {
            // The request's connection is closed with its reply.
            log::warningf("[Dispatch] the gateway answer for {} was lost: {}",
                          log::escaped(version), log::escaped(e.what()));
        }
    }

    // The one timer that keeps every request's bound: it is set for the
    // earliest deadline. Requests arrive in the order of their deadlines, so
    // one that arrives never needs it sooner.
    void armDeadline() {
        if (waiters.empty() || armed_for) return;
        armed_for = waiters.begin()->second.deadline;
        deadline_timer.expires_at(*armed_for);
        deadline_timer.async_wait([this](boost::system::error_code ec) {
            if (ec) return;
            armed_for.reset();
            onDeadline();
        });
    }

    void onDeadline() {
        const auto now = Clock::now();
        while (!waiters.empty() && waiters.begin()->second.deadline <= now) {
            const std::uint64_t id = waiters.begin()->first;
            const Waiter& w = waiters.begin()->second;
            if (w.fetching) {
                endLate(FlightKey(w.key));
            } else {
                // A read that hung or whose outcome was lost: the next
                // request reads again.
                reading = false;
                log::warningf("[Dispatch] {} was not read in time; {} answered without addresses",
                              log::escaped(file.filename().native()), log::escaped(w.key.version));
            }
            answer(id, std::nullopt);
        }
        armDeadline();
    }

    // The fetch of `key` has passed its first request's deadline, though
    // its attempts were timed to end before it.
    void endLate(const FlightKey& key) {
        auto node = flights.extract(key);
        if (node.empty()) return;
        Flight& flight = node.mapped();
        log::warningf("[Dispatch] the fetch of {} did not end in time; answered without addresses",
                      log::escaped(key.version));
        if (flight.attempt) running.erase(*flight.attempt);
        for (std::uint64_t id : flight.waiters)
            answer(id, std::nullopt);
    }

    // Reading the cache file ------------------------------------------------

    void read() {
        if (reading || writing) return;
        reading = true;
        net::post(disk.ioc, [this] {
            auto read = std::make_shared<hotfix::Snapshot>(hooks.read(file));
            net::post(owner.ioc, [this, read] { onRead(std::move(*read)); });
        });
    }

    void onRead(hotfix::Snapshot read) {
        reading = false;
        snapshot = std::move(read);
        resolveWaitingForFile();
    }

    void resolveWaitingForFile() {
        auto ids = std::move(waiting_for_file);
        waiting_for_file.clear();
        for (std::uint64_t id : ids)
            resolve(id);
    }

    // Writing it ------------------------------------------------------------

    void write() {
        if (writing || to_write.empty()) return;
        writing = true;
        auto batch = std::make_shared<const hotfix::Landed>(std::move(to_write));
        to_write.clear();
        net::post(disk.ioc, [this, batch] {
            auto after =
                std::make_shared<std::optional<hotfix::Snapshot>>(hooks.rewrite(file, *batch));
            net::post(owner.ioc, [this, batch, after] { onWritten(*batch, std::move(*after)); });
        });
    }

    void onWritten(const hotfix::Landed& batch, std::optional<hotfix::Snapshot> after) {
        writing = false;
        // What was written is in the file, and what failed to be is given up
        // (the next request for it fetches again); an entry that landed anew
        // meanwhile stays for the next rewrite.
        for (const auto& [version, info] : batch)
            if (auto it = landed.find(version); it != landed.end() && it->second == info)
                landed.erase(it);
        if (after) snapshot = std::move(*after);
        if (!waiting_for_file.empty()) {
            if (snapshot && snapshot->stamp == hotfix::stampOf(file))
                resolveWaitingForFile();
            else
                read();
        }
        write();
    }

    // Fetching --------------------------------------------------------------

    void startAttempt(const FlightKey& key, Flight& flight) {
        if (!tls_known) {
            waiting_for_tls.emplace_back(key, flight.serial);
            return loadTls();
        }
        const auto now = Clock::now();
        const auto deadline = std::min(now + settings.timeout, flight.deadline - kLandingMargin);
        if (deadline <= now) return land(key, std::nullopt);
        const std::uint64_t attempt = next_attempt++;
        running.insert(attempt);
        flight.attempt = attempt;
        ++flight.attempts;
        AttemptOrder order{key.version, key.dispatch_seed, deadline, tls};
        std::function<void(Result<HotfixInfo>)> done = [this, key, serial = flight.serial,
                                                        attempt](Result<HotfixInfo> outcome) {
            net::post(owner.ioc, [this, key, serial, attempt, outcome = std::move(outcome)] {
                attempted(key, serial, attempt, outcome);
            });
        };
        net::post(fetch.ioc, [this, order = std::move(order), done = std::move(done)] {
            // A start that throws counts as a failed attempt.
            try {
                hooks.start_attempt(order, done);
            } catch (const std::bad_alloc&) {
                done(fail(Error::OutOfMemory));
            } catch (const std::exception& e) {
                log::warningf("[Dispatch] an attempt to fetch {} did not start: {}",
                              log::escaped(order.version), log::escaped(e.what()));
                done(fail(Error::Unexpected));
            }
        });
    }

    void attempted(const FlightKey& key, std::uint64_t serial, std::uint64_t attempt,
                   const Result<HotfixInfo>& outcome) {
        // Only an attempt's first outcome counts.
        if (running.erase(attempt) == 0) return;
        auto it = flights.find(key);
        if (it == flights.end() || it->second.serial != serial || it->second.attempt != attempt)
            return;
        Flight& flight = it->second;
        flight.attempt.reset();
        if (outcome) return land(key, *outcome);
        if (flight.attempts >= kAttempts ||
            Clock::now() + kRetryPause >= flight.deadline - kLandingMargin)
            return land(key, std::nullopt);
        flight.pause = std::make_unique<net::steady_timer>(owner.ioc, kRetryPause);
        flight.pause->async_wait([this, key, serial](boost::system::error_code ec) {
            if (ec) return;
            auto it = flights.find(key);
            if (it != flights.end() && it->second.serial == serial) startAttempt(key, it->second);
        });
    }

    // The fetch's outcome answers its requests at once; addresses it found
    // are kept until they are in the file.
    void land(const FlightKey& key, std::optional<HotfixInfo> found) {
        auto node = flights.extract(key);
        if (node.empty()) return;
        found = usable(std::move(found));
        if (found) {
            landed.insert_or_assign(key.version, *found);
            to_write.emplace_back(key.version, *found);
        }
        for (std::uint64_t id : node.mapped().waiters)
            answer(id, found);
        write();
    }

    // The trust store is read once, on a fetch thread; a read that failed is
    // tried again by the next attempt.
    void loadTls() {
        if (tls_loading) return;
        tls_loading = true;
        net::post(fetch.ioc, [this] {
            auto loaded = TlsClient::load();
            std::shared_ptr<const TlsClient> client = loaded ? std::move(*loaded) : nullptr;
            net::post(owner.ioc, [this, client] { onTls(client); });
        });
    }

    void onTls(std::shared_ptr<const TlsClient> client) {
        tls_loading = false;
        tls = std::move(client);
        tls_known = true;
        auto pending = std::move(waiting_for_tls);
        waiting_for_tls.clear();
        for (const auto& [key, serial] : pending)
            if (auto it = flights.find(key); it != flights.end() && it->second.serial == serial)
                startAttempt(key, it->second);
        // The attempts just started fail without it; later ones try again.
        if (!tls) tls_known = false;
    }

    const FetchSettings settings;
    const std::filesystem::path file;
    Hooks hooks;

    // Each runs its context until the fetcher goes: the owner, the attempts'
    // steps, the cache file's reads and rewrites.
    Threads owner;
    Threads fetch;
    Threads disk;
    // Closed once the threads have stopped and before the contexts go, so
    // that no late lookup posts to a context that is gone.
    std::optional<HostLookups> lookups;

    // The owner thread's state; nothing else touches it.

    // Every request not answered yet, by arrival, which is also the order of
    // their deadlines.
    std::map<std::uint64_t, Waiter> waiters;
    std::uint64_t next_waiter = 0;
    net::steady_timer deadline_timer;
    std::optional<Clock::time_point> armed_for;

    // The cache file as last read or written; nothing before the first read.
    std::optional<hotfix::Snapshot> snapshot;
    bool reading = false;
    bool writing = false;
    // Requests that wait for the file to be read (it changed, or a rewrite is
    // under way).
    std::vector<std::uint64_t> waiting_for_file;
    // Addresses fetched and not yet in the file, by version, and the entries
    // for the next rewrite in the order they landed.
    hotfix::Entries landed;
    hotfix::Landed to_write;

    std::map<FlightKey, Flight> flights;
    std::uint64_t next_flight = 0;
    // The attempts under way, by number.
    std::set<std::uint64_t> running;
    std::uint64_t next_attempt = 0;

    std::shared_ptr<const TlsClient> tls;
    bool tls_known = false;
    bool tls_loading = false;
    std::vector<std::pair<FlightKey, std::uint64_t>> waiting_for_tls;
};

HotfixFetcher::HotfixFetcher(FetchSettings settings, std::filesystem::path hotfix_file, Hooks hooks)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(hotfix_file), std::move(hooks))) {
}

HotfixFetcher::~HotfixFetcher() {
    impl_->owner.stop();
    impl_->fetch.stop();
    impl_->disk.stop();
    // No attempt step runs now; late lookups may still post to the fetch
    // threads' stopped context until this returns.
    impl_->lookups.reset();
    // The attempts under way go with the fetch threads' context, their
    // connections closed; the requests waiting go with the owner's state,
    // while the connections their replies hold can still be closed on the
    // HTTP server's context.
}

std::chrono::milliseconds HotfixFetcher::fetchBound() const {
    return impl_->bound();
}

void HotfixFetcher::find(std::string version, std::string dispatch_seed, Done done) {
    Impl::Waiter waiter{{std::move(version), std::move(dispatch_seed)},
                        Clock::now() + impl_->bound(),
                        std::move(done)};
    net::post(impl_->owner.ioc, [impl = impl_.get(), waiter = std::move(waiter)]() mutable {
        impl->arrive(std::move(waiter));
    });
}

} // namespace brisvane::dispatch
