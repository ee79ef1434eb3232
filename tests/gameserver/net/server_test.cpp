/*
 * Drives a live game server over loopback TCP with hand-built frames and checks both the bytes it
 * answers with and the log lines it writes. The fixture loads game globals from a sample data
 * folder and starts a server on an OS-chosen port. The server dispatches with every service's
 * routes plus three test-only routes. TearDown stops it. Tests build requests with clientFrame,
 * compare answers to emptyFrame or literal byte arrays, and wait for exact log text through
 * LogCapture, so the wording of the server's info, warning and error lines is part of what is
 * checked. ASecondClientWaitsForTheFirst shows that sessions are served one at a time.
 */
#include "gameserver/src/net/game_server.hpp"
#include "gameserver/src/net/handlers.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/login.pb.hpp"
#include "protocol/login_service.pb.hpp"

#include "tests/gameserver/net/plan_tables.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/raw_answer.hpp"
#include "tests/support/raw_client.hpp"
#include "tests/support/sample_set.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using namespace std::chrono_literals;
using protocol::CmdID;

namespace {

// One table line: the request's id and command name, then optionally the answer's id and name.
// response_id stays 0 when the third field is not a number.
struct Row {
    std::uint16_t request_id;
    std::string request;
    std::uint16_t response_id;
    std::string response;
};

// Tab-separated rows after a header line: id, name[, id, name].
std::vector<Row> readTable(const std::string& file) {
    std::vector<Row> rows;
    for (const auto& fields : planRows(file)) {
        Row row{};
        // std::stoul throws on a first field that is not a number, so a malformed row fails the
        // test instead of being skipped.
        row.request_id = static_cast<std::uint16_t>(std::stoul(fields.at(0)));
        row.request = fields.at(1);
        if (fields.size() > 2) {
            // A third field that does not parse as a number is kept as a handler name in response.
            // A fourth field, when present, overwrites it.
            try {
                row.response_id = static_cast<std::uint16_t>(std::stoul(fields[2]));
            } catch (const std::exception&) {
                row.response = fields[2]; // a handler name
            }
        }
        if (fields.size() > 3) row.response = fields[3];
        rows.push_back(row);
    }
    return rows;
}

// Gives 0 to 39 bytes, so empty bodies occur too. The caller's fixed seed makes every run send the
// same bytes.
Bytes randomBody(std::mt19937& rng) {
    Bytes body(rng() % 40);
    for (auto& b : body)
        b = static_cast<std::uint8_t>(rng());
    return body;
}

// A few ids of the tests' own beside every service's routes: the server
// dispatches with the table it is given.
const Route kServerTestRoutes[] = {
    {CmdID{40001}, [](Session&, const Packet&) -> Status { return fail(Error::InvalidInput); }},
    {CmdID{40002},
     [](Session& session, const Packet&) {
         // Sends the five bytes under id 40003. SendFramesTheEncodedMessage expects exactly this
         // frame.
         return session.send(RawAnswer<40003>{{'h', 'e', 'l', 'l', 'o'}});
     }},
    {CmdID{40004},
     [](Session& session, const Packet& packet) -> Status {
         // a real request decoded and a real answer sent
         auto request = packet.getProto<proto::PlayerHeartBeatCsReq>();
         // A body that does not decode ends the handler with the decoder's own error.
         // AHandlerErrorEndsTheSessionWithItsName checks that error by name.
         if (!request) return fail(request.error());
         proto::PlayerHeartBeatScRsp answer;
         answer.client_time_ms = request->client_time_ms;
         // A fixed server time keeps the expected answer bytes the same on every run.
         answer.server_time_ms = 7;
         return session.send(answer);
     }},
};

// One dispatch table is built from each service's route span plus the test routes, which are
// appended last.
handlers::HandlerTable serverTestTable() {
    std::vector<std::span<const Route>> routes(services::serviceRoutes().begin(),
                                               services::serviceRoutes().end());
    routes.push_back(kServerTestRoutes);
    return handlers::HandlerTable(routes);
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ASSERTs in SetUp end the test at once if the data folder fails to load or the listen
        // fails. Port 0 lets the OS pick a free port, which port() reads back.
        auto globals = initGameGlobals(folder_.path());
        ASSERT_TRUE(globals) << name(globals.error());
        globals_ = std::move(*globals);
        auto server = GameServer::listen(Options{"127.0.0.1", 0, folder_.path()}, *globals_,
                                         serverTestTable());
        ASSERT_TRUE(server) << name(server.error());
        server_ = std::move(*server);
        // Tests connect as soon as SetUp returns, so the server must already be started here.
        server_->start();
    }
    void TearDown() override {
        // server_ stays null when SetUp stopped at an ASSERT before the listen succeeded.
        if (server_) server_->stop();
    }

