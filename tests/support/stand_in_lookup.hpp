#pragma once

#include "dispatch/src/fetch.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brisvane::test_support {

// A stand-in for the system's name lookup in the hotfix fetch: the name it
// is given resolves at once to its address; any other name hangs, as a
// dead name server would, until release() (or twenty seconds), and is then
// unknown. Once recover() has been called, the name server answers again:
// every lookup made from then on resolves to the address, while those
// already hanging keep hanging, as a dropped query does. A lookup runs on a thread of its own that
// may outlive the service that started it, so the state lives in a shared block that every copy of
// lookup() holds.
class StandInLookup {
public:
    StandInLookup(std::string name, std::string address) : state_(std::make_shared<State>()) {
        state_->name = std::move(name);
        state_->address = std::move(address);
    }
    // Lets every lookup go and waits until none is left.
    ~StandInLookup() { finish(); }
    StandInLookup(const StandInLookup&) = delete;
    StandInLookup& operator=(const StandInLookup&) = delete;

    dispatch::NameLookup lookup() const {
        return [state = state_](const std::string& host) -> Result<std::vector<std::string>> {
            std::unique_lock lock(state->m);
            if (host == state->name || state->recovered)
                return std::vector<std::string>{state->address};
            ++state->hanging;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return state->released; });
            --state->hanging;
            state->changed.notify_all();
            return fail(Error::UnknownHostName);
        };
    }

    void recover() {
        std::lock_guard lock(state_->m);
        state_->recovered = true;
    }

    // The lookups hanging now.
    int hanging() const {
        std::lock_guard lock(state_->m);
        return state_->hanging;
    }

    // Waits (ten seconds at most) until `count` lookups hang at once.
    bool waitUntilHanging(int count) const {
        std::unique_lock lock(state_->m);
        return state_->changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return state_->hanging >= count; });
    }

    // Lets every lookup go, and waits (ten seconds at most) until each has
    // returned and every copy of lookup() is gone: call it once the service
    // that held them has gone, so that no lookup thread is left running.
    void finish() {
        {
            std::lock_guard lock(state_->m);
            state_->released = true;
            state_->changed.notify_all();
        }
        for (int i = 0; i < 1000 && state_.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable changed;
        std::string name;
        std::string address;
        int hanging = 0;
        bool released = false;
        bool recovered = false;
    };
    std::shared_ptr<State> state_;
};

} // namespace brisvane::test_support
