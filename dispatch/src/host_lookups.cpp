#include "dispatch/src/host_lookups.hpp"

#include "common/log.hpp"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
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
    explicit State(NameLookup l) : lookup(std::move(l)) {}

    const NameLookup lookup;
    // Guards the two below; held while outcomes are handed on, so that the
    // object's destructor waits for that.
    std::mutex m;
    // The attempts waiting for each host's lookup under way.
    std::map<std::string, std::vector<Answer>, std::less<>> waiting;
    bool closed = false;
};

HostLookups::HostLookups(NameLookup lookup) : state_(std::make_shared<State>(std::move(lookup))) {}

HostLookups::~HostLookups() {
    std::lock_guard lock(state_->m);
    state_->closed = true;
    state_->waiting.clear();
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

} // namespace

void HostLookups::find(const std::string& host, Answer answer) {
    {
        std::lock_guard lock(state_->m);
        if (auto it = state_->waiting.find(host); it != state_->waiting.end()) {
            it->second.push_back(std::move(answer));
            return;
        }
        state_->waiting[host].push_back(std::move(answer));
    }
    try {
        std::thread([state = state_, host] {
            const Found found = runLookup(state->lookup, host);
            std::lock_guard lock(state->m);
            auto it = state->waiting.find(host);
            if (it == state->waiting.end()) return;
            const std::vector<Answer> answers = std::move(it->second);
            state->waiting.erase(it);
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
        }).detach();
    } catch (const std::system_error&) {
        std::vector<Answer> answers;
        {
            std::lock_guard lock(state_->m);
            auto it = state_->waiting.find(host);
            if (it == state_->waiting.end()) return;
            answers = std::move(it->second);
            state_->waiting.erase(it);
        }
        const Found none = fail(Error::ThreadQuotaExceeded);
        for (const auto& a : answers)
            a(none);
    }
}

} // namespace brisvane::dispatch
