// The hotfix fetcher: which requests share a fetch, when each is answered,
// and what reaches the cache file, with attempts, reads and rewrites played
// by the tests.
#include "dispatch/src/hotfix_fetcher.hpp"
#include "dispatch/src/run_loop.hpp"

#include "tests/support/ended_process.hpp"
#include "tests/support/gate.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/stand_in_lookup.hpp"
#include "tests/support/temp_folder.hpp"
#include "tls_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

using namespace brisvane::dispatch;
using brisvane::gameserver::testing::LogCapture;
using brisvane::test_support::Gate;
using brisvane::test_support::OpenOnExit;
using brisvane::test_support::TempFolder;
using namespace std::chrono_literals;

namespace {

const HotfixInfo kFetchedInfo{"https://ab.example/a", "https://ex.example/e",
                              "https://lua.example/l", "https://ifix.example/i"};

using AttemptDone = std::function<void(brisvane::Result<HotfixInfo>)>;
// What a stand-in attempt does when it is started: its number (from 1),
// what it was asked and the attempt's `done`.
using AttemptScript =
    std::function<void(int number, const HotfixFetcher::AttemptOrder& order, AttemptDone done)>;

// Answers attempts later, each from a thread of its own, as attempts that
// wait on a host do. Handed to the ScriptedFetcher it answers, which waits
// for every answer before its fetcher goes.
class LateAnswers {
public:
    ~LateAnswers() { joinAll(); }

    void at(HotfixFetcher::Clock::time_point when, AttemptDone done,
            brisvane::Result<HotfixInfo> outcome) {
        std::lock_guard lock(m_);
        threads_.emplace_back([when, done = std::move(done), outcome = std::move(outcome)] {
            std::this_thread::sleep_until(when);
            done(outcome);
        });
    }

    void joinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_);
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.join();
    }

private:
    std::mutex m_;
    std::vector<std::thread> threads_;
};

// A fetcher whose attempts are played by `script`, over a folder with the
// cache file `cache` (none when empty); `hooks` may play the file's reads
// and rewrites too.
class ScriptedFetcher {
public:
    explicit ScriptedFetcher(AttemptScript script, std::chrono::milliseconds timeout = 50ms,
                             const std::string& cache = {}, HotfixFetcher::Hooks hooks = {},
                             LateAnswers* late = nullptr)
        : script_(std::move(script)), late_(late) {
        if (!cache.empty()) dir_.write("hotfix.json", cache);
        FetchSettings settings;
        settings.timeout = timeout;
        // The first attempt reads the trust store, which the test CA keeps
        // short (the system's takes long under the sanitizers).
        brisvane::dispatch::test::testCertificates();
        hooks.start_attempt = [this](const HotfixFetcher::AttemptOrder& order, AttemptDone done) {
            script_(++starts_, order, std::move(done));
        };
        fetcher_.emplace(settings, dir_.path() / "hotfix.json", std::move(hooks));
    }
    ~ScriptedFetcher() {
        if (late_ != nullptr) late_->joinAll();
        fetcher_.reset();
    }
    ScriptedFetcher(const ScriptedFetcher&) = delete;
    ScriptedFetcher& operator=(const ScriptedFetcher&) = delete;

    // The answer of one request, to be waited for.
    std::future<std::optional<HotfixInfo>> ask(const std::string& version,
                                               const std::string& seed = "seed") {
        auto answer = std::make_shared<std::promise<std::optional<HotfixInfo>>>();
        auto future = answer->get_future();
        fetcher_->find(version, seed,
                       [answer](std::optional<HotfixInfo> found) { answer->set_value(found); });
        return future;
    }

    // The answer of one request, or nothing when none came within ten
    // seconds (far past the fetch's own bound).
    std::optional<std::optional<HotfixInfo>> find(const std::string& version,
                                                  const std::string& seed = "seed") {
        auto future = ask(version, seed);
        if (future.wait_for(10s) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    HotfixFetcher& fetcher() { return *fetcher_; }
    const TempFolder& dir() const { return dir_; }
    int starts() const { return starts_; }

private:
    TempFolder dir_;
    AttemptScript script_;
    LateAnswers* late_;
    std::atomic<int> starts_{0};
    std::optional<HotfixFetcher> fetcher_;
};

// Attempts held until the test answers them, in the order they started.
class HeldAttempts {
public:
    AttemptScript script() {
        return [this](int, const HotfixFetcher::AttemptOrder& order, AttemptDone done) {
            std::lock_guard lock(m_);
            held_.push_back({order, std::move(done)});
            changed_.notify_all();
        };
    }

    // Waits (ten seconds at most) until `count` attempts have started.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, 10s, [&] { return held_.size() >= count; });
    }

    HotfixFetcher::AttemptOrder order(std::size_t index) {
        std::lock_guard lock(m_);
        return held_.at(index).order;
    }

    void answer(std::size_t index, brisvane::Result<HotfixInfo> outcome) {
        AttemptDone done;
        {
            std::lock_guard lock(m_);
            done = std::move(held_.at(index).done);
        }
        done(std::move(outcome));
    }

private:
    struct Held {
        HotfixFetcher::AttemptOrder order;
        AttemptDone done;
    };
    std::mutex m_;
    std::condition_variable changed_;
    std::vector<Held> held_;
};

// A cache file holding one entry, of version "C", with this asset-bundle
// address.
std::string cacheWithC(const std::string& address) {
    return R"({"C": {"asset_bundle_url": ")" + address +
           R"(", "ex_resource_url": "b", "lua_url": "l", "ifix_url": ""}})";
}