    std::uint16_t port() const { return server_->port(); }

    // The exact line the server logs when a session ends. It is keyed by the client's local
    // address, so the lines of different sessions can be told apart.
    static std::string closingLine(const RawClient& client) {
        return "info: [GameServer] client from " + client.localAddress() +
               " disconnected - server closing session\n";
    }

    // The server still answers: a fresh client gets its empty answer.
    void expectServing() {
        RawClient client(port());
        ASSERT_TRUE(client.connected());
        // Request 18 with an empty body must be answered by the 16-byte empty frame under id 80.
        ASSERT_TRUE(client.send(clientFrame(18, {})));
        EXPECT_EQ(client.receive(16), emptyFrame(80));
    }

    // Members are destroyed in reverse order: the server goes before the globals it was given, and
    // the log capture and data folder outlive both.
    SampleSet folder_;
    LogCapture log_;
    std::unique_ptr<GameGlobals> globals_;
    std::unique_ptr<GameServer> server_;
};

TEST_F(ServerTest, LogsWhereItListens) {
    EXPECT_EQ(log_.lines().back(),
              "info: server is listening at 127.0.0.1:" + std::to_string(port()) + "\n");
}

TEST_F(ServerTest, EveryEmptyAnswerRequestGetsItsSixteenByteFrame) {
    // All frames go out in a single write, so the server has to split the stream at frame
    // boundaries and answer in request order, 16 bytes per answer.
    const auto rows = readTable("empty_answers.tsv");
    ASSERT_FALSE(rows.empty()); // the table matches the plan in HandlersTest
    std::mt19937 rng(7);
    Bytes requests, expected;
    for (const auto& row : rows) {
        // The table's names are those of the command-id list.
        EXPECT_EQ(protocol::cmdName(row.request_id), row.request);
        EXPECT_EQ(protocol::cmdName(row.response_id), row.response);
        // Both random byte runs are placed in the frame beside the id, and the empty answer must
        // not depend on them.
        const Bytes frame = clientFrame(row.request_id, randomBody(rng), randomBody(rng));
        requests.insert(requests.end(), frame.begin(), frame.end());
        const Bytes answer = emptyFrame(row.response_id);
        expected.insert(expected.end(), answer.begin(), answer.end());
    }
    RawClient client(port());
    ASSERT_TRUE(client.send(requests));
    EXPECT_EQ(client.receive(expected.size()), expected);
    // Nothing else follows.
    EXPECT_TRUE(client.receive(1, 100ms).empty());
}

TEST_F(ServerTest, OtherIdsAreIgnoredWithAWarningAndTheSessionGoesOn) {
    // None of these ids has a route. Each one logs a warning naming the id, either by its command
    // name or by its number, and the same connection then still gets answer 66 for request 33.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, "warning(handlers): packet root.CmdID(0) was ignored\n"},
        {9, "warning(handlers): packet root.CmdID.CmdPlayerLoginScRsp was ignored\n"},
        {65535, "warning(handlers): packet root.CmdID(65535) was ignored\n"},
        {12, "warning(handlers): packet root.CmdID(12) was ignored\n"},
    };
    RawClient client(port());
    for (const auto& [id, line] : cases) {
        ASSERT_TRUE(client.send(clientFrame(id, {1, 2, 3})));
        // Waiting for each line before the next send checks that the warnings come in send order.
        EXPECT_TRUE(log_.waitFor(line)) << line;
    }
    ASSERT_TRUE(client.send(clientFrame(33, {})));
    EXPECT_EQ(client.receive(16), emptyFrame(66));
}

