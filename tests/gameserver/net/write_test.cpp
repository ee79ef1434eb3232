#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"

#include "tests/support/frame_source.hpp"
#include "tests/support/raw_answer.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;

namespace {

void ignoreSignal(int) {}

// A write that a signal interrupts after part of the frame has gone reports a
// short count; the rest must follow, or the client's stream is corrupted.
TEST(SessionWriteTest, AFrameInterruptedMidWriteArrivesWhole) {
    struct sigaction action {};
    action.sa_handler = ignoreSignal; // no SA_RESTART: the write returns short
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    network::Socket reader(fds[1]);
    timeval limit{10, 0}; // a lost tail fails the test instead of hanging it
    ::setsockopt(reader.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    GameGlobals globals{"."};
    Session session(globals, network::Socket(fds[0]), network::Address{});

    constexpr std::size_t kBodySize = 4 * 1024 * 1024;
    Bytes body(kBodySize);
    for (std::size_t i = 0; i < kBodySize; ++i)
        body[i] = static_cast<std::uint8_t>(i * 7);
    Status result;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        result = session.send(RawAnswer<9>{body});
        done = true;
    });

    Bytes got;
    std::uint8_t buf[4096];
    int reads = 0;
    while (got.size() < kBodySize + 16) {
        if (!done && ++reads % 8 == 0) ::pthread_kill(writer.native_handle(), SIGUSR1);
        ssize_t n = ::recv(reader.fd(), buf, sizeof buf, 0);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    writer.join();
    ASSERT_EQ(got.size(), kBodySize + 16);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(result) << name(result.error());

    Bytes expected = {0x9D, 0x74, 0xC7, 0x14, 0x00, 0x09, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00};
    expected = concat(concat(expected, body), Bytes{0xD7, 0xA1, 0x52, 0xC8});
    EXPECT_TRUE(got == expected);
}

// What the session writes for a message: the header under the message's own
// id (head length 0, then the body's length), the body, the tail; integers
// big-endian.
TEST(SessionWriteTest, AMessageGoesOutInItsFrame) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    network::Socket reader(fds[1]);
    GameGlobals globals{"."};
    Session session(globals, network::Socket(fds[0]), network::Address{});
    ASSERT_TRUE(session.send(RawAnswer<80>{}));
    ASSERT_TRUE(session.send(RawAnswer<0xFFFE>{{0x08, 0x01}}));
    session.stream.close();

    Bytes got;
    std::uint8_t buf[256];
    for (ssize_t n; (n = ::recv(reader.fd(), buf, sizeof buf, 0)) > 0;)
        got.insert(got.end(), buf, buf + n);
    // An empty body under id 80, then two body bytes under id 0xFFFE.
    const Bytes empty = {0x9D, 0x74, 0xC7, 0x14, 0x00, 0x50, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0xD7, 0xA1, 0x52, 0xC8};
    const Bytes two_bytes = {0x9D, 0x74, 0xC7, 0x14, 0xFF, 0xFE, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x02, 0x08, 0x01, 0xD7, 0xA1, 0x52, 0xC8};
    EXPECT_EQ(got, concat(empty, two_bytes));
}

// No frame may carry more than 0xFFFFFF body bytes: a larger answer is not
// sent at all, rather than under a length the client must refuse.
TEST(SessionWriteTest, ABodyPastTheFrameLimitIsNotSent) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    network::Socket reader(fds[1]);
    std::size_t received = 0;
    std::thread drain([&] {
        std::uint8_t buf[65536];
        for (ssize_t n; (n = ::recv(reader.fd(), buf, sizeof buf, 0)) > 0;)
            received += static_cast<std::size_t>(n);
    });
    Status result;
    {
        GameGlobals globals{"."};
        Session session(globals, network::Socket(fds[0]), network::Address{});
        result = session.send(RawAnswer<9>{Bytes(kMaxBodyLength + 1, 0x5A)});
    } // closes the session's end: the drain sees the end
    drain.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::BodyTooLarge);
    EXPECT_EQ(received, 0u);
}

} // namespace