// Waits (ten seconds at most) until the cache file in `dir` holds an entry
// for `version`.
bool waitForEntry(const TempFolder& dir, const std::string& version) {
    for (int i = 0; i < 1000; ++i) {
        if (dir.read("hotfix.json").find("\"" + version + "\": {") != std::string::npos)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

HotfixInfo infoFor(const std::string& version) {
    return HotfixInfo{"https://ab.example/" + version, "https://ex.example/e",
                      "https://lua.example/l", ""};
}

// Waits (ten seconds at most) until `count` requests have said they fetch.
bool waitForFetchLines(const LogCapture& log, std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
        std::size_t lines = 0;
        for (const auto& line : log.lines())
            if (line.find("fetching from server") != std::string::npos) ++lines;
        if (lines >= count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Hooks whose rewrites are the real ones, with `at` run at each stage of
// each, given the rewrite's number (from 1): a test changes the file there
// as a hand edit racing the rewrite would, or holds the rewrite as a slow
// disk would.
using StageScript =
    std::function<void(int rewrite, hotfix::RewriteStage stage, const std::filesystem::path& file)>;
HotfixFetcher::Hooks rewritesStopping(StageScript at) {
    HotfixFetcher::Hooks hooks;
    hooks.rewrite = [at = std::move(at), rewrites = std::make_shared<std::atomic<int>>(0)](
                        const std::filesystem::path& file, const hotfix::Landed& landed,
                        const hotfix::RewriteSteps& given) {
        hotfix::RewriteSteps steps = given;
        steps.at = [&at, &file, rewrite = ++*rewrites](hotfix::RewriteStage stage) {
            at(rewrite, stage, file);
        };
        return hotfix::putValues(file, landed, steps);
    };
    return hooks;
}

// Saves `text` over the cache file in place, as a hand edit would.
void editInPlace(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

// A step of the fetcher's own that throws counts as a failed attempt: the
// next one is made, and its addresses answer.
TEST(HotfixFetcherTest, AStepThatThrowsCountsAsAFailedAttempt) {
    // Attempts that take no time; a long time-out keeps the trust store's
    // first read, slow on a loaded machine, from eating the bound.
    ScriptedFetcher f(
        [](int number, const auto&, auto done) {
            if (number < 3) throw std::runtime_error("no attempt today");
            done(kFetchedInfo);
        },
        5s);
    auto answer = f.find("OSPRODWin3.2.0");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->asset_bundle_url, kFetchedInfo.asset_bundle_url);
    EXPECT_EQ(f.starts(), 3);
}

// An attempt whose outcome never comes still lets its fetch land, without
// addresses, once the fetch's bound has passed; it says so.
TEST(HotfixFetcherTest, AFetchWhoseAttemptIsLostStillLands) {
    LogCapture log;
    ScriptedFetcher f([](int, const auto&, auto) {});
    auto answer = f.find("OSPRODWin3.2.0");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_EQ(f.starts(), 1);
    EXPECT_EQ(log.count("warning: [Dispatch] the fetch of OSPRODWin3.2.0 did not end in time; "
                        "answered without addresses\n"),
              1u);
    // The fetch is over: the next request starts one of its own.
    EXPECT_TRUE(f.find("OSPRODWin3.2.0"));
    EXPECT_EQ(f.starts(), 2);
}

// Attempts that keep their deadlines never bring the fetch's bound into
// play: however the attempts fail, no warning is logged.
TEST(HotfixFetcherTest, AttemptsThatKeepTheirDeadlinesRaiseNoWarning) {
    LogCapture log;
    LateAnswers late;
    ScriptedFetcher f(
        [&late](int, const HotfixFetcher::AttemptOrder& order, AttemptDone done) {
            late.at(order.deadline, std::move(done),
                    std::unexpected(brisvane::Error::ConnectionTimedOut));
        },
        100ms, {}, {}, &late);
    auto answer = f.find("OSPRODWin3.2.0");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_EQ(f.starts(), 3);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"info: Found new hotfix version: "
                                                     "OSPRODWin3.2.0, fetching from server...\n"}));
}

// One waiter that fails (its answer could not be sent) leaves the others of
// the same fetch theirs.
TEST(HotfixFetcherTest, AWaiterThatThrowsLeavesTheOthersTheirAnswer) {
    LogCapture log;
    HeldAttempts held;
    // Long attempts: the fetch's own bound never comes first.
    ScriptedFetcher f(held.script(), 5s);
    std::atomic<bool> first_called{false};
    f.fetcher().find("OSPRODWin3.2.0", "", [&](std::optional<HotfixInfo>) {
        first_called = true;
        throw std::runtime_error("the connection is gone");
    });
    auto answer = f.ask("OSPRODWin3.2.0", "");
    // Both requests have joined the one fetch once both lines are out.
    ASSERT_TRUE(waitForFetchLines(log, 2));
    ASSERT_TRUE(held.waitFor(1));
    held.answer(0, kFetchedInfo);
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    auto found = answer.get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->lua_url, kFetchedInfo.lua_url);
    EXPECT_TRUE(first_called);
    EXPECT_EQ(f.starts(), 1);
    EXPECT_EQ(log.count("warning: [Dispatch] the gateway answer for OSPRODWin3.2.0 was lost: the "
                        "connection is gone\n"),
              1u);
}

