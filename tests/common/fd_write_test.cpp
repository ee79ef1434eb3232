#include "common/fd_write.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace brisvane;
using namespace std::chrono_literals;

namespace {

// Both ends of a pipe, each closed at most once.
class Pipe {
public:
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read_end_ = fds[0];
        write_end_ = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return read_end_; }
    int writeEnd() const { return write_end_; }
    void closeRead() { closeOnce(read_end_); }
    void closeWrite() { closeOnce(write_end_); }

private:
    static void closeOnce(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int read_end_ = -1;
    int write_end_ = -1;
};

// Installs `action` for `signal` while it lives.
class SignalAction {
public:
    SignalAction(int signal, void (*handler)(int), int flags) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_, &action, &previous_);
    }
    ~SignalAction() { ::sigaction(signal_, &previous_, nullptr); }
    SignalAction(const SignalAction&) = delete;
    SignalAction& operator=(const SignalAction&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

void ignoreSignal(int) {}

constexpr auto kDrainDeadline = 20s;
constexpr int kMaxRounds = 100000;

// Reads `fd` until end of input, the deadline or the round limit, then closes
// it, so a writer still blocked then fails instead of hanging the test. Before
// each read it interrupts `writer` twice while the pipe is full: the first
// signal ends a write that has copied part of its bytes with a short count,
// the second finds a fresh write that has copied none and ends it with EINTR.
std::string drain(Pipe& pipe, pthread_t writer) {
    std::string got;
    std::array<char, 16384> buffer;
    const auto deadline = std::chrono::steady_clock::now() + kDrainDeadline;
    // Time for the writer to fill the pipe and block before the first signal.
    std::this_thread::sleep_for(20ms);
    for (int round = 0; round < kMaxRounds && std::chrono::steady_clock::now() < deadline;
         ++round) {
        ::pthread_kill(writer, SIGUSR1);
        std::this_thread::sleep_for(1ms);
        ::pthread_kill(writer, SIGUSR1);
        pollfd ready{pipe.readEnd(), POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::read(pipe.readEnd(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    pipe.closeRead();
    return got;
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // A period prime to every power of two, so a chunk written twice or at the
    // wrong offset never lines up with the original.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Every byte arrives, once and in order, while the writer is interrupted
// part-way through a write and before a write has copied anything.
TEST(FdWriteTest, AllBytesArriveThroughInterruptions) {
    SignalAction interrupt(SIGUSR1, ignoreSignal, /*flags: no SA_RESTART*/ 0);
    struct Case {
        const char* name;
        // Bytes already in the pipe, so that the data cannot fit at once.
        std::size_t prefill_short_of_capacity;
        std::function<std::string(std::size_t capacity)> data;
    };
    constexpr std::size_t kNoPrefill = static_cast<std::size_t>(-1);
    const Case cases[] = {
        {"empty buffer", kNoPrefill, [](std::size_t) { return std::string(); }},
        // At most PIPE_BUF bytes go in whole or not at all, so with two bytes
        // free the write blocks without copying anything and the signal
        // ends it with EINTR.
        {"small buffer into a nearly full pipe", 2, [](std::size_t) { return pattern(5); }},
        {"buffer four times the pipe's capacity", kNoPrefill,
         [](std::size_t capacity) { return pattern(4 * capacity + 1234); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        const int capacity = ::fcntl(pipe.writeEnd(), F_GETPIPE_SZ);
        ASSERT_GT(capacity, 2);
        std::string expected;
        if (c.prefill_short_of_capacity != kNoPrefill) {
            expected.assign(static_cast<std::size_t>(capacity) - c.prefill_short_of_capacity, 'p');
            ASSERT_EQ(::write(pipe.writeEnd(), expected.data(), expected.size()),
                      static_cast<ssize_t>(expected.size()));
        }
        const std::string data = c.data(static_cast<std::size_t>(capacity));
        expected += data;

        std::string got;
        std::thread reader([&pipe, &got, writer = ::pthread_self()] { got = drain(pipe, writer); });
        const Status written = writeAll(pipe.writeEnd(), data);
        pipe.closeWrite();
        reader.join();

        EXPECT_TRUE(written) << name(written.error());
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the bytes differ";
    }
}

// A failed write is named from its errno, by the naming the caller gives.
TEST(FdWriteTest, FailuresAreNamed) {
    SignalAction noSigpipe(SIGPIPE, SIG_IGN, 0);
    const ErrnoNaming ownNaming = [](int err) {
        return err == EBADF ? Error::NotOpenForWriting : Error::Unexpected;
    };
    struct Case {
        const char* name;
        std::function<int(Pipe&)> target;
        ErrnoNaming naming;
        Error expected;
    };
    const Case cases[] = {
        {"the reader has gone",
         [](Pipe& pipe) {
             pipe.closeRead();
             return pipe.writeEnd();
         },
         fromErrno, Error::BrokenPipe},
        {"not a descriptor", [](Pipe&) { return -1; }, fromErrno, fromErrno(EBADF)},
        {"the read end, named by the caller", [](Pipe& pipe) { return pipe.readEnd(); }, ownNaming,
         Error::NotOpenForWriting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        const int fd = c.target(pipe);
        EXPECT_EQ(writeAll(fd, "bytes", c.naming), fail(c.expected));
    }
}

} // namespace
