#pragma once

#include "common/error.hpp"
#include "dispatch/src/fetch.hpp"
#include "dispatch/src/hotfix.hpp"
#include "dispatch/src/hotfix_info.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brisvane::dispatch {

// The hotfix addresses of the gateway answer: those of the cache file, or
// fetched from the official host of the version's region and then kept in
// the file.
//
// One thread, the owner, holds all of it: the entries read from the file,
// the requests waiting, the fetches under way and the entries still to be
// written. Every request and every outcome is posted to it, so no lock
// guards any of that (each owner-only step checks its thread in builds with
// assertions). What waits runs elsewhere and posts its outcome back: the
// attempts on the fetch threads, the name lookups on threads of their own
// (see HostLookups), reading and rewriting the file on the disk thread. So a
// cached answer waits for no fetch and no rewrite, however slow the disk's
// syncs: the owner hears of a rewrite's new file as soon as it is renamed
// into place, with its stamp, before the folder's sync. The owner stats the
// file for each request (one stat call, on its own thread) and reads it
// again, on the disk thread, only when the stamp differs from the file as
// last read or written (hotfix::FileStamp: a hand edit, a replaced or a
// removed file is seen by the next request); requests that come meanwhile
// wait for that read, which waits for a rewrite under way, if any, to end,
// and are answered from the file as it was at their arrival or later (a
// read that began before the file's latest change is made again). A hand edit saved while a rewrite
// runs is kept, not overwritten: the rewrite leaves the file as it now is (hotfix::putValues), the
// file is read again, and the entries it carried go into it with the next rewrite.
//
// The bound: every request is answered within fetchBound() of its arrival,
// whatever it waited behind. The owner keeps each request's deadline, and one
// timer that fires no later than the earliest of them; a request still waiting
// at its deadline is answered without addresses, and its fetch with it. The
// attempts of a fetch are timed to end kLandingMargin before its first
// request's deadline, so the timer answers a request only when something broke
// (an attempt that did not keep its deadline, a file read that hung, steps that
// ran far behind): it says so in one warning.
//
// Sharing: requests share a fetch only when they would send the same
// request (the same version and seed) and only until the fetch's first
// attempt has an outcome. A request that joins shares the attempts from
// wherever the first one stands; one that comes later fetches on its own,
// so no request is answered from fewer attempts than it would have made
// alone because another one failed before it came.
//
// A fetch's outcome answers its requests at once; the addresses it found
// are kept in memory until they are in the file, so a later request for that
// version is answered without a fetch, and every entry that landed while the
// file was being rewritten goes into it with the next rewrite: a flood of
// landings costs a few rewrites, not one each. Once in the file, an entry is
// read from the file like any other (a hand edit of it counts). When it
// starts, before its first read or rewrite of the file, the fetcher removes
// the temporary files that killed rewrites left beside the cache, whether it
// ever rewrites the file or not.
class HotfixFetcher {
public:
    using Clock = std::chrono::steady_clock;
    // Gets the addresses found, or nothing.
    using Done = std::function<void(std::optional<HotfixInfo>)>;
    // One attempt as the fetcher asks for it.
    struct AttemptOrder {
        std::string version;
        std::string dispatch_seed;
        // The attempt ends by then.
        Clock::time_point deadline;
        // Null when the trust store could not be read.
        std::shared_ptr<const TlsClient> tls;
    };
    // Starts one attempt and returns at once; `done` runs once, from any
    // thread, by the order's deadline.
    using StartAttempt =
        std::function<void(const AttemptOrder&, std::function<void(Result<HotfixInfo>)> done)>;
    // What the fetcher does to the world, each of which a test may play its
    // own way; an empty one is the real thing: startHotfixFetch and
    // TlsClient::load on the fetch threads, hotfix::readSnapshot and
    // hotfix::putValues on the disk thread.
    struct Hooks {
        StartAttempt start_attempt;
        std::function<hotfix::Snapshot(const std::filesystem::path&)> read;
        std::function<hotfix::Rewrite(const std::filesystem::path&, const hotfix::Landed&,
                                      const hotfix::RewriteSteps&)>
            rewrite;
        std::function<Result<std::shared_ptr<const TlsClient>>()> load_tls;
    };

    // The fetches wait on sockets without holding a thread; these threads
    // only run their steps.
    static constexpr std::size_t kFetchThreads = 2;
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryPause{100};
    // What the last steps of a fetch may take beyond its attempts' deadlines
    // and pauses before its requests are answered without it.
    static constexpr std::chrono::milliseconds kLandingMargin{500};

    HotfixFetcher(FetchSettings settings, std::filesystem::path hotfix_file, Hooks hooks = {});
    // Stops every thread. Requests still waiting are dropped unanswered (the
    // HTTP server closes their connections), and so are the attempts under
    // way, whose connections close.
    ~HotfixFetcher();
    HotfixFetcher(const HotfixFetcher&) = delete;
    HotfixFetcher& operator=(const HotfixFetcher&) = delete;

    // The addresses of `version`: those of the cache file when it holds
    // usable ones (an entry without an asset-bundle address counts as none),
    // else fetched in up to three attempts, kRetryPause apart (shared with
    // other requests as the class comment says). An empty version is never
    // fetched. Returns
    // at once; `done` runs once, on the owner thread, within fetchBound() of
    // this call.
    void find(std::string version, std::string dispatch_seed, Done done);

    // Three attempts' deadlines, the two pauses and the landing margin.
    std::chrono::milliseconds fetchBound() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brisvane::dispatch
