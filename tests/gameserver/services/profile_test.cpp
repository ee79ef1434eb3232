/*
 * Checks the profile handlers through raw and typed requests on an in-process server. The phone
 * and player-board answers are fixed, apart from the head-icon list, which comes from
 * resources/AvatarPlayerIcon.json as loaded when the server restarts. Set and select requests come
 * back with their values under the answer's own field numbers, and some of them write a trace line
 * first. The player-setting answer keeps only the last variant of the request. The detail card is
 * the same for every uid. Raw bodies are kept as Bytes wherever wire order or leaving out zero
 * values matters, and proto::decode is used where the structure is checked.
 */
#include "protocol/profile_service.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// Returns count consecutive ids starting at first. For example, idRange(220000, 9) gives 220000
// through 220008, and a count of 0 gives an empty vector.
std::vector<std::uint32_t> idRange(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> ids(count);
    for (std::uint32_t i = 0; i < count; ++i)
        ids[i] = first + i;
    return ids;
}

// Reads the next frame and returns its body, checking its command non-fatally and printing the
// command actually received. With no frame it records a failure that names the expected command
// and returns an empty body, so later comparisons fail instead of crashing.
Bytes bodyOf(DirectClient& client, CmdID expected) {
    auto frame = client.receiveFrame();
    if (!frame) {
        ADD_FAILURE() << "no frame; expected " << protocol::cmdText(expected);
        return {};
    }
    EXPECT_EQ(frame->cmd_id, expected) << protocol::cmdText(frame->cmd_id);
    return frame->body;
}

// The phone and the board are fixed answers: the owned ids, the current
// choices, the showcase and every icon of the icon table in table order, with
// repeats. Set and select requests do not change them.
TEST(ProfileTest, PhoneAndBoardAreFixedWhateverIsSelected) {
    DirectServer server;
    // The icon table holds id 7 twice. This shows that the board lists each row of the table in
    // table order, without removing repeats.
    server.folder.write("resources/AvatarPlayerIcon.json",
                        R"({"player_icon_config": [{"ID": 7}, {"ID": 5}, {"ID": 7}]})");
    // The restart comes after the write because the icon table is loaded when the server starts.
    server.restart();
    DirectClient client(server);

    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPhoneDataCsReq));
    // The first phone and board bodies are kept as raw bytes, so the final check can show
    // byte-for-byte that the set and select requests changed nothing.
    const Bytes phone_body = bodyOf(client, CmdID::CmdGetPhoneDataScRsp);
    auto phone = proto::decode<proto::GetPhoneDataScRsp>(phone_body);
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->owned_chat_bubbles, idRange(220000, 9));
    EXPECT_EQ(phone->owned_phone_themes, idRange(221000, 13));
    EXPECT_EQ(phone->owned_phone_cases, (std::vector<std::uint32_t>{254000, 254001}));
    EXPECT_EQ(phone->cur_phone_case, 254001u);
    EXPECT_EQ(phone->cur_chat_bubble, 0u);
    EXPECT_EQ(phone->cur_phone_theme, 0u);

    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPlayerBoardDataCsReq));
    const Bytes board_body = bodyOf(client, CmdID::CmdGetPlayerBoardDataScRsp);
    auto board = proto::decode<proto::GetPlayerBoardDataScRsp>(board_body);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->unlocked_personal_card_list,
              (std::vector<std::uint32_t>{253000, 253001, 253002}));
    EXPECT_EQ(board->current_personal_card_id, 253001u);
    EXPECT_EQ(board->current_head_icon_id, 200139u);
    ASSERT_TRUE(board->head_frame_info);
    EXPECT_EQ(board->head_frame_info->head_frame_item_id, 226004u);
    // The head frame expiry is the largest uint32 value.
    EXPECT_EQ(board->head_frame_info->head_frame_expire_time, 4294967295);
    EXPECT_TRUE(board->signature.empty());
    EXPECT_EQ(board->assist_avatar_id_list, (std::vector<std::uint32_t>{1407, 1403, 1402}));
    ASSERT_TRUE(board->display_avatar_vec);
    EXPECT_TRUE(board->display_avatar_vec->is_display);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shown;
    for (const auto& d : board->display_avatar_vec->display_avatar_list)
        shown.emplace_back(d.avatar_id, d.pos);
    EXPECT_EQ(shown, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {1401, 1}, {1001, 2}, {1225, 3}, {1317, 4}, {1222, 5}}));
    std::vector<std::uint32_t> icons;
    for (const auto& icon : board->unlocked_head_icon_list)
        icons.push_back(icon.id);
    EXPECT_EQ(icons, (std::vector<std::uint32_t>{7, 5, 7}));

    proto::SelectPhoneThemeCsReq theme;
    theme.theme_id = 221005;
    ASSERT_TRUE(client.send(theme));
    (void)client.receive<proto::SelectPhoneThemeScRsp>();
    proto::SelectPhoneCaseCsReq phone_case;
    phone_case.phone_case_id = 254000;
    ASSERT_TRUE(client.send(phone_case));
    (void)client.receive<proto::SelectPhoneCaseScRsp>();
    proto::SetSignatureCsReq signature;
    signature.signature = "changed";
    ASSERT_TRUE(client.send(signature));
    (void)client.receive<proto::SetSignatureScRsp>();

    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPhoneDataCsReq));
    EXPECT_EQ(bodyOf(client, CmdID::CmdGetPhoneDataScRsp), phone_body);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPlayerBoardDataCsReq));
    EXPECT_EQ(bodyOf(client, CmdID::CmdGetPlayerBoardDataScRsp), board_body);
}