TEST_F(ServerTest, BadFramesEndOnlyTheirSession) {
    // A header that declares a body length of 0x1000000 and sends no body. The server has to
    // reject it from the header alone, since the body bytes never arrive.
    Bytes over_limit;
    put32(over_limit, 0x9D74C714);
    put16(over_limit, 18);
    put16(over_limit, 0);
    put32(over_limit, 0x1000000);
    // Only its first 14 bytes are sent in the "closed mid-frame" case.
    const Bytes whole = clientFrame(18, {5, 5, 5});
    struct Case {
        const char* what;
        Bytes bytes;
        bool close_after;
        const char* rejected; // the error named in the warning; nullptr: none
    };
    const Case cases[] = {
        {"wrong head magic", clientFrame(18, {}, {}, 0x01020304), false, "InvalidMagic"},
        {"wrong tail magic", clientFrame(18, {}, {}, 0x9D74C714, 0xD7A152C9), false,
         "InvalidMagic"},
        {"body length over the limit", over_limit, false, "BodyTooLarge"},
        // The client leaving, be it mid-frame, is the ordinary end.
        {"closed mid-frame", Bytes(whole.begin(), whole.begin() + 14), true, nullptr},
    };
    for (const auto& c : cases) {
        RawClient client(port());
        ASSERT_TRUE(client.connected()) << c.what;
        // Taken while the socket is still open, before the server closes it.
        const std::string closing = closingLine(client);
        // Only warnings logged after this point are counted for this case.
        const std::size_t logged_before = log_.lines().size();
        ASSERT_TRUE(client.send(c.bytes)) << c.what;
        // Half-closing the write side gives the server end of input in the middle of the frame.
        if (c.close_after) client.shutdownWrite();
        EXPECT_TRUE(client.closedByServer()) << c.what;
        EXPECT_TRUE(log_.waitFor(closing)) << c.what;
        const auto lines = log_.lines();
        std::vector<std::string> warnings;
        for (std::size_t i = logged_before; i < lines.size(); ++i)
            if (lines[i].starts_with("warning")) warnings.push_back(lines[i]);
        std::vector<std::string> expected;
        if (c.rejected)
            expected.push_back(std::string("warning(session): frame rejected: error.") +
                               c.rejected + "\n");
        EXPECT_EQ(warnings, expected) << c.what;
        expectServing();
    }
    // Across all cases, no line starts with "error": bad frames are logged as warnings, never as
    // errors.
    for (const auto& line : log_.lines())
        EXPECT_NE(line.rfind("error", 0), 0u) << line;
}

TEST_F(ServerTest, AFrameSentOneByteAtATimeIsReadWhole) {
    RawClient client(port());
    const Bytes frame = clientFrame(35, {9, 8, 7, 6}, {1, 2});
    for (std::uint8_t b : frame) {
        // Each byte goes out in its own send with a 1 ms pause, so the server has to piece the
        // header and body together over many reads.
        ASSERT_TRUE(client.send({b}));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(client.receive(16), emptyFrame(98));
}

TEST_F(ServerTest, ASecondClientWaitsForTheFirst) {
    // The first session's request 18 answered with 80 shows it is the one being served.
    RawClient first(port());
    ASSERT_TRUE(first.send(clientFrame(18, {})));
    ASSERT_EQ(first.receive(16), emptyFrame(80));

    RawClient second(port());
    ASSERT_TRUE(second.connected());
    // The second client's two requests sit unanswered for 300 ms while the first client is still
    // connected.
    ASSERT_TRUE(second.send(concat(clientFrame(33, {}), clientFrame(35, {}))));
    EXPECT_TRUE(second.receive(1, 300ms).empty()) << "served while the first was connected";

    // Request 96 answered with 48 shows the first session is still served after the second
    // connected.
    ASSERT_TRUE(first.send(clientFrame(96, {})));
    EXPECT_EQ(first.receive(16), emptyFrame(48));
    const std::string first_closing = closingLine(first);
    first.close();

    // Once the first client closes, the queued requests are answered in order: 33 with 66, then 35
    // with 98.
    EXPECT_EQ(second.receive(32), concat(emptyFrame(66), emptyFrame(98)));
    const auto lines = log_.lines();
    // An absent line gets lines.size() as its index, so a missing closing line makes the
    // comparison fail.
    auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at(first_closing), at("info: new connection from " + second.localAddress() + "\n"));
}

