#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brisvane::test_support {

// Holds whoever passes it until it opens (twenty seconds at most).
class Gate {
public:
    void pass() {
        std::unique_lock lock(m_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (ten seconds at most) until `count` have come to the gate.
    bool waitForArrivals(int count) {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Declared after whatever runs threads that wait at `gate` (a service, a
// fetcher), so that the gate opens before that waits for its threads.
struct OpenOnExit {
    Gate& gate;
    ~OpenOnExit() { gate.open(); }
};

} // namespace brisvane::test_support