TEST(ProfileTest, EmptyIconTableLeavesTheIconListOut) {
    DirectServer server;
    // An empty icon table, loaded at restart, must leave the repeated icon field out entirely, not
    // write it as an empty entry.
    server.folder.write("resources/AvatarPlayerIcon.json", R"({"player_icon_config": []})");
    server.restart();
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPlayerBoardDataCsReq));
    const Bytes body = bodyOf(client, CmdID::CmdGetPlayerBoardDataScRsp);
    auto board = proto::decode<proto::GetPlayerBoardDataScRsp>(body);
    ASSERT_TRUE(board);
    EXPECT_TRUE(board->unlocked_head_icon_list.empty());
    EXPECT_EQ(board->current_head_icon_id, 200139u);
    // Field 3 (the icon list) is the last one on the wire; without icons the
    // body ends with the current head icon, field 2.
    ASSERT_GE(body.size(), 4u);
    // The four bytes are the one-byte tag of field 2 followed by 200139 as a varint, which needs
    // three bytes because the value uses 18 bits.
    EXPECT_EQ(Bytes(body.end() - 4, body.end()), (Bytes{0x10, 0xCB, 0x9B, 0x0C}));
}

// Every set or select request comes back with its value in the answer's own
// field, and with a zero or empty value as an empty body. Two of them write a
// trace line before answering.
TEST(ProfileTest, SetAndSelectRequestsAreEchoed) {
    struct Case {
        const char* what;
        CmdID request, answer;
        Bytes request_body, answer_body;
        // One expected trace line per case. An empty string means the case must log no trace at
        // all.
        std::string trace; // empty: none
    };
    // Request and answer number the same value differently, so each answer body is the answer's
    // tag followed by the request's payload bytes unchanged. A zero or empty value gives an empty
    // answer body. The 0xFF in the signature shows the text is carried as bytes. The assist answer
    // writes the list packed after the single id.
    const Case cases[] = {
        {"theme",
         CmdID::CmdSelectPhoneThemeCsReq,
         CmdID::CmdSelectPhoneThemeScRsp,
         {0x50, 0x07},
         {0x08, 0x07},
         ""},
        {"bubble",
         CmdID::CmdSelectChatBubbleCsReq,
         CmdID::CmdSelectChatBubbleScRsp,
         {0x20, 0x07},
         {0x38, 0x07},
         ""},
        {"birthday",
         CmdID::CmdSetGameplayBirthdayCsReq,
         CmdID::CmdSetGameplayBirthdayScRsp,
         {0x50, 0xE3, 0x08},
         {0x40, 0xE3, 0x08},
         ""},
        {"personal card",
         CmdID::CmdSetPersonalCardCsReq,
         CmdID::CmdSetPersonalCardScRsp,
         {0x70, 0x07},
         {0x10, 0x07},
         ""},
        {"head icon",
         CmdID::CmdSetHeadIconCsReq,
         CmdID::CmdSetHeadIconScRsp,
         {0x30, 0x07},
         {0x20, 0x07},
         "SET HEAD ICON ID: 7\n"},
        {"head icon, none given",
         CmdID::CmdSetHeadIconCsReq,
         CmdID::CmdSetHeadIconScRsp,
         {},
         {},
         "SET HEAD ICON ID: 0\n"},
        {"phone case",
         CmdID::CmdSelectPhoneCaseCsReq,
         CmdID::CmdSelectPhoneCaseScRsp,
         {0x68, 0xB1, 0xC0, 0x0F},
         {0x40, 0xB1, 0xC0, 0x0F},
         "SET PHONE CASE ID: 254001\n"},
        {"signature",
         CmdID::CmdSetSignatureCsReq,
         CmdID::CmdSetSignatureScRsp,
         {0x52, 0x03, 'h', 'i', 0xFF},
         {0x3A, 0x03, 'h', 'i', 0xFF},
         ""},
        {"signature, empty",
         CmdID::CmdSetSignatureCsReq,
         CmdID::CmdSetSignatureScRsp,
         {0x52, 0x00},
         {},
         ""},
        // The list comes back packed after the single id, also when it was
        // sent one value per tag.
        {"assist, unpacked",
         CmdID::CmdSetAssistAvatarCsReq,
         CmdID::CmdSetAssistAvatarScRsp,
         {0x48, 0x03, 0x48, 0x01, 0x50, 0x05},
         {0x68, 0x05, 0x22, 0x02, 0x03, 0x01},
         ""},
        {"assist, packed",
         CmdID::CmdSetAssistAvatarCsReq,
         CmdID::CmdSetAssistAvatarScRsp,
         {0x4A, 0x02, 0x03, 0x01},
         {0x22, 0x02, 0x03, 0x01},
         ""},
        // Elements keep their order and both fields (pos 15, avatar_id 1).
        {"display",
         CmdID::CmdSetDisplayAvatarCsReq,
         CmdID::CmdSetDisplayAvatarScRsp,
         {0x1A, 0x04, 0x78, 0x02, 0x08, 0x09, 0x1A, 0x02, 0x08, 0x04},
         {0x1A, 0x04, 0x78, 0x02, 0x08, 0x09, 0x1A, 0x02, 0x08, 0x04},
         ""},
        {"display, empty",
         CmdID::CmdSetDisplayAvatarCsReq,
         CmdID::CmdSetDisplayAvatarScRsp,
         {},
         {},
         ""},
    };
    // All cases run in order on one server and one session, and each answer is read before the
    // next request is sent.
    DirectServer server;
    DirectClient client(server);
    for (const auto& c : cases) {
        // A new capture for each case means traces() returns only the lines logged during that
        // case.
        LogCapture log;
        ASSERT_TRUE(client.sendRaw(c.request, c.request_body)) << c.what;
        EXPECT_EQ(bodyOf(client, c.answer), c.answer_body) << c.what;
        // The trace comes before the answer, so it is there once the answer is.
        const auto lines = log.traces();
        // When a trace is expected it must be the only trace line, ending in a newline and
        // carrying the value, or 0 when none was given.
        if (c.trace.empty())
            EXPECT_TRUE(lines.empty()) << c.what;
        else
            EXPECT_EQ(lines, std::vector<std::string>{c.trace}) << c.what;
    }
}

