/*
 * Tests the chat command interpreter from two sides. Over a DirectServer connection, a chat
 * request is answered by chat notifications and then a closing send-message response. Through a
 * Session built on one end of a Unix socket pair, a custom handler table and the raw outgoing
 * frame are checked. It also pins down the number parser shared by the commands.
 */
#include "gameserver/src/commands/command.hpp"
#include "gameserver/src/net/session.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/chat.hpp"
#include "tests/support/direct_client.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// The wire form of one chat line from the built-in friend.
Bytes chatLine(std::string_view text) {
    // Builds the expected body as fixed leading and trailing bytes with the text between them,
    // preceded by one byte holding its size. An empty text leaves out both that byte and its
    // marker, so chatLine("") is 4 + 5 = 9 bytes.
    Bytes out = {0x40, 0x01, 0x10, 0x01};
    if (!text.empty()) {
        out.push_back(0x32);
        out.push_back(static_cast<std::uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    out.insert(out.end(), {0x50, 0x01, 0x48, 0xD0, 0x0F});
    return out;
}

// The help text, line by line as the players read it (the misspellings are
// the text's own): seven lines that end in a line feed, ten that do not.
const std::vector<std::string> kHelp = {
    "/tp to teleport, /sync to sync data from config\n",
    "/refill to refill technique point after battle\n",
    "/set to set gacha banner\n",
    "/node to chage node in PF, AS, MoC\n",
    "/id to turn ON custom mode for challenge mode. /id info to check current challenge id. /id "
    "off to turn OFF\n",
    "/funmode to Sillyism\n",
    "You can enter MoC, PF, AS via F4 menu\n",
    "Please strictly distinguish between /sync and /syncdata",
    "/sync to sync your config.(Beta, only test)",
    "/syncdata to sync your velbrook data(Beta, only test)",
    "/give to give your a Material, such as credits(Beta, only test)",
    "/level to set your Player Level(Beta, only test)",
    "/tp to teleport(Beta, only test)",
    "/scene pos to show current position; /scene reload to reload scene config(Beta, only test)",
    "/info to show player basic info (uid/level/currency)",
    "/gender <male|female> to pick main character gender; /path "
    "<warrior|knight|shaman|memory> to pick path",
    "/kick to disconnect your session",
};

TEST(ChatTest, HelpSendsSeventeenLinesThenTheClosingAnswer) {
    DirectServer server;
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdSendMsgCsReq, chatBody("/help")));
    // The first help line is compared as raw bytes against chatLine and the rest are decoded as
    // notifications. After the seventeenth line only the send-message response may remain.
    auto first = client.receiveFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, chatLine(kHelp[0]));
    for (std::size_t i = 1; i < kHelp.size(); ++i)
        EXPECT_EQ(client.receive<proto::RevcMsgScNotify>().message_text, kHelp[i]) << i + 1;
    client.expectEmpty(CmdID::CmdSendMsgScRsp);

    // Words after /help are ignored, and the same seventeen lines come back.
    EXPECT_EQ(chatReplies(client, chatBody("/help me please")), kHelp);
}

TEST(ChatTest, Interpreter) {
    DirectServer server;
    DirectClient client(server);
    const std::vector<std::string> invalid = {"Invalid command"};
    struct Case {
        const char* what;
        Bytes body;
        std::vector<std::string> replies;
    };
    // A body without a leading slash gets no reply at all, while a slash followed by nothing
    // usable is answered with Invalid command. Words are matched case-sensitively, and a tab stays
    // part of the word.
    const Case cases[] = {
        {"unknown word", chatBody("/nothing"), invalid},
        {"letter case matters", chatBody("/Help"), invalid},
        {"a tab belongs to the word", chatBody("/help\t"), invalid},
        {"a lone slash", chatBody("/"), invalid},
        {"only blanks", chatBody("/   "), invalid},
        {"no slash", chatBody("help"), {}},
        {"ten bytes are never a command", Bytes{0, 0, 0, 0, '/', 'h', 'e', 'l', 'p', 0}, {}},
        {"eleven bytes with a slash: the lone slash", Bytes{0, 0, 0, 0, '/', 1, 2, 3, 4, 5, 6},
         invalid},
        {"an empty body", Bytes{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chatReplies(client, c.body), c.replies) << c.what;
    // Blanks between the slash and the word are skipped.
    EXPECT_EQ(chatReplies(client, chatBody("/   help")).size(), 17u);
}

// The argument text loses the blanks after the word and keeps the rest as
// typed.
TEST(ChatTest, ArgumentTextAsTyped) {
    // The handler is a capture-less lambda held in a constexpr table, so it reports through a
    // static, which it can reach without capturing.
    static std::string seen;
    static constexpr commands::Command table[] = {
        {"set", [](Session&, std::string_view args) -> Status {
             seen = std::string(args);
             return {};
         }}};
    const std::span<const commands::Command> families[] = {table};
    // A real socket pair lets a Session be built without a server; peer owns the other end, so
    // that end is closed when the test ends.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    network::Socket peer(fds[1]);
    GameGlobals globals{"."};
    Session session(globals, network::Socket(fds[0]), network::Address{});
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/set  standard 1003", "standard 1003"},
        {"/set 1001 ", "1001 "},
        {"/set", ""},
        {"/set   ", ""},
        {"/set a   b  ", "a   b  "},
    };
    for (auto [line, args] : cases) {
        // Reset before each line, so a handler that never ran shows up as "untouched".
        seen = "untouched";
        ASSERT_TRUE(commands::handleCommand(session, line, families)) << line;
        EXPECT_EQ(seen, args) << line;
    }
}

TEST(ChatTest, NumberParse) {
    using commands::parseNumber;
    // A sign is accepted only once: + before any number, and - only before zero. Underscores may
    // sit between digits but not at either end, and blanks, trailing letters and values above
    // 4294967295 are refused.
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"0", 0u},
        {"42", 42u},
        {"+7", 7u},
        {"-0", 0u},
        {"-000", 0u},
        {"-1", std::nullopt},
        {"1_000", 1000u},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"--0", std::nullopt},
        {"+-0", std::nullopt},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(parseNumber<std::uint32_t>(text), value) << text;
    // The range check follows the target type: 255 fits uint8_t and 256 does not.
    EXPECT_EQ(parseNumber<std::uint8_t>("255"), std::uint8_t{255});
    EXPECT_EQ(parseNumber<std::uint8_t>("256"), std::nullopt);
}

TEST(ChatTest, AnEmptyTextLeavesTheTextOff) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    GameGlobals globals{"."};
    Session session(globals, network::Socket(fds[0]), network::Address{});
    ASSERT_TRUE(commands::sendMessage(session, ""));
    std::uint8_t buf[64];
    // Reads the raw frame off the peer end: 16 bytes of framing around a 9-byte body that starts
    // at offset 12, so buf + 12 up to buf + 21 is exactly chatLine("").
    const auto n = ::recv(fds[1], buf, sizeof buf, 0);
    ASSERT_EQ(n, 16 + 9);
    EXPECT_EQ(Bytes(buf + 12, buf + 21), chatLine(""));
    ::close(fds[1]);
}

} // namespace