// Requests share a fetch only when they would send the same request: a
// second seed for the same version fetches on its own, and is answered by
// its own fetch while the first one still waits.
TEST(HotfixFetcherTest, RequestsShareAFetchOnlyForTheSameSeed) {
    LogCapture log;
    HeldAttempts held;
    ScriptedFetcher f(held.script(), 5s);
    auto bad = f.ask("OSPRODWin3.2.0", "bad");
    ASSERT_TRUE(held.waitFor(1));
    auto good = f.ask("OSPRODWin3.2.0", "good");
    auto bad_again = f.ask("OSPRODWin3.2.0", "bad");
    ASSERT_TRUE(held.waitFor(2));
    ASSERT_TRUE(waitForFetchLines(log, 3));
    EXPECT_EQ(held.order(0).dispatch_seed, "bad");
    EXPECT_EQ(held.order(1).dispatch_seed, "good");
    EXPECT_EQ(held.order(1).version, "OSPRODWin3.2.0");

    held.answer(1, kFetchedInfo);
    ASSERT_EQ(good.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(good.get(), kFetchedInfo);
    EXPECT_EQ(bad.wait_for(0s), std::future_status::timeout);

    const HotfixInfo other = infoFor("bad");
    held.answer(0, other);
    ASSERT_EQ(bad.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(bad_again.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(bad.get(), other);
    EXPECT_EQ(bad_again.get(), other);
    EXPECT_EQ(f.starts(), 2);
}

// A rewrite of the cache file that takes long holds up no answer: the fetch
// that landed is answered before its entry is written, a cached version and
// the landed one are answered meanwhile without a fetch, and every entry that
// lands while the rewrite runs goes into the file with the next one.
TEST(HotfixFetcherTest, ARewriteThatBlocksHoldsUpNoAnswer) {
    Gate gate;
    std::mutex m;
    std::vector<std::size_t> batches;
    HotfixFetcher::Hooks hooks;
    hooks.rewrite = [&](const std::filesystem::path& file, const hotfix::Landed& landed,
                        const hotfix::RewriteSteps& steps) {
        {
            std::lock_guard lock(m);
            batches.push_back(landed.size());
        }
        gate.pass();
        return hotfix::putValues(file, landed, steps);
    };
    ScriptedFetcher f([](int, const HotfixFetcher::AttemptOrder& order,
                         AttemptDone done) { done(infoFor(order.version)); },
                      5s,
                      R"({"C": {"asset_bundle_url": "c", "ex_resource_url": "b", "lua_url": "l",
                          "ifix_url": ""}})",
                      std::move(hooks));
    OpenOnExit open_gate{gate};

    auto first = f.find("V0");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, infoFor("V0"));
    ASSERT_TRUE(gate.waitForArrivals(1));
    auto cached = f.find("C");
    ASSERT_TRUE(cached);
    ASSERT_TRUE(*cached);
    EXPECT_EQ((*cached)->asset_bundle_url, "c");
    auto landed = f.find("V0");
    ASSERT_TRUE(landed);
    EXPECT_EQ(*landed, infoFor("V0"));
    EXPECT_EQ(f.starts(), 1);

    constexpr int kVersions = 20;
    for (int i = 1; i < kVersions; ++i) {
        auto answer = f.find("V" + std::to_string(i));
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(*answer, infoFor("V" + std::to_string(i))) << i;
    }
    gate.open();
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text = f.dir().read("hotfix.json");
        if (text.find("\"V" + std::to_string(kVersions - 1) + "\": {") != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
    }
    for (int i = 0; i < kVersions; ++i)
        EXPECT_NE(text.find("\"V" + std::to_string(i) + "\": {"), std::string::npos) << i;
    EXPECT_NE(text.find("\"C\": {"), std::string::npos);
    std::lock_guard lock(m);
    EXPECT_EQ(batches, (std::vector<std::size_t>{1, kVersions - 1}));
}

// The cache file is read when it has changed, not for every request: a hand
// edit and a removal are seen by the next request, and requests in between
// read nothing.
TEST(HotfixFetcherTest, TheFileIsReadAgainOnlyWhenItChanged) {
    std::atomic<int> reads{0};
    HotfixFetcher::Hooks hooks;
    hooks.read = [&reads](const std::filesystem::path& file) {
        ++reads;
        return hotfix::readSnapshot(file);
    };
    ScriptedFetcher f([](int, const auto&, AttemptDone done) { done(kFetchedInfo); }, 5s,
                      cacheWithC("first"), std::move(hooks));
    for (int i = 0; i < 5; ++i) {
        auto cached = f.find("C");
        ASSERT_TRUE(cached && *cached) << i;
        EXPECT_EQ((*cached)->asset_bundle_url, "first") << i;
    }
    EXPECT_EQ(reads, 1);

    f.dir().write("hotfix.json", cacheWithC("edited by hand"));
    auto edited = f.find("C");
    ASSERT_TRUE(edited && *edited);
    EXPECT_EQ((*edited)->asset_bundle_url, "edited by hand");
    EXPECT_EQ(reads, 2);

    // An edit that keeps the size, in place: only the file's times tell it
    // (set apart here, as two edits a clock tick apart would be).
    const auto path = f.dir().path() / "hotfix.json";
    const auto modified = std::filesystem::last_write_time(path);
    {
        std::fstream in_place(path, std::ios::in | std::ios::out | std::ios::binary);
        in_place.seekp(static_cast<std::streamoff>(cacheWithC("edited by hand").find("edited")));
        in_place << "EDITED";
    }
    std::filesystem::last_write_time(path, modified + 1s);
    ASSERT_EQ(f.dir().read("hotfix.json"), cacheWithC("EDITED by hand"));
    auto same_size = f.find("C");
    ASSERT_TRUE(same_size && *same_size);
    EXPECT_EQ((*same_size)->asset_bundle_url, "EDITED by hand");
    EXPECT_EQ(reads, 3);

    std::filesystem::remove(path);
    auto fetched = f.find("C");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, kFetchedInfo);
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(f.starts(), 1);
}

