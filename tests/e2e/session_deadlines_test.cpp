// A connection that stalls must not keep the one-client server from everyone
// else: each deadline ends only the session that ran out of it, with one
// warning naming the cause, and the next client in the queue is served.
#include "protocol/challenge.pb.hpp"
#include "protocol/challenge_service.pb.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kDeadline = 1s;
constexpr network::Deadlines kShortDeadlines{
    .first_frame = kDeadline, .rest_of_frame = kDeadline, .send = kDeadline};
// Only the send is short: a large request may take its time to arrive on a
// loaded machine, so that only the answer not taken ends the session.
constexpr network::Deadlines kShortSendDeadline{.send = kDeadline};

// CmdGetSecretKeyInfoCsReq, answered by an empty CmdGetSecretKeyInfoScRsp.
constexpr std::uint16_t kEmptyAnswerRequest = 18;
constexpr std::uint16_t kEmptyAnswer = 80;

// A peak mob-lineup request whose one lineup holds `ids` avatar ids: its
// notice echoes them all, so the answer is about as large as the request.
Bytes largeEchoRequest(std::size_t ids) {
    proto::SetChallengePeakMobLineupAvatarCsReq request;
    request.peak_group_id = 1;
    request.lineup_list.push_back(
        {.peak_id = 4001, .peak_avatar_id_list = std::vector<std::uint32_t>(ids, 1)});
    Bytes body;
    encode(request, body);
    return clientFrame(std::to_underlying(protocol::CmdID::CmdSetChallengePeakMobLineupAvatarCsReq),
                       body);
}

std::vector<std::string> warningsSince(const LogCapture& log, std::size_t from) {
    std::vector<std::string> out;
    const auto lines = log.lines();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].starts_with("warning")) out.push_back(lines[i]);
    return out;
}

TEST(SessionDeadlinesTest, AStalledClientEndsAndTheNextOneIsServed) {
    struct Case {
        const char* what;
        int receive_buffer;
        // Holds the server as the case says; returns the moment from which its
        // deadline counts at the latest.
        std::function<Clock::time_point(RawClient&)> hold;
        std::string warning;
        network::Deadlines deadlines = kShortDeadlines;
    };
    const Case cases[] = {
        {"a connection that sends nothing", 0, [](RawClient&) { return Clock::now(); },
         "warning(session): no complete frame within 1 s of connecting; session ended\n"},
        {"a first frame cut after 7 bytes", 0,
         [](RawClient& client) {
             const Bytes frame = emptyFrame(kEmptyAnswerRequest);
             EXPECT_TRUE(client.send(Bytes(frame.begin(), frame.begin() + 7)));
             return Clock::now();
         },
         "warning(session): no complete frame within 1 s of connecting; session ended\n"},
        {"a later frame cut after 7 bytes", 0,
         [](RawClient& client) {
             EXPECT_TRUE(client.send(emptyFrame(kEmptyAnswerRequest)));
             EXPECT_EQ(client.receive(16), emptyFrame(kEmptyAnswer));
             const Bytes frame = emptyFrame(kEmptyAnswerRequest);
             const auto start = Clock::now();
             EXPECT_TRUE(client.send(Bytes(frame.begin(), frame.begin() + 7)));
             return start;
         },
         "warning(session): frame not complete within 1 s of its first bytes; session ended\n"},
        // The answer outgrows what the system buffers on both sides (a few
        // MB on loopback), so the server's send has to wait for the client.
        {"a client that never reads a large answer", 4096,
         [](RawClient& client) {
             EXPECT_TRUE(client.send(largeEchoRequest(6 << 20)));
             EXPECT_TRUE(client.dataWaiting()) << "no answer started";
             return Clock::now();
         },
         "warning(session): answer not taken by the client within 1 s; session ended\n",
         kShortSendDeadline},
    };
    for (const auto& c : cases) {
        GameServerFixture game(c.deadlines);
        LogCapture log;
        const std::size_t logged_before = 0;
        RawClient stalled(game.port(), c.receive_buffer);
        ASSERT_TRUE(stalled.connected()) << c.what;
        const auto start = c.hold(stalled);

        // Waits in the listen queue until the stalled session ends.
        RawClient next(game.port());
        ASSERT_TRUE(next.connected()) << c.what;
        ASSERT_TRUE(next.send(emptyFrame(kEmptyAnswerRequest))) << c.what;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + kDeadline +
                                                                                1s - Clock::now());
        EXPECT_EQ(next.receive(16, std::max(left, 0ms)), emptyFrame(kEmptyAnswer))
            << c.what << ": not served within the deadline plus one second";

        EXPECT_TRUE(stalled.closedByServer()) << c.what;
        EXPECT_EQ(warningsSince(log, logged_before), std::vector<std::string>{c.warning}) << c.what;
    }
}

// A paused client may stay silent between whole frames for as long as it
// likes: only a frame begun and not finished, or an answer not taken, is
// held against it.
TEST(SessionDeadlinesTest, SilenceBetweenFramesHasNoLimit) {
    GameServerFixture game(kShortDeadlines);
    LogCapture log;
    RawClient client(game.port());
    ASSERT_TRUE(client.send(emptyFrame(kEmptyAnswerRequest)));
    ASSERT_EQ(client.receive(16), emptyFrame(kEmptyAnswer));
    std::this_thread::sleep_for(kDeadline + 500ms);
    ASSERT_TRUE(client.send(emptyFrame(kEmptyAnswerRequest)));
    EXPECT_EQ(client.receive(16), emptyFrame(kEmptyAnswer));
    EXPECT_EQ(warningsSince(log, 0), std::vector<std::string>{});
}

} // namespace
