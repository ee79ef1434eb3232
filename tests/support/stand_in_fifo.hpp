#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brisvane::test_support {

// A FIFO made in a file's place, for showing that a reader refuses it rather
// than waiting for a writer that never comes. A reader that does wait would
// hold the test for good; so once `limit` has passed without `done()`, the
// FIFO's write end is opened and closed again (a few times, within a second),
// which lets a waiting reader go on, and `released()` tells the test that a
// reader had to be let go.
class StandInFifo {
public:
    explicit StandInFifo(std::filesystem::path path,
                         std::chrono::milliseconds limit = std::chrono::seconds(5))
        : path_(std::move(path)) {
        std::filesystem::create_directories(path_.parent_path());
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, limit, [this] { return done_; })) return;
            lock.unlock();
            // Bounded: twenty tries, fifty milliseconds apart.
            for (int i = 0; i < 20; ++i) {
                int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    released_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~StandInFifo() {
        done();
        watcher_.join();
    }
    StandInFifo(const StandInFifo&) = delete;
    StandInFifo& operator=(const StandInFifo&) = delete;

    // The reading under test is over.
    void done() {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    // Whether a reader was found waiting on the FIFO and let go.
    bool released() const { return released_; }

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<bool> released_{false};
    std::thread watcher_;
};

} // namespace brisvane::test_support