// Each request's bound counts from its own arrival, whatever it waited
// behind: behind a slow read of the cache file, the fetch's attempts are
// timed to end within the bound of the request's arrival; behind a read that
// never ends, the request is answered at its bound all the same.
TEST(HotfixFetcherTest, TheBoundCountsFromEachRequestsArrival) {
    {
        HotfixFetcher::Hooks hooks;
        hooks.read = [](const std::filesystem::path& file) {
            std::this_thread::sleep_for(600ms);
            return hotfix::readSnapshot(file);
        };
        std::mutex m;
        std::vector<HotfixFetcher::Clock::time_point> deadlines;
        LogCapture log;
        LateAnswers late;
        ScriptedFetcher f(
            [&](int, const HotfixFetcher::AttemptOrder& order, AttemptDone done) {
                {
                    std::lock_guard lock(m);
                    deadlines.push_back(order.deadline);
                }
                late.at(order.deadline, std::move(done),
                        std::unexpected(brisvane::Error::ConnectionTimedOut));
            },
            200ms, "{}", std::move(hooks), &late);
        auto answer = f.ask("OSPRODWin3.2.0");
        const auto asked = HotfixFetcher::Clock::now();
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(answer.get());
        std::lock_guard lock(m);
        ASSERT_FALSE(deadlines.empty());
        for (auto deadline : deadlines)
            EXPECT_LE(deadline, asked + f.fetcher().fetchBound() - HotfixFetcher::kLandingMargin);
        EXPECT_EQ(log.count("warning: [Dispatch] the fetch of OSPRODWin3.2.0 did not end in time; "
                            "answered without addresses\n"),
                  0u);
    }
    {
        Gate gate;
        HotfixFetcher::Hooks hooks;
        hooks.read = [&](const std::filesystem::path& file) {
            gate.pass();
            return hotfix::readSnapshot(file);
        };
        LogCapture log;
        ScriptedFetcher f([](int, const auto&, AttemptDone done) { done(kFetchedInfo); }, 50ms,
                          "{}", std::move(hooks));
        OpenOnExit open_gate{gate};
        auto answer = f.find("OSPRODWin3.2.0");
        gate.open();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
        EXPECT_EQ(f.starts(), 0);
        EXPECT_EQ(log.count("warning: [Dispatch] hotfix.json was not read in time; "
                            "OSPRODWin3.2.0 answered without addresses\n"),
                  1u);
    }
}

// A request stays in the bound of its own arrival behind a read of the cache
// file whose outcome is lost (the read threw): each request waiting for it is
// answered without addresses at its own deadline, neither before it nor at a
// later request's, and the next request reads the file again and is answered
// from it.
TEST(HotfixFetcherTest, ALostReadHoldsEachRequestOnlyToItsOwnBound) {
    std::atomic<int> reads{0};
    HotfixFetcher::Hooks hooks;
    hooks.read = [&reads](const std::filesystem::path& file) {
        if (reads++ == 0) throw std::runtime_error("the disk is gone");
        return hotfix::readSnapshot(file);
    };
    LogCapture log;
    // Attempts of a second give a bound of 3.7 s: the three requests, 1.2 s
    // apart, all wait for the lost read (the first one's deadline, which
    // ends it, is still far), and an answer at the next request's deadline
    // instead of its own is late by far more than a loaded machine's timers.
    constexpr auto kApart = 1200ms;
    constexpr std::size_t kRequests = 3;
    std::array<HotfixFetcher::Clock::time_point, kRequests> asked;
    std::array<std::promise<HotfixFetcher::Clock::time_point>, kRequests> answered;
    ScriptedFetcher f([](int, const auto&, AttemptDone done) { done(kFetchedInfo); }, 1s,
                      cacheWithC("cached"), std::move(hooks));
    for (std::size_t i = 0; i < kRequests; ++i) {
        if (i > 0) std::this_thread::sleep_for(kApart);
        asked[i] = HotfixFetcher::Clock::now();
        f.fetcher().find("C", "", [&answered, i](std::optional<HotfixInfo> found) {
            answered[i].set_value(found ? HotfixFetcher::Clock::time_point{}
                                        : HotfixFetcher::Clock::now());
        });
    }
    std::array<HotfixFetcher::Clock::time_point, kRequests> at;
    for (std::size_t i = 0; i < kRequests; ++i) {
        auto answer = answered[i].get_future();
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << i;
        at[i] = answer.get();
        EXPECT_GE(at[i], asked[i] + f.fetcher().fetchBound()) << i;
    }
    // The middle one, in milliseconds past its own deadline.
    const auto past = std::chrono::duration_cast<std::chrono::milliseconds>(
        at[1] - asked[1] - f.fetcher().fetchBound());
    EXPECT_LT(past.count(), (kApart / 2).count());

    auto after = f.find("C");
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->asset_bundle_url, "cached");
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(log.count("warning: [Dispatch] hotfix.json was not read in time; C answered "
                        "without addresses\n"),
              kRequests);
    EXPECT_EQ(f.starts(), 0);
}