// The setting is echoed with its one variant: the last variant field of the
// body, a bool one written even when false.
TEST(ProfileTest, SettingIsEchoedWithTheLastVariantOfTheBody) {
    struct Case {
        const char* what;
        Bytes request_body, answer_body;
    };
    // Request bodies wrap the setting under tag 0x5A and answers under 0x22. Only the last variant
    // in wire order survives: an earlier bool is dropped in favour of a later message, and an
    // earlier message in favour of a later bool. Any non-zero bool value is written back as 1,
    // false is still written, and an empty setting comes back empty.
    const Case cases[] = {
        {"no setting", {}, {}},
        {"setting without a variant", {0x5A, 0x00}, {0x22, 0x00}},
        {"display_diary false", {0x5A, 0x02, 0x50, 0x00}, {0x22, 0x02, 0x50, 0x00}},
        {"any non-zero varint is true", {0x5A, 0x02, 0x50, 0x05}, {0x22, 0x02, 0x50, 0x01}},
        {"last of two bool variants",
         {0x5A, 0x05, 0x58, 0x01, 0xF0, 0x7E, 0x00},
         {0x22, 0x03, 0xF0, 0x7E, 0x00}},
        // JOILOEJCKCE comes back in its wire order: 5, 15, 14.
        {"message variant after a bool",
         {0x5A, 0x0A, 0x58, 0x01, 0x6A, 0x06, 0x78, 0x01, 0x28, 0x01, 0x70, 0x07},
         {0x22, 0x08, 0x6A, 0x06, 0x28, 0x01, 0x78, 0x01, 0x70, 0x07}},
        {"bool after the message variant",
         {0x5A, 0x07, 0x6A, 0x02, 0x28, 0x01, 0xE8, 0x25, 0x01},
         {0x22, 0x03, 0xE8, 0x25, 0x01}},
        {"message variant with nothing set", {0x5A, 0x02, 0x6A, 0x00}, {0x22, 0x02, 0x6A, 0x00}},
    };
    DirectServer server;
    DirectClient client(server);
    // Every case uses the same session, so each answer shows that nothing from an earlier setting
    // is carried into a later one.
    for (const auto& c : cases) {
        ASSERT_TRUE(client.sendRaw(CmdID::CmdUpdatePlayerSettingCsReq, c.request_body)) << c.what;
        EXPECT_EQ(bodyOf(client, CmdID::CmdUpdatePlayerSettingScRsp), c.answer_body) << c.what;
    }
}

