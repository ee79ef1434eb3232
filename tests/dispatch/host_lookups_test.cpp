// The fetches' name lookups: each shared by the attempts that ask for its
// name within one time-out of its start, and a fresh one, up to a few per
// name, for those that ask later.
#include "dispatch/src/host_lookups.hpp"

#include "tests/support/gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// A lookup whose first calls each hang at a gate of their own, as ones whose
// queries a name server dropped, and whose later calls answer at once; each
// call answers with its number, so an outcome tells which lookup it came
// from.
struct EarlyLookupsHang {
    explicit EarlyLookupsHang(std::size_t hanging) : gates(hanging) {}

    std::vector<Gate> gates;
    std::atomic<int> calls{0};

    static NameLookup lookup(const std::shared_ptr<EarlyLookupsHang>& names) {
        return [names](const std::string&) -> brisvane::Result<std::vector<std::string>> {
            const int call = ++names->calls;
            if (static_cast<std::size_t>(call) <= names->gates.size())
                names->gates[call - 1].pass();
            return std::vector<std::string>{"192.0.2." + std::to_string(call)};
        };
    }
};

// Asks for `host` and gives the future of the outcome. With `then_throw`
// the answer throws std::bad_alloc once it has delivered, as one that ran out
// of memory on its way.
std::future<HostLookups::Found> ask(HostLookups& lookups, const std::string& host,
                                    bool then_throw = false) {
    auto promise = std::make_shared<std::promise<HostLookups::Found>>();
    auto answer = promise->get_future();
    lookups.find(host, [promise, then_throw](const HostLookups::Found& found) {
        promise->set_value(found);
        if (then_throw) throw std::bad_alloc();
    });
    return answer;
}

// Waits (ten seconds at most) for what `answers` delivers.
std::optional<HostLookups::Found> outcome(std::future<HostLookups::Found>& answer) {
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

// The addresses that `answer` delivers (ten seconds at most); none when it
// delivers a failure or nothing.
std::optional<std::vector<std::string>> addressesOf(std::future<HostLookups::Found>& answer) {
    auto found = outcome(answer);
    if (!found || !*found) return std::nullopt;
    return found->value();
}

} // namespace