// Once a fetched entry is in the file, the file is what counts: a hand edit
// of that entry is answered, not what was fetched, whether it comes after the
// rewrite that put the entry there or right after that rewrite's rename,
// before the rewrite has taken the new file's status again.
TEST(HotfixFetcherTest, AHandEditOfAFetchedEntryIsWhatIsAnswered) {
    for (const bool racing : {false, true}) {
        SCOPED_TRACE(racing ? "edited right after the rewrite's rename"
                            : "edited after the rewrite");
        std::promise<void> edited;
        HotfixFetcher::Hooks hooks;
        if (racing) {
            hooks = rewritesStopping(
                [&edited](int, hotfix::RewriteStage stage, const std::filesystem::path& file) {
                    if (stage != hotfix::RewriteStage::Renamed) return;
                    editInPlace(file, cacheWithC("by hand"));
                    edited.set_value();
                });
        }
        ScriptedFetcher f([](int, const auto&, AttemptDone done) { done(kFetchedInfo); }, 5s, "{}",
                          std::move(hooks));
        auto fetched = f.find("C");
        ASSERT_TRUE(fetched);
        EXPECT_EQ(*fetched, kFetchedInfo);
        if (racing) {
            ASSERT_EQ(edited.get_future().wait_for(10s), std::future_status::ready);
        } else {
            ASSERT_TRUE(waitForEntry(f.dir(), "C"));
            f.dir().write("hotfix.json", cacheWithC("by hand"));
        }
        auto edit = f.find("C");
        ASSERT_TRUE(edit && *edit);
        EXPECT_EQ((*edit)->asset_bundle_url, "by hand");
        EXPECT_EQ(f.starts(), 1);
    }
}

// A hand edit saved while a rewrite runs, between its read of the file and
// its rename (in place, or as editors save: a new file renamed over the
// cache), is kept: the rewrite leaves the file as it now is and says so, and
// the entry it carried is written into the edited file by the next rewrite,
// answered from memory meanwhile.
TEST(HotfixFetcherTest, AHandEditSavedDuringARewriteIsKept) {
    for (const bool renamed_over : {false, true}) {
        SCOPED_TRACE(renamed_over ? "saved by renaming a new file over the cache"
                                  : "saved in place");
        LogCapture log;
        std::atomic<int> rewrites{0};
        auto hooks = rewritesStopping(
            [&](int rewrite, hotfix::RewriteStage stage, const std::filesystem::path& file) {
                rewrites = rewrite;
                if (rewrite != 1 || stage != hotfix::RewriteStage::TextSynced) return;
                if (renamed_over) {
                    auto saved = file;
                    saved += ".new";
                    std::ofstream(saved, std::ios::binary) << cacheWithC("by hand");
                    std::filesystem::rename(saved, file);
                } else {
                    editInPlace(file, cacheWithC("by hand"));
                }
            });
        ScriptedFetcher f([](int, const auto&, AttemptDone done) { done(kFetchedInfo); }, 5s, "{}",
                          std::move(hooks));
        auto fetched = f.find("V");
        ASSERT_TRUE(fetched);
        EXPECT_EQ(*fetched, kFetchedInfo);
        ASSERT_TRUE(waitForEntry(f.dir(), "V"));
        const auto text = f.dir().read("hotfix.json");
        EXPECT_NE(text.find("\"C\": {"), std::string::npos) << text;
        EXPECT_EQ(rewrites, 2);
        auto landed = f.find("V");
        ASSERT_TRUE(landed);
        EXPECT_EQ(*landed, kFetchedInfo);
        auto edit = f.find("C");
        ASSERT_TRUE(edit && *edit);
        EXPECT_EQ((*edit)->asset_bundle_url, "by hand");
        EXPECT_EQ(f.starts(), 1);
        EXPECT_EQ(log.count("warning: [Dispatch] hotfix.json changed while it was rewritten; left "
                            "as it now is\n"),
                  1u);
        for (const auto& entry : std::filesystem::directory_iterator(f.dir().path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path();
    }
}

// A cached version is answered while a rewrite is held in its file's sync or
// in its folder's sync, as on a slow disk, right after another rewrite: the
// owner knows each new file from its rename on, and its stamp matches the
// file from then on.
TEST(HotfixFetcherTest, ACachedAnswerWaitsForNoRewriteOnASlowDisk) {
    for (const bool folder_sync : {false, true}) {
        SCOPED_TRACE(folder_sync ? "held in its folder's sync" : "held in its file's sync");
        Gate first;
        Gate second;
        auto hooks = rewritesStopping([&](int rewrite, hotfix::RewriteStage stage,
                                          const std::filesystem::path&) {
            if (rewrite == 1 && stage == hotfix::RewriteStage::TextSynced) {
                first.pass();
                // Well past a tick of the file system's clock, so that the
                // rename sets a change time of its own.
                std::this_thread::sleep_for(20ms);
            } else if (rewrite == 2 && stage == (folder_sync ? hotfix::RewriteStage::FolderSync
                                                             : hotfix::RewriteStage::TextSynced)) {
                second.pass();
            }
        });
        ScriptedFetcher f([](int, const HotfixFetcher::AttemptOrder& order,
                             AttemptDone done) { done(infoFor(order.version)); },
                          5s, cacheWithC("cached"), std::move(hooks));
        OpenOnExit open_first{first};
        OpenOnExit open_second{second};
        ASSERT_TRUE(f.find("V1"));
        ASSERT_TRUE(first.waitForArrivals(1));
        // Lands while the first rewrite runs, so the second writes it.
        ASSERT_TRUE(f.find("V2"));
        first.open();
        ASSERT_TRUE(second.waitForArrivals(1));
        auto cached = f.ask("C");
        ASSERT_EQ(cached.wait_for(10s), std::future_status::ready);
        auto found = cached.get();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->asset_bundle_url, "cached");
        second.open();
        EXPECT_TRUE(waitForEntry(f.dir(), "V2"));
    }
}

// A rewrite that throws is a failed rewrite: it says so, what it carried is
// given up, and the next landing is written.
TEST(HotfixFetcherTest, ARewriteThatThrowsLeavesTheNextOneToBeWritten) {
    LogCapture log;
    std::atomic<int> rewrites{0};
    HotfixFetcher::Hooks hooks;
    hooks.rewrite = [&](const std::filesystem::path& file, const hotfix::Landed& landed,
                        const hotfix::RewriteSteps& steps) {
        if (++rewrites == 1) throw std::runtime_error("disk on fire");
        return hotfix::putValues(file, landed, steps);
    };
    ScriptedFetcher f([](int, const HotfixFetcher::AttemptOrder& order,
                         AttemptDone done) { done(infoFor(order.version)); },
                      5s, "{}", std::move(hooks));
    ASSERT_TRUE(f.find("V1"));
    ASSERT_TRUE(log.waitFor("warning: [Dispatch] hotfix.json not rewritten: disk on fire\n"));
    ASSERT_TRUE(f.find("V2"));
    EXPECT_TRUE(waitForEntry(f.dir(), "V2"));
}

// A rewrite that fails leaves the file to whoever changed it last: a request
// that waited for the file while the rewrite ran is answered from the file as
// it now is, a hand edit made during the rewrite included, not from the file
// as it was before.
TEST(HotfixFetcherTest, AfterAFailedRewriteAWaitingRequestIsAnsweredFromTheFile) {
    std::atomic<HotfixFetcher*> fetcher{nullptr};
    std::promise<std::optional<HotfixInfo>> waited;
    HotfixFetcher::Hooks hooks;
    hooks.rewrite = [&](const std::filesystem::path& file, const hotfix::Landed&,
                        const hotfix::RewriteSteps&) -> hotfix::Rewrite {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << cacheWithC("by hand");
        // Posted to the owner before the rewrite's outcome is, so it comes
        // while the rewrite is under way and waits for the file.
        fetcher.load()->find("C", "", [&waited](std::optional<HotfixInfo> found) {
            waited.set_value(std::move(found));
        });
        return {};
    };
    ScriptedFetcher f([](int, const auto&, AttemptDone done) { done(kFetchedInfo); }, 5s,
                      cacheWithC("before"), std::move(hooks));
    fetcher = &f.fetcher();
    auto fetched = f.find("V");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, kFetchedInfo);
    auto answer = waited.get_future();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    auto found = answer.get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->asset_bundle_url, "by hand");
    EXPECT_EQ(f.starts(), 1);
}

