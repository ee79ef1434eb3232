/*
 * Tests the friend-related server replies, each against a fresh in-process DirectServer reached
 * through a DirectClient. The helper bodyOf sends a bare request, reads one frame and checks its
 * command id, so each test works only with the reply body. The tests decode that body with the
 * protocol types and compare the fields with fixed expected values. They then pin leading and
 * trailing bytes of the encoding, so the field order on the wire is checked as well. One test also
 * reads the README from the source tree to confirm that a section the chat text points to still
 * exists.
 */
#include "protocol/friend_service.pb.hpp"
#include "tests/support/direct_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// The send is checked with EXPECT rather than ASSERT, so a failed send still goes on to read. A
// missing frame records a failure and returns an empty body, so callers then fail in their decode
// or size checks instead of dereferencing nothing. A wrong command id is reported by its text
// name, but the body is still returned.
Bytes bodyOf(DirectClient& client, CmdID request, CmdID answer) {
    EXPECT_TRUE(client.sendRaw(request));
    auto frame = client.receiveFrame();
    if (!frame) {
        ADD_FAILURE() << "no answer to " << protocol::cmdText(request);
        return {};
    }
    EXPECT_EQ(frame->cmd_id, answer) << protocol::cmdText(frame->cmd_id);
    return frame->body;
}

bool endsWith(const Bytes& body, const Bytes& tail) {
    // The size test comes first so the subtraction from end never moves before begin. An empty
    // tail always matches.
    return body.size() >= tail.size() && Bytes(body.end() - tail.size(), body.end()) == tail;
}

TEST(FriendTest, FriendListHoldsTheBuiltInFriend) {
    DirectServer server;
    DirectClient client(server);
    const Bytes first =
        bodyOf(client, CmdID::CmdGetFriendListInfoCsReq, CmdID::CmdGetFriendListInfoScRsp);
    // A second identical request must return the same bytes, so the list may not change between
    // calls on one server.
    EXPECT_EQ(bodyOf(client, CmdID::CmdGetFriendListInfoCsReq, CmdID::CmdGetFriendListInfoScRsp),
              first);
    auto list = proto::decode<proto::GetFriendListInfoScRsp>(first);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->friend_list.size(), 1u);
    const proto::FriendSimpleInfo& pal = list->friend_list[0];
    EXPECT_EQ(pal.remark_name, "Tamsiel");
    EXPECT_EQ(pal.playing_state, proto::PlayingState::PLAYING_CHALLENGE_PEAK);
    EXPECT_TRUE(pal.is_marked);
    EXPECT_EQ(pal.create_time, 0);
    ASSERT_TRUE(pal.player_info);
    const proto::PlayerSimpleInfo& info = *pal.player_info;
    EXPECT_EQ(info.uid, 2000u);
    EXPECT_EQ(info.nickname, "Brisvane");
    EXPECT_EQ(info.chat_bubble_id, 220008u);
    EXPECT_EQ(info.platform, proto::PlatformType::ANDROID);
    EXPECT_EQ(info.online_status, proto::FriendOnlineStatus::FRIEND_ONLINE_STATUS_ONLINE);
    EXPECT_EQ(info.personal_card, 253001u);
    EXPECT_EQ(info.signature, "DBKAHHK");
    EXPECT_EQ(info.level, 99u);
    EXPECT_EQ(info.head_icon, 200139u);
    EXPECT_EQ(info.gender, 0u);
    EXPECT_EQ(info.last_active_time, 0);
    EXPECT_FALSE(info.is_banned);
    EXPECT_TRUE(info.platform_nick.empty());
    EXPECT_TRUE(info.platform_uuid.empty());
    EXPECT_FALSE(info.player_outfit_data);
    ASSERT_TRUE(info.head_frame_info);
    // 4294967295 is the largest uint32 value.
    EXPECT_EQ(info.head_frame_info->head_frame_expire_time, 4294967295);
    EXPECT_EQ(info.head_frame_info->head_frame_item_id, 226004u);
    using Assist = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    std::vector<Assist> assists;
    for (const auto& a : info.assist_simple_info_list)
        assists.emplace_back(a.pos, a.avatar_id, a.level, a.dressed_skin_id);
    // Gathering the assists as tuples compares their order and all four fields in one check, and a
    // failure prints the whole list.
    EXPECT_EQ(assists, (std::vector<Assist>{{0, 1409, 80, 0}, {1, 1415, 80, 0}, {2, 1407, 80, 0}}));
    // The body opens with the friend (4), its player info (3) and the first
    // assist (10), whose pos 0 is left out: avatar_id 1409 comes first.
    ASSERT_GE(first.size(), 10u);
    EXPECT_EQ(first[0], 0x22);
    EXPECT_EQ(first[2], 0x1A);
    EXPECT_EQ(Bytes(first.begin() + 4, first.begin() + 10),
              (Bytes{0x52, 0x05, 0x20, 0x81, 0x0B, 0x58}));
}