TEST_F(ServerTest, AHandlerErrorEndsTheSessionWithItsName) {
    // Each case sends one frame to a test route. The session must close and the error must be
    // logged at error level under its name, while new clients are still served.
    const struct {
        std::uint16_t id;
        Bytes body;
        const char* error;
    } cases[] = {
        {40001, {}, "InvalidInput"},
        {40004, {0x08}, "NotEnoughData"},      // a varint cut short
        {40004, {0x0F, 0x00}, "InvalidInput"}, // wire type 7
    };
    for (const auto& c : cases) {
        RawClient client(port());
        ASSERT_TRUE(client.send(clientFrame(c.id, c.body)));
        EXPECT_TRUE(client.closedByServer()) << c.error;
        EXPECT_TRUE(log_.waitFor(
            std::string("error: [GameServer] session disconnected with an error: error.") +
            c.error + "\n"));
        expectServing();
    }
}

TEST_F(ServerTest, HandlersDecodeTheirRequestAndSendTheirAnswer) {
    RawClient client(port());
    // client_time_ms = 150 (field 1, varint 96 01)
    ASSERT_TRUE(client.send(clientFrame(40004, {0x08, 0x96, 0x01})));
    // 79 = CmdPlayerHeartBeatScRsp; client_time_ms (field 2) = 150, server_time_ms (field 4) = 7
    const Bytes expected = {0x9D, 0x74, 0xC7, 0x14, 0x00, 0x4F, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x05, 0x10, 0x96, 0x01, 0x20, 0x07, 0xD7, 0xA1, 0x52, 0xC8};
    EXPECT_EQ(client.receive(expected.size()), expected);
}

TEST_F(ServerTest, SendFramesTheEncodedMessage) {
    RawClient client(port());
    ASSERT_TRUE(client.send(clientFrame(40002, {})));
    // The header carries the answer's own id 40003 (0x9C43) big-endian and a body length of 5,
    // followed by the five letters and the tail.
    const Bytes expected = {0x9D, 0x74, 0xC7, 0x14, 0x9C, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x05, 'h',  'e',  'l',  'l',  'o',  0xD7, 0xA1, 0x52, 0xC8};
    EXPECT_EQ(client.receive(expected.size()), expected);
}

TEST_F(ServerTest, ConnectAndLeaveLogsBothLines) {
    std::string address;
    {
        // The client's scope ends right after it connects. That closes the connection, so both the
        // connect line and the closing line must appear.
        RawClient client(port());
        address = client.localAddress();
    }
    EXPECT_TRUE(log_.waitFor("info: [GameServer] client from " + address +
                             " disconnected - server closing session\n"));
    const auto lines = log_.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info: new connection from " + address + "\n"),
              lines.end());
}

TEST_F(ServerTest, StopCutsASessionInProgress) {
    RawClient client(port());
    ASSERT_TRUE(client.send(clientFrame(18, {})));
    ASSERT_EQ(client.receive(16), emptyFrame(80));
    // stop() must also close a session that is still open, not only the listener.
    server_->stop();
    EXPECT_TRUE(client.closedByServer());
}

} // namespace