// A request that comes while the file is being read, after a change that
// read began too early to see, is answered from the file as it changed: the
// file is read once more for it.
TEST(HotfixFetcherTest, ARequestJoiningAReadIsAnsweredFromTheFileAsAtItsArrival) {
    std::atomic<HotfixFetcher*> fetcher{nullptr};
    std::promise<std::optional<HotfixInfo>> joined;
    std::atomic<int> reads{0};
    HotfixFetcher::Hooks hooks;
    hooks.read = [&](const std::filesystem::path& file) {
        auto read = hotfix::readSnapshot(file);
        if (++reads == 1) {
            editInPlace(file, cacheWithC("changed after the read"));
            // Posted to the owner before this read's outcome is, so it
            // comes while the read is under way and joins it.
            fetcher.load()->find("C", "", [&joined](std::optional<HotfixInfo> found) {
                joined.set_value(std::move(found));
            });
        }
        return read;
    };
    ScriptedFetcher f([](int, const auto&, AttemptDone done) { done(kFetchedInfo); }, 5s,
                      cacheWithC("as read"), std::move(hooks));
    fetcher = &f.fetcher();
    // Answered from either text: it came before the change.
    auto first = f.find("C");
    ASSERT_TRUE(first && *first);
    auto answer = joined.get_future();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    auto found = answer.get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->asset_bundle_url, "changed after the read");
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(f.starts(), 0);
}

