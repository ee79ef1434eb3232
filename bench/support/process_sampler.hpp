#pragma once

// The peaks of what another process of this machine holds while a benchmark
// runs: its resident memory, its threads and its open descriptors, read from
// /proc at a fixed period on a thread of the benchmark's own.

#include "bench/support/process_usage.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace brisvane::bench {

// The process's thread count; nothing once it is gone.
inline std::optional<int> threadCount(pid_t pid) {
    const auto threads = statusNumber(pid, "Threads:");
    if (!threads) return std::nullopt;
    return static_cast<int>(*threads);
}

// The descriptors the process holds open (the entries of its fd folder);
// nothing once it is gone.
inline std::optional<int> openDescriptors(pid_t pid) {
    DIR* folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr) return std::nullopt;
    int count = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(folder);
    return count;
}

// How often a file was seen replaced: each sample whose inode or change time
// differs from the previous sample's counts once. Replacements closer
// together than the period are seen as one, so the count is a lower bound.
class ReplacementCount {
public:
    explicit ReplacementCount(std::filesystem::path file) : file_(std::move(file)) { look(); }

    void look() {
        struct stat st {};
        if (::stat(file_.c_str(), &st) != 0) return;
        const Stamp now{static_cast<std::uint64_t>(st.st_ino), st.st_ctim.tv_sec,
                        st.st_ctim.tv_nsec};
        if (seen_ && !(now == last_)) ++count_;
        last_ = now;
        seen_ = true;
    }
    int count() const { return count_; }

private:
    struct Stamp {
        std::uint64_t inode = 0;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::filesystem::path file_;
    Stamp last_;
    bool seen_ = false;
    int count_ = 0;
};

struct ProcessPeaks {
    double resident_mb = 0;
    int threads = 0;
    int descriptors = 0;
};

// Samples `pid` every `period` from construction until finish(), and
// `watched` (may be null) at the same moments. The sampler's thread alone
// touches both until finish() has joined it.
class ProcessSampler {
public:
    ProcessSampler(pid_t pid, std::chrono::milliseconds period, ReplacementCount* watched = nullptr)
        : pid_(pid), period_(period), watched_(watched) {
        sample();
        thread_ = std::thread([this] {
            while (running_.load()) {
                std::this_thread::sleep_for(period_);
                sample();
            }
        });
    }
    ~ProcessSampler() { (void)finish(); }
    ProcessSampler(const ProcessSampler&) = delete;
    ProcessSampler& operator=(const ProcessSampler&) = delete;

    // Stops sampling, takes one last sample and returns the peaks.
    const ProcessPeaks& finish() {
        if (running_.exchange(false)) {
            thread_.join();
            sample();
        }
        return peaks_;
    }

private:
    void sample() {
        if (auto rss = residentMegabytes(pid_))
            peaks_.resident_mb = std::max(peaks_.resident_mb, *rss);
        if (auto threads = threadCount(pid_)) peaks_.threads = std::max(peaks_.threads, *threads);
        if (auto fds = openDescriptors(pid_))
            peaks_.descriptors = std::max(peaks_.descriptors, *fds);
        if (watched_ != nullptr) watched_->look();
    }

    pid_t pid_;
    std::chrono::milliseconds period_;
    ReplacementCount* watched_;
    ProcessPeaks peaks_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace brisvane::bench
