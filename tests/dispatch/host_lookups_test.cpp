// The fetches' name lookups: one under way per host name, shared by every
// attempt that asks meanwhile.
#include "dispatch/src/host_lookups.hpp"

#include "tests/support/gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace brisvane::dispatch;
using brisvane::test_support::Gate;

namespace {

// A lookup that counts its calls by name and holds each at a gate; the
// lookup threads may outlive the test's objects, so they hold a share.
struct GatedNames {
    Gate gate;
    std::mutex m;
    std::map<std::string, int> calls;
    std::atomic<int> returned{0};

    static NameLookup lookup(const std::shared_ptr<GatedNames>& names) {
        return [names](const std::string& host) -> brisvane::Result<std::vector<std::string>> {
            {
                std::lock_guard lock(names->m);
                ++names->calls[host];
            }
            names->gate.pass();
            ++names->returned;
            return std::vector<std::string>{"192.0.2." + std::to_string(host.size())};
        };
    }

    int callsOf(const std::string& host) {
        std::lock_guard lock(m);
        return calls[host];
    }
};

// Waits (ten seconds at most) for what `answers` delivers.
std::optional<HostLookups::Found> outcome(std::future<HostLookups::Found>& answer) {
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

} // namespace

// Attempts that ask for a name while its lookup is under way join it: one
// call per host, every one of them answered with its outcome; once it has
// returned, the next ask starts a lookup of its own.
TEST(HostLookupsTest, OneLookupPerHostUnderWay) {
    auto names = std::make_shared<GatedNames>();
    HostLookups lookups(GatedNames::lookup(names));
    std::vector<std::future<HostLookups::Found>> answers;
    auto ask = [&](const std::string& host) {
        auto promise = std::make_shared<std::promise<HostLookups::Found>>();
        answers.push_back(promise->get_future());
        lookups.find(host,
                     [promise](const HostLookups::Found& found) { promise->set_value(found); });
    };
    for (const char* host : {"a.test", "a.test", "bb.test", "a.test"})
        ask(host);
    ASSERT_TRUE(names->gate.waitForArrivals(2));
    names->gate.open();
    const std::vector<std::string> expected{"192.0.2.6", "192.0.2.6", "192.0.2.7", "192.0.2.6"};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto found = outcome(answers[i]);
        ASSERT_TRUE(found) << i;
        ASSERT_TRUE(*found) << i;
        EXPECT_EQ(found->value(), std::vector<std::string>{expected[i]}) << i;
    }
    EXPECT_EQ(names->callsOf("a.test"), 1);
    EXPECT_EQ(names->callsOf("bb.test"), 1);

    ask("a.test");
    auto again = outcome(answers.back());
    ASSERT_TRUE(again);
    EXPECT_EQ(names->callsOf("a.test"), 2);
}

// An outcome that comes once the lookups are gone reaches nobody: what it
// would have been handed to may be gone too.
TEST(HostLookupsTest, AnOutcomeAfterTheEndReachesNobody) {
    auto names = std::make_shared<GatedNames>();
    std::atomic<bool> answered{false};
    {
        HostLookups lookups(GatedNames::lookup(names));
        lookups.find("a.test", [&answered](const HostLookups::Found&) { answered = true; });
        ASSERT_TRUE(names->gate.waitForArrivals(1));
    }
    names->gate.open();
    for (int i = 0; i < 1000 && names->returned == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(names->returned, 1);
    // The lookup's thread hands its outcome on, if at all, right after it
    // returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered);
}