// A request shares a fetch only until the fetch's first attempt has an
// outcome: one that comes for the same version and seed after that fetches
// on its own, with every attempt it would have made alone, and is answered
// by its own fetch; requests that joined in time share the first fetch's
// outcome, and another seed fetches on its own throughout. A later outcome of
// the older fetch leaves the newer one open: a request that comes then joins
// it, and no third fetch starts.
TEST(HotfixFetcherTest, ARequestAfterAFailedFirstAttemptFetchesOnItsOwn) {
    LogCapture log;
    HeldAttempts held;
    ScriptedFetcher f(held.script(), 5s);
    auto first = f.ask("OSPRODWin3.2.0");
    ASSERT_TRUE(held.waitFor(1));
    auto joined = f.ask("OSPRODWin3.2.0");
    ASSERT_TRUE(waitForFetchLines(log, 2));
    held.answer(0, std::unexpected(brisvane::Error::ConnectionTimedOut));
    // The shared fetch's second attempt.
    ASSERT_TRUE(held.waitFor(2));

    auto late = f.ask("OSPRODWin3.2.0");
    ASSERT_TRUE(held.waitFor(3));
    auto other_seed = f.ask("OSPRODWin3.2.0", "other");
    ASSERT_TRUE(held.waitFor(4));
    for (std::size_t i : {std::size_t{2}, std::size_t{3}})
        EXPECT_EQ(held.order(i).version, "OSPRODWin3.2.0") << i;
    EXPECT_EQ(held.order(2).dispatch_seed, "seed");
    EXPECT_EQ(held.order(3).dispatch_seed, "other");

    // The shared fetch's second attempt fails too, and its third starts.
    held.answer(1, std::unexpected(brisvane::Error::ConnectionTimedOut));
    ASSERT_TRUE(held.waitFor(5));
    auto joins_late = f.ask("OSPRODWin3.2.0");
    ASSERT_TRUE(waitForFetchLines(log, 5));

    held.answer(2, infoFor("late"));
    held.answer(3, infoFor("other"));
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(late.get(), infoFor("late"));
    ASSERT_EQ(joins_late.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(joins_late.get(), infoFor("late"));
    ASSERT_EQ(other_seed.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other_seed.get(), infoFor("other"));
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);

    held.answer(4, infoFor("shared"));
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(joined.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(first.get(), infoFor("shared"));
    EXPECT_EQ(joined.get(), infoFor("shared"));
    EXPECT_EQ(f.starts(), 5);
}

// The trust store is read until it has been read well: one that could not
// be read at the first fetch is read again by a later fetch, which then
// succeeds, and a fetch of another version after that reads it no more.
TEST(HotfixFetcherTest, TheTrustStoreIsReadAgainOnlyUntilItIsReadWell) {
    std::atomic<bool> readable{false};
    std::atomic<int> loads{0};
    HotfixFetcher::Hooks hooks;
    hooks.load_tls = [&]() -> brisvane::Result<std::shared_ptr<const TlsClient>> {
        ++loads;
        if (!readable) return std::unexpected(brisvane::Error::TlsHandshakeFailed);
        return TlsClient::load();
    };
    ScriptedFetcher f(
        [](int, const HotfixFetcher::AttemptOrder& order, AttemptDone done) {
            if (!order.tls) return done(std::unexpected(brisvane::Error::TlsHandshakeFailed));
            done(kFetchedInfo);
        },
        5s, {}, std::move(hooks));
    auto without = f.find("OSPRODWin3.2.0");
    ASSERT_TRUE(without);
    EXPECT_FALSE(*without);
    readable = true;
    const int failed_loads = loads;
    auto with = f.find("OSPRODWin3.2.1");
    ASSERT_TRUE(with);
    EXPECT_EQ(*with, kFetchedInfo);
    EXPECT_EQ(loads, failed_loads + 1);
    auto again = f.find("OSPRODWin3.2.2");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, kFetchedInfo);
    EXPECT_EQ(loads, failed_loads + 1);
}

// A rewrite of the cache killed between making its temporary file and
// renaming it leaves that file behind, up to the cache's size; the fetcher
// removes such leftovers when it starts: they are gone when its first
// rewrite begins, and from a fetcher that never rewrites too (by its first
// read, which the disk thread runs after the removal). A temporary of a
// process still running may be a rewrite under way and stays, as does every
// name that is no temporary of the cache.
TEST(HotfixFetcherTest, LeftoversOfKilledRewritesGoBeforeTheFirstRewrite) {
    const pid_t dead = brisvane::test_support::endedProcessId();
    ASSERT_GT(dead, 0);
    const pid_t running = ::getppid();
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {"hotfix.json.tmp-" + std::to_string(dead) + "-0", false},
        {"hotfix.json.tmp-" + std::to_string(dead) + "-12", false},
        {"hotfix.json.tmp-" + std::to_string(running) + "-0", true},
        {"dispatch_hosts.json.tmp-" + std::to_string(dead) + "-0", true},
        {"hotfix.json.bak", true},
    };
    brisvane::dispatch::test::testCertificates();
    for (const bool rewrites : {true, false}) {
        SCOPED_TRACE(rewrites ? "seen as the first rewrite starts"
                              : "seen as the first read starts");
        TempFolder dir;
        dir.write("hotfix.json", cacheWithC("cached"));
        for (const auto& c : cases)
            dir.write(c.name, "{\"half\": ");
        // Which names are there, in the order of `cases`.
        auto present = [&] {
            std::vector<bool> there;
            for (const auto& c : cases)
                there.push_back(std::filesystem::exists(dir.path() / c.name));
            return there;
        };
        std::optional<std::vector<bool>> at_first_read;
        std::optional<std::vector<bool>> at_first_rewrite;
        HotfixFetcher::Hooks hooks;
        hooks.start_attempt = [](const HotfixFetcher::AttemptOrder&, AttemptDone done) {
            done(kFetchedInfo);
        };
        hooks.read = [&](const std::filesystem::path& file) {
            if (!at_first_read) at_first_read = present();
            return hotfix::readSnapshot(file);
        };
        hooks.rewrite = [&](const std::filesystem::path& file, const hotfix::Landed& landed,
                            const hotfix::RewriteSteps& steps) {
            if (!at_first_rewrite) at_first_rewrite = present();
            return hotfix::putValues(file, landed, steps);
        };
        {
            std::promise<void> answered;
            HotfixFetcher fetcher(FetchSettings{}, dir.path() / "hotfix.json", std::move(hooks));
            fetcher.find(rewrites ? "OSPRODWin3.2.0" : "C", "",
                         [&answered](std::optional<HotfixInfo>) { answered.set_value(); });
            ASSERT_EQ(answered.get_future().wait_for(10s), std::future_status::ready);
            if (rewrites) {
                ASSERT_TRUE(waitForEntry(dir, "OSPRODWin3.2.0"));
            }
        }
        // The fetcher's threads are gone: what its hooks saw can be read.
        const auto& seen = rewrites ? at_first_rewrite : at_first_read;
        ASSERT_TRUE(seen);
        if (!rewrites) {
            EXPECT_FALSE(at_first_rewrite);
        }
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ((*seen)[i], cases[i].kept) << cases[i].name;
    }
}