// One card for every uid: level 70, world level 6, the head icon and the head
// frame; the uid only when one was asked for.
TEST(ProfileTest, DetailCardIsTheSameForEveryUid) {
    // detail_info (11) = head_frame_info (2033) {expire 4294967295, item 226004},
    // world_level 6, head_icon 200139, level 70, then uid (15) when not 0.
    const Bytes card = {0x8A, 0x7F, 0x0A, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x38, 0xD4,
                        0xE5, 0x0D, 0x30, 0x06, 0x40, 0xCB, 0x9B, 0x0C, 0x58, 0x46};
    // Builds the expected body: tag 0x5A, a one-byte length, the card, then the uid field. The
    // single length byte only holds while card and uid together stay under 128 bytes. Here they
    // are 21 bytes plus at most 3.
    auto answer = [&](Bytes uid_field) {
        Bytes body = {0x5A, static_cast<std::uint8_t>(card.size() + uid_field.size())};
        body.insert(body.end(), card.begin(), card.end());
        body.insert(body.end(), uid_field.begin(), uid_field.end());
        return body;
    };
    DirectServer server;
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPlayerDetailInfoCsReq));
    // An empty request has uid 0, so the answer carries no uid field.
    EXPECT_EQ(bodyOf(client, CmdID::CmdGetPlayerDetailInfoScRsp), answer({}));
    // The requested uid's varint bytes come back unchanged after the answer's uid tag, 0x78, which
    // replaces the request's 0x50.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPlayerDetailInfoCsReq, Bytes{0x50, 0xD0, 0x0F}));
    EXPECT_EQ(bodyOf(client, CmdID::CmdGetPlayerDetailInfoScRsp), answer({0x78, 0xD0, 0x0F}));
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPlayerDetailInfoCsReq, Bytes{0x50, 0x01}));
    EXPECT_EQ(bodyOf(client, CmdID::CmdGetPlayerDetailInfoScRsp), answer({0x78, 0x01}));
}

} // namespace
