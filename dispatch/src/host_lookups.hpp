#pragma once

#include "common/error.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brisvane::dispatch {

// Resolves a host name to numeric addresses (IPv4 or IPv6 texts) in the
// order the system gives them. It may block for as long as the system's
// resolver does, and it runs on a thread of its own that can outlive whoever
// asked, so it must own everything it uses.
using NameLookup = std::function<Result<std::vector<std::string>>(const std::string& host)>;

// The system's lookup: the hosts file, then the configured name servers.
Result<std::vector<std::string>> systemLookup(const std::string& host);

// The name lookups of the hotfix fetches. The system's resolver cannot be
// interrupted, so each lookup runs on a thread of its own, and one that hangs
// holds up nothing but the attempts for its own host, each of which still
// ends at its own deadline.
//
// An attempt that needs a name joins the newest lookup of it under way if
// that one began less than one attempt's time-out ago, and takes its outcome;
// otherwise it starts a fresh lookup beside those under way, which it takes
// for stuck: a name server that dropped a query holds the resolver for its
// time-out times its attempts (10 s with the defaults and one name server,
// 150 s for each with `options timeout:30 attempts:5`, resolv.conf's
// largest), even once the server answers again. So an attempt that starts
// one time-out or more after the name server answers again is held up by no
// lookup that began before, the cap below permitting: the newest it could
// join began after. A lookup's outcome reaches only the attempts that joined
// it; those waiting on an older, stuck lookup end at their own deadlines,
// and their fetches' next attempts look again. At most kMaxLookupsPerName
// lookups of one name are under way, and when that many are, an attempt
// joins the newest: a flood of attempts for a hung name costs a few threads,
// not one per attempt, but a resolver that hangs long enough fills the cap
// with stuck lookups (see kMaxLookupsPerName).
class HostLookups {
public:
    using Found = Result<std::vector<std::string>>;
    // Hands a lookup's outcome on. It runs on the lookup's thread while this
    // object is held from going away, so it must return at once (post the
    // outcome elsewhere). One that throws std::bad_alloc leaves its own
    // attempt unanswered, not the others.
    using Answer = std::function<void(const Found&)>;

    // Fresh lookups of a name start at least one time-out apart, and the cap
    // changes what an attempt does only when the newest began one time-out
    // ago or more (a younger one it joins anyway), so the oldest then began
    // this many time-outs ago or more. What the cap keeps: six threads are
    // all a flood of attempts for a hung name costs, and while stuck lookups
    // hang for less than six time-outs (30 s at the default 5 s time-out,
    // three times the resolver's 10 s with its defaults), an attempt that
    // starts one time-out after the name server answers again never joins a
    // lookup that began before. What it does not keep: the resolver may hang
    // far longer (up to five tries of up to 30 s for each name server); then,
    // once the name server answers again, attempts still join the newest
    // stuck lookup, and fail at their deadlines, until the oldest returns and
    // makes room for a fresh one.
    static constexpr std::size_t kMaxLookupsPerName = 6;

    // Runs a lookup's work on a thread of its own that outlives the call; it
    // may throw when it cannot (no thread, no memory). Tests play it to make
    // a start fail; empty is a detached std::thread.
    using StartThread = std::function<void(std::function<void()> work)>;

    // `attempt_timeout` is how long an attempt waits for its lookup, the
    // fetch settings' timeout.
    HostLookups(NameLookup lookup, std::chrono::milliseconds attempt_timeout,
                StartThread start_thread = {});
    // Outcomes that come later reach nobody; returns once none is being
    // handed on. Lookups still under way end on their own.
    ~HostLookups();
    HostLookups(const HostLookups&) = delete;
    HostLookups& operator=(const HostLookups&) = delete;

    // Looks `host` up, or joins its newest lookup under way (see above).
    // `answer` runs once with the outcome, unless this object goes first;
    // when the lookup's thread cannot be started it runs at once, on the
    // caller's thread, with the start's error (ThreadQuotaExceeded for no
    // thread, OutOfMemory for no memory, Unexpected for anything else), and
    // so do those that joined that lookup meanwhile; the next ask looks the
    // name up again.
    void find(const std::string& host, Answer answer);

private:
    struct State;
    std::shared_ptr<State> state_;
    const StartThread start_thread_;
};

} // namespace brisvane::dispatch