// Attempts that ask for a name while its lookup is under way, within the
// time-out, join it: one call per host, every one of them answered with its
// outcome; once it has returned, the next ask starts a lookup of its own.
TEST(HostLookupsTest, OneLookupPerHostWithinTheTimeOut) {
    auto names = std::make_shared<GatedNames>();
    HostLookups lookups(GatedNames::lookup(names), std::chrono::seconds(5));
    std::vector<std::future<HostLookups::Found>> answers;
    for (const char* host : {"a.test", "a.test", "bb.test", "a.test"})
        answers.push_back(ask(lookups, host));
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

    answers.push_back(ask(lookups, "a.test"));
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
        HostLookups lookups(GatedNames::lookup(names), std::chrono::seconds(5));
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

// A lookup under way for longer than the time-out is taken for stuck: an ask
// made after it starts a fresh lookup and gets its addresses from that at
// once, while the asks made within the time-out stay joined to the stuck
// one and get its outcome only, once it returns.
TEST(HostLookupsTest, AnAskAfterTheTimeOutStartsAFreshLookup) {
    constexpr auto kTimeout = std::chrono::milliseconds(200);
    auto names = std::make_shared<EarlyLookupsHang>(1);
    HostLookups lookups(EarlyLookupsHang::lookup(names), kTimeout);
    brisvane::test_support::OpenOnExit release{names->gates[0]};
    auto first = ask(lookups, "a.test");
    const auto first_asked = std::chrono::steady_clock::now();
    auto joined = ask(lookups, "a.test");
    ASSERT_TRUE(names->gates[0].waitForArrivals(1));

    std::this_thread::sleep_until(first_asked + kTimeout + std::chrono::milliseconds(20));
    auto later = ask(lookups, "a.test");
    auto fresh = outcome(later);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(*fresh);
    EXPECT_EQ(fresh->value(), std::vector<std::string>{"192.0.2.2"});
    // The fresh lookup's outcome does not reach the asks of the stuck one.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(joined.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    names->gates[0].open();
    for (auto* answer : {&first, &joined})
        EXPECT_EQ(addressesOf(*answer), std::vector<std::string>{"192.0.2.1"});
    // Every lookup has handed its outcome on, so none is left running.
    EXPECT_EQ(names->calls, 2);
}

// An ask within one time-out of the newest lookup of its name joins that
// one, never an older, stuck lookup: once the name server answers again, an
// ask joined to the stuck one would go unanswered for the resolver's whole
// hang. Here the fresh lookup hangs too, until the test lets it go, so the
// ask that follows it finds both under way. The time-out is the fetches'
// default: a stall of the machine for less than that between the two asks
// right after each other still leaves the second within it.
TEST(HostLookupsTest, AnAskJoinsTheNewestLookupNeverAnOlderOne) {
    constexpr auto kTimeout = std::chrono::seconds(5);
    auto names = std::make_shared<EarlyLookupsHang>(2);
    HostLookups lookups(EarlyLookupsHang::lookup(names), kTimeout);
    brisvane::test_support::OpenOnExit release_stuck{names->gates[0]};
    brisvane::test_support::OpenOnExit release_fresh{names->gates[1]};
    auto stuck = ask(lookups, "a.test");
    const auto stuck_asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(names->gates[0].waitForArrivals(1));

    std::this_thread::sleep_until(stuck_asked + kTimeout + std::chrono::milliseconds(20));
    auto fresh = ask(lookups, "a.test");
    // Right after: within one time-out of the fresh lookup's start, more
    // than one after the stuck one's.
    auto joined = ask(lookups, "a.test");
    ASSERT_TRUE(names->gates[1].waitForArrivals(1));
    names->gates[1].open();
    for (auto* answer : {&fresh, &joined})
        EXPECT_EQ(addressesOf(*answer), std::vector<std::string>{"192.0.2.2"});
    EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(names->calls, 2);
}

// A flood of asks for a name whose lookups all hang, spread over many
// time-outs, starts no more than the fixed number of lookups; the asks that
// come once that many are under way join the newest, and every ask is
// answered once the lookups return.
TEST(HostLookupsTest, AFloodOnAHungNameStartsAFewLookups) {
    constexpr auto kTimeout = std::chrono::milliseconds(50);
    auto names = std::make_shared<GatedNames>();
    HostLookups lookups(GatedNames::lookup(names), kTimeout);
    brisvane::test_support::OpenOnExit release{names->gate};
    // Each ask at least 10 ms after the last, so a fresh lookup could start
    // every sixth at the latest: ten could start without the cap.
    std::vector<std::future<HostLookups::Found>> answers;
    for (int i = 0; i < 60; ++i) {
        answers.push_back(ask(lookups, "a.test"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    names->gate.open();
    // Once all are answered, every lookup has returned: each had an ask.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto found = outcome(answers[i]);
        ASSERT_TRUE(found) << i;
        EXPECT_TRUE(*found) << i;
    }
    EXPECT_EQ(names->callsOf("a.test"), static_cast<int>(HostLookups::kMaxLookupsPerName));
}

// A lookup whose thread cannot be started is taken out at once: the ask that
// started it and the asks that joined it meanwhile hear the start's error on
// the caller's thread, and the next ask looks the name up again. Left listed
// without a thread, it would take every ask for the name within its time-out
// and count towards the cap for good. An answer that throws (short of memory,
// as the start was) costs no other ask its answer.
TEST(HostLookupsTest, AFailedStartAnswersItsAsksAndTheNextAskLooksAgain) {
    const auto no_memory = [] { throw std::bad_alloc(); };
    const struct {
        const char* what;
        std::function<void()> fail;
        brisvane::Error error;
        bool first_answer_throws = false;
    } cases[] = {
        {"no thread",
         [] {
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         brisvane::Error::ThreadQuotaExceeded},
        {"no memory", no_memory, brisvane::Error::OutOfMemory},
        {"anything else", [] { throw std::runtime_error("no start"); },
         brisvane::Error::Unexpected},
        {"no memory, and the first answer throws", no_memory, brisvane::Error::OutOfMemory, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto names = std::make_shared<GatedNames>();
        names->gate.open(); // every lookup answers at once
        HostLookups* self = nullptr;
        int starts = 0;
        std::optional<std::future<HostLookups::Found>> joined;
        HostLookups lookups(GatedNames::lookup(names), std::chrono::seconds(5),
                            [&](std::function<void()> work) {
                                if (++starts > 1) {
                                    std::thread(std::move(work)).detach();
                                    return;
                                }
                                // An ask that comes while the first start is
                                // under way joins its lookup.
                                joined = ask(*self, "a.test");
                                c.fail();
                            });
        self = &lookups;
        std::future<HostLookups::Found> first;
        ASSERT_NO_THROW(first = ask(lookups, "a.test", c.first_answer_throws));
        ASSERT_TRUE(joined);
        for (auto* answer : {&first, &*joined}) {
            ASSERT_EQ(answer->wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
            const HostLookups::Found found = answer->get();
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error(), c.error);
        }

        auto again = ask(lookups, "a.test");
        EXPECT_EQ(addressesOf(again), std::vector<std::string>{"192.0.2.6"});
        EXPECT_EQ(starts, 2);
        EXPECT_EQ(names->callsOf("a.test"), 1);
    }
}
