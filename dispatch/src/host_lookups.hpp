#pragma once

#include "common/error.hpp"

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

// The name lookups of the hotfix fetches: at most one lookup of each host
// name is under way at a time, and every attempt that needs the name while
// it runs waits for that one and takes its outcome. The system's resolver
// cannot be interrupted, so each lookup runs on a thread of its own, and one
// that hangs holds up nothing but the attempts for its own host, each of
// which still ends at its own deadline; a flood of attempts costs one thread
// per host, not one per attempt.
class HostLookups {
public:
    using Found = Result<std::vector<std::string>>;
    // Hands a lookup's outcome on. It runs on the lookup's thread while this
    // object is held from going away, so it must return at once (post the
    // outcome elsewhere).
    using Answer = std::function<void(const Found&)>;

    explicit HostLookups(NameLookup lookup);
    // Outcomes that come later reach nobody; returns once none is being
    // handed on. Lookups still under way end on their own.
    ~HostLookups();
    HostLookups(const HostLookups&) = delete;
    HostLookups& operator=(const HostLookups&) = delete;

    // Looks `host` up, or joins its lookup under way. `answer` runs once with
    // the outcome, unless this object goes first; when no thread can be
    // started for the lookup it runs at once, on the caller's thread, with
    // ThreadQuotaExceeded.
    void find(const std::string& host, Answer answer);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace brisvane::dispatch
