#include "dispatch/src/hotfix_fetcher.hpp"

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "dispatch/src/hotfix.hpp"
#include "dispatch/src/run_loop.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cassert>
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
        // The fetch it waits on; none while it waits for the file to be read.
        std::optional<std::uint64_t> flight;
    };

    // One fetch of a version and seed, from its first request to its
    // landing.
    struct Flight {
        FlightKey key;
        // Its first request's: the attempts are timed to end before it.
        Clock::time_point deadline;
        std::vector<std::uint64_t> waiters;
        int attempts = 0;
        // The attempt under way, when one is: only its outcome counts.
        std::optional<std::uint64_t> attempt;
        std::unique_ptr<net::steady_timer> pause;
    };

    Impl(FetchSettings s, std::filesystem::path f, Hooks h)
        : settings(std::move(s)), file(std::move(f)), hooks(std::move(h)), owner(1, "hotfix owner"),
          fetch(kFetchThreads, "hotfix fetch"), disk(1, "hotfix disk"),
          lookups(std::in_place, settings.lookup, settings.timeout), deadline_timer(owner.ioc) {
        if (!hooks.start_attempt) {
            hooks.start_attempt = [this](const AttemptOrder& order,
                                         std::function<void(Result<HotfixInfo>)> done) {
                startHotfixFetch(fetch.ioc, *lookups, settings, order.tls, order.version,
                                 order.dispatch_seed, order.deadline, std::move(done));
            };
        }
        if (!hooks.read) hooks.read = hotfix::readSnapshot;
        if (!hooks.rewrite) {
            hooks.rewrite = hotfix::putValues;
        }
        if (!hooks.load_tls) hooks.load_tls = TlsClient::load;
        // A rewrite killed before its rename leaves its temporary file, up to
        // the cache's size, for good. Rewrites run one at a time on the disk
        // thread and none has run yet, so this goes before the first: it
        // removes those of processes that are gone (a running one's may be
        // its rewrite under way).
        net::post(disk.ioc, [this] { files::removeStaleTemporaries(file); });
    }

    std::chrono::milliseconds bound() const {
        return settings.timeout * kAttempts + kRetryPause * (kAttempts - 1) + kLandingMargin;
    }

    // Everything below runs on the owner thread, and says so first: a call
    // from anywhere else is a fault that the test builds stop at.
    bool onOwner() { return owner.ioc.get_executor().running_in_this_thread(); }

    void arrive(Waiter waiter) {
        assert(onOwner());
        const std::uint64_t id = next_waiter++;
        by_deadline.emplace(waiter.deadline, id);
        waiters.emplace(id, std::move(waiter));
        armDeadline();
        // A rewrite under way changes nothing until its new file is renamed
        // into place, which the owner hears of at once; a request that comes
        // in between, or after any other change, waits for the file as it
        // now is.
        if (snapshotIsCurrent()) return resolve(id);
        waiting_for_file.push_back(id);
        read();
    }

    // Whether the file is as last read or written: one stat call.
    bool snapshotIsCurrent() {
        assert(onOwner());
        return snapshot && snapshot->stamp == hotfix::stampOf(file);
    }

    // The request's answer from what is known, or its fetch.
    void resolve(std::uint64_t id) {
        assert(onOwner());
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
        if (auto open = joinable.find(w.key); open != joinable.end()) {
            w.flight = open->second;
            flights.at(open->second).waiters.push_back(id);
            return;
        }
        const std::uint64_t serial = next_flight++;
        Flight& flight = flights[serial];
        flight.key = w.key;
        flight.deadline = w.deadline;
        flight.waiters.push_back(id);
        w.flight = serial;
        joinable.emplace(w.key, serial);
        startAttempt(serial);
    }

    void answer(std::uint64_t id, std::optional<HotfixInfo> found) {
        assert(onOwner());
        auto it = waiters.find(id);
        if (it == waiters.end()) return;
        Done done = std::move(it->second.done);
        const std::string version = std::move(it->second.key.version);
        by_deadline.erase({it->second.deadline, id});
        waiters.erase(it);
        try {
            done(std::move(found));
        } catch (const std::exception& e) {
            // The request's connection is closed with its reply.
            log::warningf("[Dispatch] the gateway answer for {} was lost: {}",
                          log::escaped(version), log::escaped(e.what()));
        }
    }

    // The one timer that keeps every request's bound. A request that arrives
    // sets it for the earliest deadline of those waiting when it waits for
    // none or for a later one (find() takes the deadline on its caller's
    // thread, so two requests may arrive the other way round), and each time
    // it fires it is set again, for the earliest of those still waiting. A
    // request answered before its deadline leaves it as it is, to fire for
    // nothing.
    void armDeadline() {
        assert(onOwner());
        if (by_deadline.empty()) return;
        const Clock::time_point earliest = by_deadline.begin()->first;
        if (armed_for && *armed_for <= earliest) return;
        armed_for = earliest;
        // Setting the time cancels a wait for a later one.
        deadline_timer.expires_at(earliest);
        deadline_timer.async_wait([this](boost::system::error_code ec) {
            if (ec) return;
            armed_for.reset();
            onDeadline();
        });
    }

    void onDeadline() {
        assert(onOwner());
        const auto now = Clock::now();
        while (!by_deadline.empty() && by_deadline.begin()->first <= now) {
            const std::uint64_t id = by_deadline.begin()->second;
            const Waiter& w = waiters.at(id);
            if (w.flight) {
                endLate(*w.flight);
            } else {
                // A read that hung or whose outcome was lost, or a file that
                // kept changing under its reads: the next request reads
                // again.
                reading = false;
                std::erase(waiting_for_file, id);
                log::warningf("[Dispatch] {} was not read in time; {} answered without addresses",
                              log::escaped(file.filename().native()), log::escaped(w.key.version));
            }
            answer(id, std::nullopt);
        }
        armDeadline();
    }

    // The fetch has passed its first request's deadline, though its attempts
    // were timed to end before it.
    void endLate(std::uint64_t serial) {
        assert(onOwner());
        auto node = flights.extract(serial);
        if (node.empty()) return;
        const Flight& flight = node.mapped();
        closeToJoiners(serial, flight.key);
        log::warningf("[Dispatch] the fetch of {} did not end in time; answered without addresses",
                      log::escaped(flight.key.version));
        for (std::uint64_t id : flight.waiters)
            answer(id, std::nullopt);
    }

    // Reading the cache file ------------------------------------------------

    void read() {
        assert(onOwner());
        if (reading || writing) return;
        reading = true;
        net::post(disk.ioc, [this] {
            auto read = std::make_shared<hotfix::Snapshot>(hooks.read(file));
            net::post(owner.ioc, [this, read] { onRead(std::move(*read)); });
        });
    }

    void onRead(hotfix::Snapshot fresh) {
        assert(onOwner());
        reading = false;
        snapshot = std::move(fresh);
        // A request that joined a read under way may have come after a
        // change the read began too early to see: the waiting requests are
        // answered from the file as it was at their arrival or later, so a
        // file changed since this read began is read once more. A read
        // without a stamp (no file, or one that failed) has nothing to
        // compare and answers as it is.
        if (!snapshot->stamp || snapshotIsCurrent())
            resolveWaitingForFile();
        else if (!waiting_for_file.empty())
            read();
    }

    void resolveWaitingForFile() {
        assert(onOwner());
        auto ids = std::move(waiting_for_file);
        waiting_for_file.clear();
        for (std::uint64_t id : ids)
            resolve(id);
    }

    // Writing it ------------------------------------------------------------

    void write() {
        assert(onOwner());
        if (writing || to_write.empty()) return;
        writing = true;
        auto batch = std::make_shared<const hotfix::Landed>(std::move(to_write));
        to_write.clear();
        net::post(disk.ioc, [this, batch] {
            hotfix::RewriteSteps steps;
            // The owner hears of the new file as soon as it is in place, not
            // once the folder's sync is done, so that no request waits for
            // that sync.
            steps.placed = [this, batch](const hotfix::Snapshot& now) {
                net::post(owner.ioc, [this, batch, now] { onPlaced(*batch, now); });
            };
            auto outcome = std::make_shared<hotfix::Rewrite>();
            try {
                *outcome = hooks.rewrite(file, *batch, steps);
            } catch (const std::exception& e) {
                // A failed rewrite like any other: what it carried is given
                // up, and the next landing is written.
                log::warningf("[Dispatch] {} not rewritten: {}",
                              log::escaped(file.filename().native()), log::escaped(e.what()));
            }
            net::post(owner.ioc,
                      [this, batch, outcome] { onWritten(*batch, std::move(*outcome)); });
        });
    }

    // The rewrite's new text is in place: the file holds the batch.
    void onPlaced(const hotfix::Landed& batch, hotfix::Snapshot now) {
        assert(onOwner());
        snapshot = std::move(now);
        forget(batch);
        if (!waiting_for_file.empty() && snapshotIsCurrent()) resolveWaitingForFile();
    }

    void onWritten(const hotfix::Landed& batch, hotfix::Rewrite outcome) {
        assert(onOwner());
        writing = false;
        if (outcome.raced) {
            // The file was edited while the rewrite ran and left as it now
            // is: the batch's entries go into it with the next rewrite, ahead
            // of those that landed since (a newer landing of a version wins).
            hotfix::Landed again;
            for (const auto& [version, info] : batch)
                if (stillKept(version, info)) again.emplace_back(version, info);
            to_write.insert(to_write.begin(), again.begin(), again.end());
        } else {
            // What failed to be written is given up: the next request for it
            // fetches again.
            forget(batch);
        }
        if (outcome.file) snapshot = std::move(*outcome.file);
        // The file as it now is is read before the next rewrite starts, so
        // that no request waits for that rewrite.
        if (snapshotIsCurrent())
            resolveWaitingForFile();
        else
            read();
        write();
    }

    // Whether `info` is still what is kept in memory for `version`: it has
    // not been written, given up or landed anew since.
    bool stillKept(const std::string& version, const HotfixInfo& info) const {
        auto it = landed.find(version);
        return it != landed.end() && it->second == info;
    }

    // The batch's entries that have not landed anew since are no longer
    // kept in memory.
    void forget(const hotfix::Landed& batch) {
        assert(onOwner());
        for (const auto& [version, info] : batch)
            if (stillKept(version, info)) landed.erase(version);
    }

    // Fetching --------------------------------------------------------------

    void startAttempt(std::uint64_t serial) {
        assert(onOwner());
        auto it = flights.find(serial);
        if (it == flights.end()) return;
        Flight& flight = it->second;
        if (!tls_known) {
            waiting_for_tls.push_back(serial);
            return loadTls();
        }
        const auto now = Clock::now();
        const auto deadline = std::min(now + settings.timeout, flight.deadline - kLandingMargin);
        if (deadline <= now) return land(serial, std::nullopt);
        const std::uint64_t attempt = next_attempt++;
        flight.attempt = attempt;
        ++flight.attempts;
        AttemptOrder order{flight.key.version, flight.key.dispatch_seed, deadline, tls};
        std::function<void(Result<HotfixInfo>)> done = [this, serial,
                                                        attempt](Result<HotfixInfo> outcome) {
            net::post(owner.ioc, [this, serial, attempt, outcome = std::move(outcome)] {
                attempted(serial, attempt, outcome);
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

    void attempted(std::uint64_t serial, std::uint64_t attempt, const Result<HotfixInfo>& outcome) {
        assert(onOwner());
        auto it = flights.find(serial);
        // Only an attempt's first outcome counts, and only while its fetch
        // still waits for it.
        if (it == flights.end() || it->second.attempt != attempt) return;
        Flight& flight = it->second;
        flight.attempt.reset();
        closeToJoiners(serial, flight.key);
        if (outcome) return land(serial, *outcome);
        if (flight.attempts >= kAttempts ||
            Clock::now() + kRetryPause >= flight.deadline - kLandingMargin)
            return land(serial, std::nullopt);
        flight.pause = std::make_unique<net::steady_timer>(owner.ioc, kRetryPause);
        flight.pause->async_wait([this, serial](boost::system::error_code ec) {
            if (!ec) startAttempt(serial);
        });
    }

    // Once its first attempt has an outcome a fetch takes no more requests:
    // one that comes later for the same version and seed fetches on its own,
    // with every attempt it would have had alone.
    void closeToJoiners(std::uint64_t serial, const FlightKey& key) {
        assert(onOwner());
        if (auto open = joinable.find(key); open != joinable.end() && open->second == serial)
            joinable.erase(open);
    }

    // The fetch's outcome answers its requests at once; addresses it found
    // are kept until they are in the file.
    void land(std::uint64_t serial, std::optional<HotfixInfo> found) {
        assert(onOwner());
        auto node = flights.extract(serial);
        if (node.empty()) return;
        const Flight& flight = node.mapped();
        closeToJoiners(serial, flight.key);
        found = usable(std::move(found));
        if (found) {
            landed.insert_or_assign(flight.key.version, *found);
            to_write.emplace_back(flight.key.version, *found);
        }
        for (std::uint64_t id : flight.waiters)
            answer(id, found);
        write();
    }

    // The trust store is read once, on a fetch thread; a read that failed is
    // tried again by the next attempt.
    void loadTls() {
        assert(onOwner());
        if (tls_loading) return;
        tls_loading = true;
        net::post(fetch.ioc, [this] {
            auto loaded = hooks.load_tls();
            std::shared_ptr<const TlsClient> client = loaded ? std::move(*loaded) : nullptr;
            net::post(owner.ioc, [this, client] { onTls(client); });
        });
    }

    void onTls(std::shared_ptr<const TlsClient> client) {
        assert(onOwner());
        tls_loading = false;
        tls = std::move(client);
        tls_known = true;
        auto pending = std::move(waiting_for_tls);
        waiting_for_tls.clear();
        for (std::uint64_t serial : pending)
            startAttempt(serial);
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

    // Every request not answered yet, by arrival, and the same by deadline.
    std::map<std::uint64_t, Waiter> waiters;
    std::set<std::pair<Clock::time_point, std::uint64_t>> by_deadline;
    std::uint64_t next_waiter = 0;
    net::steady_timer deadline_timer;
    // The deadline the timer waits for, when it waits.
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

    // The fetches under way by number, and for each version and seed the one
    // a request may still join.
    std::map<std::uint64_t, Flight> flights;
    std::map<FlightKey, std::uint64_t> joinable;
    std::uint64_t next_flight = 0;
    std::uint64_t next_attempt = 0;

    std::shared_ptr<const TlsClient> tls;
    bool tls_known = false;
    bool tls_loading = false;
    // Fetches whose next attempt waits for the trust store.
    std::vector<std::uint64_t> waiting_for_tls;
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
                        std::move(done),
                        std::nullopt};
    net::post(impl_->owner.ioc, [impl = impl_.get(), waiter = std::move(waiter)]() mutable {
        impl->arrive(std::move(waiter));
    });
}

} // namespace brisvane::dispatch