// The pause between attempts: a fetch that fails twice and then succeeds
// starts each attempt at least the pause after the one before ended.
TEST(HotfixFetcherTest, AttemptsArePausedApart) {
    std::mutex m;
    std::vector<std::pair<HotfixFetcher::Clock::time_point, HotfixFetcher::Clock::time_point>> runs;
    ScriptedFetcher f(
        [&](int number, const auto&, AttemptDone done) {
            const auto started = HotfixFetcher::Clock::now();
            std::this_thread::sleep_for(20ms);
            {
                std::lock_guard lock(m);
                runs.emplace_back(started, HotfixFetcher::Clock::now());
            }
            if (number < 3) return done(std::unexpected(brisvane::Error::ConnectionResetByPeer));
            done(kFetchedInfo);
        },
        1s);
    auto answer = f.find("OSPRODWin3.2.0");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, kFetchedInfo);
    std::lock_guard lock(m);
    ASSERT_EQ(runs.size(), 3u);
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i].first - runs[i - 1].second, 100ms) << i;
}

// A third attempt that succeeds late, after two that each took their whole
// deadline and a little past its own, still answers with its addresses: the
// request's bound is what counts.
TEST(HotfixFetcherTest, ALateThirdAttemptStillAnswers) {
    LogCapture log;
    LateAnswers late;
    ScriptedFetcher f(
        [&late](int number, const HotfixFetcher::AttemptOrder& order, AttemptDone done) {
            if (number < 3)
                return late.at(order.deadline, std::move(done),
                               std::unexpected(brisvane::Error::ConnectionTimedOut));
            // Past its own deadline, within the request's bound.
            late.at(order.deadline + 100ms, std::move(done), kFetchedInfo);
        },
        300ms, {}, {}, &late);
    auto answer = f.find("OSPRODWin3.2.0");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, kFetchedInfo);
    EXPECT_EQ(f.starts(), 3);
    EXPECT_EQ(log.count("warning: [Dispatch] the fetch of OSPRODWin3.2.0 did not end in time; "
                        "answered without addresses\n"),
              0u);
}

// The attempts for one host share its lookup under way: with a lookup that
// hangs, a flood of requests' attempts starts one lookup for each round of
// attempts (a lookup older than one time-out is taken for stuck), and each
// request still ends at its deadlines.
TEST(HotfixFetcherTest, AttemptsForOneHostShareItsLookup) {
    brisvane::dispatch::test::testCertificates();
    brisvane::test_support::StandInLookup names("localhost", "127.0.0.1");
    TempFolder dir;
    {
        FetchSettings settings;
        settings.timeout = 300ms;
        settings.lookup = names.lookup();
        settings.hosts = {"hangs.test:1", "hangs.test:1", "hangs.test:1", "hangs.test:1"};
        HotfixFetcher fetcher(settings, dir.path() / "hotfix.json");
        constexpr int kRequests = 8;
        std::vector<std::future<std::optional<HotfixInfo>>> answers;
        for (int i = 0; i < kRequests; ++i) {
            auto answer = std::make_shared<std::promise<std::optional<HotfixInfo>>>();
            answers.push_back(answer->get_future());
            fetcher.find((i % 2 ? "OSPROD" : "CNBETA") + std::to_string(i), "",
                         [answer](std::optional<HotfixInfo> found) { answer->set_value(found); });
        }
        for (auto& answer : answers) {
            ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
            EXPECT_FALSE(answer.get());
        }
        EXPECT_GE(names.hanging(), 1);
        EXPECT_LE(names.hanging(), HotfixFetcher::kAttempts);
    }
    names.finish();
}

// A step that throws on a pool's thread is named in a warning, and the
// thread goes on with the next step.
TEST(HotfixFetcherTest, ThreadsReportWhatAStepThrew) {
    LogCapture log;
    boost::asio::io_context ioc;
    boost::asio::post(ioc, [] { throw std::runtime_error("boom\nforged line"); });
    boost::asio::post(ioc, [] { throw 7; });
    bool ran = false;
    boost::asio::post(ioc, [&] { ran = true; });
    runReportingThrows(ioc, "test");
    EXPECT_TRUE(ran);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "warning: [Dispatch] test thread dropped a step that threw std::runtime_error: "
                  "boom\\x0aforged line\n",
                  "warning: [Dispatch] test thread dropped a step that threw int\n"}));
}

// A cached answer never waits for fetch work: with every fetch thread held
// by an attempt that does not return, the cache still answers.
TEST(HotfixFetcherTest, CachedAnswersDoNotWaitForFetchWork) {
    Gate gate;
    ScriptedFetcher f(
        [&](int, const auto&, auto done) {
            gate.pass();
            done(std::unexpected(brisvane::Error::ConnectionTimedOut));
        },
        5s, R"({"V": {"asset_bundle_url": "a", "ex_resource_url": "b", "lua_url": "c",
                "ifix_url": ""}})");
    OpenOnExit open_gate{gate};
    for (std::size_t i = 0; i < HotfixFetcher::kFetchThreads; ++i)
        f.fetcher().find("OSPROD" + std::to_string(i), "", [](std::optional<HotfixInfo>) {});
    ASSERT_TRUE(gate.waitForArrivals(static_cast<int>(HotfixFetcher::kFetchThreads)));
    auto cached = f.find("V");
    ASSERT_TRUE(cached);
    ASSERT_TRUE(*cached);
    EXPECT_EQ((*cached)->asset_bundle_url, "a");
}
