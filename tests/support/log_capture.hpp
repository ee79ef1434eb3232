#pragma once

#include "common/log.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace brisvane::gameserver::testing {

// Collects every log line while alive.
class LogCapture {
public:
    LogCapture() {
        log::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            changed_.notify_all();
        });
    }
    ~LogCapture() { log::setSink({}); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Waits until `line` (with its line feed) has been written; true when it was.
    bool waitFor(const std::string& line,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const auto& l : lines_) {
                if (l == line) return true;
            }
            return false;
        });
    }

    std::size_t count(const std::string& line) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& l : lines_)
            n += (l == line);
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

} // namespace brisvane::gameserver::testing
