#pragma once

#include "common/log.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane::gameserver::testing {

// Collects every log line while alive, one entry per line (with its line
// feed) even where one write carried several.
class LogCapture {
public:
    LogCapture() {
        log::setSink([this](std::string_view written) {
            std::lock_guard lock(mutex_);
            while (!written.empty()) {
                const std::size_t end = written.find('\n');
                const std::size_t size = end == std::string_view::npos ? written.size() : end + 1;
                lines_.emplace_back(written.substr(0, size));
                written.remove_prefix(size);
            }
            changed_.notify_all();
        });
    }
    ~LogCapture() { log::setSink({}); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Every line so far, joined, line feeds included.
    std::string text() const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& l : lines_)
            out += l;
        return out;
    }

    // The trace lines: those without a level name, in the order written.
    std::vector<std::string> traces() const {
        std::vector<std::string> out;
        for (auto& l : lines()) {
            const bool leveled = std::ranges::any_of(
                std::array{log::Level::Error, log::Level::Warning, log::Level::Info},
                [&](log::Level level) {
                    const std::string_view name = log::levelName(level);
                    return l.starts_with(name) && (l.compare(name.size(), 2, ": ") == 0 ||
                                                   l.compare(name.size(), 1, "(") == 0);
                });
            if (!leveled) out.push_back(std::move(l));
        }
        return out;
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