// Four messages from the built-in friend, in order: the configuration help
// with its fixed address, two command hints and an emoji.
TEST(FriendTest, ChatHistoryIsTheFixedOpening) {
    DirectServer server;
    DirectClient client(server);
    const Bytes body =
        bodyOf(client, CmdID::CmdGetPrivateChatHistoryCsReq, CmdID::CmdGetPrivateChatHistoryScRsp);
    auto history = proto::decode<proto::GetPrivateChatHistoryScRsp>(body);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->contact_side, 2000u);
    EXPECT_EQ(history->target_side, 1u);
    using Message = std::tuple<proto::MsgType, std::string, std::uint32_t>;
    std::vector<Message> messages;
    for (const auto& m : history->chat_message_list) {
        messages.emplace_back(m.message_type, m.content, m.extra_id);
        EXPECT_EQ(m.sender_id, 2000u);
        EXPECT_EQ(m.create_time, 0u);
        EXPECT_FALSE(m.DIJGJPGFFLG);
    }
    using enum proto::MsgType;
    EXPECT_EQ(
        messages,
        (std::vector<Message>{
            {MSG_TYPE_CUSTOM_TEXT,
             "Use https://brisvane.invalid/README.md#battle-configuration to setup config", 0},
            {MSG_TYPE_CUSTOM_TEXT, "/help for command list", 0},
            {MSG_TYPE_CUSTOM_TEXT, "to use command, use '/' first", 0},
            {MSG_TYPE_EMOJI, "", 122004}}));
    // contact_side (9) first; the emoji record {message_type 2, extra_id
    // 122004, sender_id 2000} without content, then target_side (6) last.
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 3), (Bytes{0x48, 0xD0, 0x0F}));
    // This tail check fixes the emoji record as the last message and target_side as the final
    // field of the body.
    EXPECT_TRUE(endsWith(
        body, Bytes{0x3A, 0x09, 0x60, 0x02, 0x40, 0x94, 0xB9, 0x07, 0x68, 0xD0, 0x0F, 0x30, 0x01}));
    // The address names the README's section on the battle configuration;
    // that section must go on existing.
    std::ifstream readme(std::string(BRISVANE_SOURCE_DIR) + "/README.md");
    std::string line;
    bool found = false;
    // found stays true once set. The match is against the whole line, so trailing spaces or a
    // different heading level count as missing.
    while (std::getline(readme, line))
        found = found || line == "## Battle configuration";
    EXPECT_TRUE(found);
}

TEST(FriendTest, EmojiListIsEmpty) {
    DirectServer server;
    DirectClient client(server);
    // An empty body means the reply encodes with every field left at its default.
    EXPECT_TRUE(
        bodyOf(client, CmdID::CmdGetChatEmojiListCsReq, CmdID::CmdGetChatEmojiListScRsp).empty());
}

} // namespace
