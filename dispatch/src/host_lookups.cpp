#include "dispatch/src/host_lookups.hpp"

#include "common/log.hpp"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace brisvane::dispatch {
namespace {

Error lookupError(int code, int saved_errno) {
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return Error::UnknownHostName;
    case EAI_AGAIN:
    case EAI_FAIL: return Error::NameServerFailure;
    case EAI_MEMORY: return Error::OutOfMemory;
    case EAI_SYSTEM: return fromErrno(saved_errno);
    default: return Error::Unexpected;
    }
}

} // namespace

Result<std::vector<std::string>> systemLookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    errno = 0;
    int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) return fail(lookupError(code, errno));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
    std::vector<std::string> addresses;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes = nullptr;
        if (a->ai_family == AF_INET)
            bytes = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            bytes = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (bytes != nullptr && ::inet_ntop(a->ai_family, bytes, text, sizeof text) != nullptr)
            addresses.emplace_back(text);
    }
    return addresses;
}

// Shared by the object and its lookup threads, which may outlive it.
struct HostLookups::State {
    State(NameLookup l, std::chrono::milliseconds t) : lookup(std::move(l)), attempt_timeout(t) {}

    // One lookup under way and the attempts that joined it.
    struct UnderWay {
        std::uint64_t id;
        std::chrono::steady_clock::time_point began;
        std::vector<Answer> answers;
    };

    // Takes lookup `id` of `host` out with the attempts that joined it; none
    // once the object has gone. Called with `m` held.
    std::vector<Answer> take(const std::string& host, std::uint64_t id) {
        auto it = under_way.find(host);
        if (it == under_way.end()) return {};
        auto& lookups = it->second;
        auto found = std::ranges::find(lookups, id, &UnderWay::id);
        if (found == lookups.end()) return {};
        std::vector<Answer> answers = std::move(found->answers);
        lookups.erase(found);
        if (lookups.empty()) under_way.erase(it);
        return answers;
    }

    const NameLookup lookup;
    const std::chrono::milliseconds attempt_timeout;
    // Guards the two below; held while outcomes are handed on, so that the
    // object's destructor waits for that.
    std::mutex m;
    // Each host's lookups under way, oldest first; emptied when the object
    // goes, so that later outcomes find nobody to reach.
    std::map<std::string, std::vector<UnderWay>, std::less<>> under_way;
    std::uint64_t next_id = 0;
};

HostLookups::HostLookups(NameLookup lookup, std::chrono::milliseconds attempt_timeout,
                         StartThread start_thread)
    : state_(std::make_shared<State>(std::move(lookup), attempt_timeout)),
      start_thread_(std::move(start_thread)) {}

HostLookups::~HostLookups() {
    std::lock_guard lock(state_->m);
    state_->under_way.clear();
}

namespace {

// Whatever the lookup throws becomes its error.
HostLookups::Found runLookup(const NameLookup& lookup, const std::string& host) {
    try {
        if (!lookup) return fail(Error::UnknownHostName);
        return lookup(host);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    } catch (...) {
        return fail(Error::Unexpected);
    }
}

// Hands `found` to each of `answers`. An answer that throws for want of
// memory (it copies the addresses and posts them) costs its own attempt
// only: the answers after it still run.
void handOn(const std::vector<HostLookups::Answer>& answers, const HostLookups::Found& found,
            const std::string& host) {
    for (const auto& a : answers) {
        try {
            a(found);
        } catch (const std::bad_alloc&) {
            // That attempt ends at its deadline instead.
            log::warningf("[Dispatch] the lookup of {} reached one attempt too few: "
                          "error.OutOfMemory",
                          log::escaped(host));
        }
    }
}

} // namespace

void HostLookups::find(const std::string& host, Answer answer) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->m);
        auto& lookups = state_->under_way[host];
        if (!lookups.empty() &&
            (lookups.size() >= kMaxLookupsPerName ||
             std::chrono::steady_clock::now() - lookups.back().began < state_->attempt_timeout)) {
            lookups.back().answers.push_back(std::move(answer));
            return;
        }
        // Made whole before it is listed: one listed without its thread
        // would take attempts and count towards the cap for good.
        id = state_->next_id++;
        State::UnderWay fresh{id, std::chrono::steady_clock::now(), {}};
        fresh.answers.push_back(std::move(answer));
        lookups.push_back(std::move(fresh));
    }
    // Whatever the start throws (no thread, or no memory for it or for the
    // copies it takes) leaves the lookup listed without a thread: it is taken
    // out, and those that joined it hear the error.
    Error failed = Error::Unexpected;
    try {
        auto work = [state = state_, host, id] {
            const Found found = runLookup(state->lookup, host);
            std::lock_guard lock(state->m);
            handOn(state->take(host, id), found, host);
        };
        if (start_thread_)
            start_thread_(std::move(work));
        else
            std::thread(std::move(work)).detach();
        return;
    } catch (const std::bad_alloc&) {
        failed = Error::OutOfMemory;
    } catch (const std::system_error&) {
        failed = Error::ThreadQuotaExceeded;
    } catch (...) {
        // Unexpected, as set above.
    }
    std::vector<Answer> answers;
    {
        std::lock_guard lock(state_->m);
        answers = state_->take(host, id);
    }
    handOn(answers, fail(failed), host);
}

} // namespace brisvane::dispatch
