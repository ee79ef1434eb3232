/*
 * Drives a running game server through one client connection, covering the player services that
 * follow the token and login: phone, board, detail card, settings, mail, pets, activities,
 * preferences, missions, tutorials, friends and chat. The first test sends each request, decodes
 * the answer with the protocol types and checks its values. It re-fetches some data and compares
 * the raw bodies to show that a change did not persist. The second test starts its own server and
 * compares fixed answers byte for byte against bodies built by the local Wire writer, so a fault
 * in the encoder cannot hide on both sides. Frames are read in the order the requests were sent,
 * so each request's replies must be read before the next request.
 */
#include "protocol/activity_service.pb.hpp"
#include "protocol/friend_service.pb.hpp"
#include "protocol/login_service.pb.hpp"
#include "protocol/mail_service.pb.hpp"
#include "protocol/mission_service.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/pet_service.pb.hpp"
#include "protocol/profile_service.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/mailbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Ids = std::vector<std::uint32_t>;

// Builds the run first, first+1, …, first+count-1; for example idRange(220000, 9) gives 220000
// through 220008. A count of zero gives an empty list, and the sum wraps under unsigned arithmetic
// if it passes the 32-bit range.
Ids idRange(std::uint32_t first, std::uint32_t count) {
    Ids ids(count);
    for (std::uint32_t i = 0; i < count; ++i)
        ids[i] = first + i;
    return ids;
}

// The player services after the token and the login, over the sample data set: the
// phone, the board, the detail card and the settings; mail and taking it;
// pets; activities and preferences; missions and tutorials; the friend list
// and the chat history. Every answer is decoded and checked; where one request
// gets several frames they are read one by one, in order.
TEST(PlayerServicesTest, FromPhoneToChatHistory) {
    // The server fixture is declared before the client so the client can take its port; the log
    // capture collects the trace lines checked at the end of the test.
    GameServerFixture server;
    GameClient client(server.port());
    LogCapture log;

    // Session start: token and login.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdPlayerGetTokenCsReq));
    // The token answer is compared as raw bytes rather than decoded, so any extra or reordered
    // field makes it fail.
    EXPECT_EQ(client.receiveBody(CmdID::CmdPlayerGetTokenScRsp), (Bytes{0x18, 0x01}));
    proto::PlayerLoginCsReq login;
    // Every byte of this value is different, so a truncated echo, or one with its bytes out of
    // order, fails the equality below.
    login.login_random = 0x0102030405060708ull;
    ASSERT_TRUE(client.send(login));
    {
        auto answer = client.receive<proto::PlayerLoginScRsp>();
        EXPECT_EQ(answer.login_random, 0x0102030405060708ull);
        EXPECT_TRUE(answer.basic_info);
    }

    // Phone.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPhoneDataCsReq));
    {
        auto phone = client.receive<proto::GetPhoneDataScRsp>();
        EXPECT_EQ(phone.owned_chat_bubbles, idRange(220000, 9));
        EXPECT_EQ(phone.owned_phone_themes, idRange(221000, 13));
        EXPECT_EQ(phone.owned_phone_cases, (Ids{254000, 254001}));
        EXPECT_EQ(phone.cur_phone_case, 254001u);
        // Before any selection the current bubble and theme are zero while a current case is
        // already set; the three Select requests below then move each of them.
        EXPECT_EQ(phone.cur_chat_bubble, 0u);
        EXPECT_EQ(phone.cur_phone_theme, 0u);
        EXPECT_EQ(phone.retcode, 0u);
    }
    proto::SelectPhoneThemeCsReq theme;
    theme.theme_id = 221003;
    ASSERT_TRUE(client.send(theme));
    EXPECT_EQ(client.receive<proto::SelectPhoneThemeScRsp>().cur_phone_theme, 221003u);
    proto::SelectChatBubbleCsReq bubble;
    bubble.bubble_id = 220004;
    ASSERT_TRUE(client.send(bubble));
    EXPECT_EQ(client.receive<proto::SelectChatBubbleScRsp>().cur_chat_bubble, 220004u);
    proto::SelectPhoneCaseCsReq phone_case;
    phone_case.phone_case_id = 254000;
    ASSERT_TRUE(client.send(phone_case));
    EXPECT_EQ(client.receive<proto::SelectPhoneCaseScRsp>().cur_phone_case, 254000u);

    // Board: fixed, with the sample icon table in its order.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPlayerBoardDataCsReq));
    {
        auto board = client.receive<proto::GetPlayerBoardDataScRsp>();
        EXPECT_EQ(board.unlocked_personal_card_list, (Ids{253000, 253001, 253002}));
        EXPECT_EQ(board.current_personal_card_id, 253001u);
        EXPECT_EQ(board.current_head_icon_id, 200139u);
        ASSERT_TRUE(board.head_frame_info);
        EXPECT_EQ(board.head_frame_info->head_frame_item_id, 226004u);
        // The expire time is compared as a full 32-bit unsigned value, which catches an answer
        // that narrows it to a signed type.
        EXPECT_EQ(board.head_frame_info->head_frame_expire_time, 4294967295);
        EXPECT_TRUE(board.signature.empty());
        EXPECT_EQ(board.assist_avatar_id_list, (Ids{1407, 1403, 1402}));
        ASSERT_TRUE(board.display_avatar_vec);
        EXPECT_TRUE(board.display_avatar_vec->is_display);
        std::vector<std::tuple<std::uint32_t, std::uint32_t>> shown;
        for (const auto& d : board.display_avatar_vec->display_avatar_list)
            shown.emplace_back(d.avatar_id, d.pos);
        EXPECT_EQ(shown, (std::vector<std::tuple<std::uint32_t, std::uint32_t>>{
                             {1401, 1}, {1001, 2}, {1225, 3}, {1317, 4}, {1222, 5}}));
        Ids icons;
        for (const auto& icon : board.unlocked_head_icon_list)
            icons.push_back(icon.id);
        EXPECT_EQ(icons, (Ids{200001, 200002, 201001, 201004, 201304, 208001}));
    }
    proto::SetSignatureCsReq signature;
    signature.signature = "on the road";
    ASSERT_TRUE(client.send(signature));
    EXPECT_EQ(client.receive<proto::SetSignatureScRsp>().signature, "on the road");
    proto::SetHeadIconCsReq head_icon;
    head_icon.id = 201004;
    ASSERT_TRUE(client.send(head_icon));
    EXPECT_EQ(client.receive<proto::SetHeadIconScRsp>().current_head_icon_id, 201004u);
    proto::SetPersonalCardCsReq card;
    card.id = 253002;
    ASSERT_TRUE(client.send(card));
    EXPECT_EQ(client.receive<proto::SetPersonalCardScRsp>().current_personal_card_id, 253002u);
    proto::SetDisplayAvatarCsReq display;
    // The entries go in with position 1 before position 0, and the echo must match in that order,
    // so the server must not sort or renumber them.
    display.display_avatar_list = {{.pos = 1, .avatar_id = 1310}, {.pos = 0, .avatar_id = 1005}};
    ASSERT_TRUE(client.send(display));
    EXPECT_EQ(client.receive<proto::SetDisplayAvatarScRsp>().display_avatar_list,
              display.display_avatar_list);
    proto::SetAssistAvatarCsReq assist;
    assist.avatar_id_list = {1005, 1310};
    assist.avatar_id = 1005;
    ASSERT_TRUE(client.send(assist));
    {
        auto answer = client.receive<proto::SetAssistAvatarScRsp>();
        EXPECT_EQ(answer.avatar_id, 1005u);
        EXPECT_EQ(answer.avatar_id_list, (Ids{1005, 1310}));
    }
    proto::SetGameplayBirthdayCsReq birthday;
    birthday.birthday = 1231;
    ASSERT_TRUE(client.send(birthday));
    EXPECT_EQ(client.receive<proto::SetGameplayBirthdayScRsp>().birthday, 1231u);

    // Detail card: the same card for the player and for the built-in friend.
    for (std::uint32_t uid : {1u, 2000u}) {
        proto::GetPlayerDetailInfoCsReq request;
        request.uid = uid;
        ASSERT_TRUE(client.send(request));
        auto answer = client.receive<proto::GetPlayerDetailInfoScRsp>();
        ASSERT_TRUE(answer.detail_info);
        const proto::PlayerDetailInfo& detail = *answer.detail_info;
        EXPECT_EQ(detail.uid, uid);
        EXPECT_EQ(detail.level, 70u);
        EXPECT_EQ(detail.world_level, 6u);
        EXPECT_EQ(detail.head_icon, 200139u);
        ASSERT_TRUE(detail.head_frame_info);
        EXPECT_EQ(detail.head_frame_info->head_frame_item_id, 226004u);
        EXPECT_EQ(detail.head_frame_info->head_frame_expire_time, 4294967295);
        EXPECT_TRUE(detail.nickname.empty());
        EXPECT_TRUE(detail.signature.empty());
        EXPECT_FALSE(detail.is_banned);
        EXPECT_FALSE(detail.JLMNICAHJDE);
    }

    // Settings: the one variant comes back, a false bool included.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdUpdatePlayerSettingCsReq, Bytes{0x5A, 0x02, 0x50, 0x00}));
    // The setting is compared at the byte level, so a value that an encoder would normally leave
    // off the wire has to come back present.
    EXPECT_EQ(client.receiveBody(CmdID::CmdUpdatePlayerSettingScRsp),
              (Bytes{0x22, 0x02, 0x50, 0x00}));
    {
        proto::UpdatePlayerSettingCsReq setting;
        // The same kind of setting is built through the encoder, this time with a true flag and a
        // nonzero number, and is expected back unchanged, so the echo works for decoded values as
        // well as raw bytes.
        setting.player_setting.emplace().NBGNMDMGLFG =
            proto::UpdatePlayerSetting::DJOCMCHFPBM{{.KMJDILDGDPC = true, .CLMPHKHLGIP = 3}};
        ASSERT_TRUE(client.send(setting));
        EXPECT_EQ(client.receive<proto::UpdatePlayerSettingScRsp>().player_setting,
                  setting.player_setting);
    }

    // Mail and taking it: acknowledged, nothing granted, the mail unchanged.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetMailCsReq));
    // The first mailbox body is kept as raw bytes so that, after the attachments are taken, the
    // second fetch can be compared against it byte for byte.
    const Bytes mailbox = client.receiveBody(CmdID::CmdGetMailScRsp);
    ASSERT_NO_FATAL_FAILURE(expectBuiltInMailbox(mailbox));
    proto::TakeMailAttachmentCsReq take;
    take.mail_id_list = {1, 7};
    ASSERT_TRUE(client.send(take));
    {
        auto taken = client.receive<proto::TakeMailAttachmentScRsp>();
        // Both requested ids come back as succeeded even though, as the re-fetch below shows, no
        // mail changes state.
        EXPECT_EQ(taken.succ_mail_id_list, (Ids{1, 7}));
    }
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetMailCsReq));
    EXPECT_EQ(client.receiveBody(CmdID::CmdGetMailScRsp), mailbox);

    // Pets: the summon's change notification comes before its answer.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPetDataCsReq));
    const Bytes pet_data = client.receiveBody(CmdID::CmdGetPetDataScRsp);
    {
        auto pets = proto::decode<proto::GetPetDataScRsp>(pet_data);
        ASSERT_TRUE(pets);
        EXPECT_EQ(pets->unlocked_pet_id, (Ids{251001, 251002, 251003}));
        EXPECT_EQ(pets->cur_pet_id, 1003u);
    }
    proto::SummonPetCsReq summon;
    summon.summoned_pet_id = 251002;
    ASSERT_TRUE(client.send(summon));
    // The notification is read before the answer; reading the answer first would fail, because
    // frames are taken in arrival order.
    EXPECT_EQ(client.receive<proto::CurPetChangedScNotify>().cur_pet_id, 251002u);
    {
        auto answer = client.receive<proto::SummonPetScRsp>();
        EXPECT_EQ(answer.select_pet_id, 251002u);
        EXPECT_EQ(answer.cur_pet_id, 251002u);
    }
    proto::RecallPetCsReq recall;
    recall.summoned_pet_id = 251002;
    ASSERT_TRUE(client.send(recall));
    {
        auto answer = client.receive<proto::RecallPetScRsp>();
        // The recall answer still reports 251002 as current, yet the pet data fetched next equals
        // the original body with 1003 current, so neither the summon nor the recall is stored.
        EXPECT_EQ(answer.cur_pet_id, 251002u);
        EXPECT_EQ(answer.select_pet_id, 251002u);
    }
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPetDataCsReq));
    EXPECT_EQ(client.receiveBody(CmdID::CmdGetPetDataScRsp), pet_data);

    // Activities: the sample table has activity 1001 (panel 10001, modules
    // 100101 and 100102) and activity 1002 (no panel, module 100201).
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetActivityScheduleConfigCsReq));
    {
        using Schedule = std::tuple<std::uint32_t, std::uint32_t, std::int64_t, std::int64_t>;
        std::vector<Schedule> schedules;
        for (const auto& s : client.receive<proto::GetActivityScheduleConfigScRsp>().schedule_data)
            schedules.emplace_back(s.activity_id, s.panel_id, s.begin_time, s.end_time);
        // In the answer the activity_id field carries the module ids and panel_id carries the
        // activity ids, which is why each tuple pairs 100101 with 1001; activity 1002 shows up
        // even though it has no panel.
        constexpr std::int64_t begin = 1664308800, end = 4294967295;
        EXPECT_EQ(schedules, (std::vector<Schedule>{{100101, 1001, begin, end},
                                                    {100102, 1001, begin, end},
                                                    {100201, 1002, begin, end}}));
    }
    proto::UpdateServerPrefsDataCsReq prefs;
    prefs.server_prefs.emplace().server_prefs_id = 4;
    prefs.server_prefs->data = {0x01, 0x02};
    ASSERT_TRUE(client.send(prefs));
    // Only the prefs id comes back; the data bytes sent with it are not echoed, so they are not
    // checked.
    EXPECT_EQ(client.receive<proto::UpdateServerPrefsDataScRsp>().server_prefs_id, 4u);

    // Missions and tutorials, from the sample tables.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetTutorialGuideCsReq));
    {
        Ids guides;
        for (const auto& g : client.receive<proto::GetTutorialGuideScRsp>().tutorial_guide_list) {
            guides.push_back(g.id);
            EXPECT_EQ(g.status, proto::TutorialStatus::TUTORIAL_FINISH);
        }
        EXPECT_EQ(guides, (Ids{1001, 1002, 1101}));
    }
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetTutorialCsReq));
    {
        Ids tutorials;
        for (const auto& t : client.receive<proto::GetTutorialScRsp>().tutorial_list) {
            tutorials.push_back(t.id);
            EXPECT_EQ(t.status, proto::TutorialStatus::TUTORIAL_FINISH);
        }
        EXPECT_EQ(tutorials, (Ids{1001, 1002, 1003, 2001}));
    }
    proto::GetMissionStatusCsReq mission_status;
    // The sub-mission list repeats 100010101 on purpose; the check on subs below needs the answer
    // to keep the duplicate and the request order, with one entry per requested id.
    mission_status.sub_mission_id_list = {100010101, 100010102, 100010101};
    mission_status.main_mission_id_list = {1000101};
    ASSERT_TRUE(client.send(mission_status));
    {
        auto answer = client.receive<proto::GetMissionStatusScRsp>();
        // The finished main missions are a fixed list of four, whatever main mission ids the
        // request names.
        const Ids mains{1000101, 1000102, 1000201, 4030001};
        EXPECT_EQ(answer.finished_main_mission_id_list, mains);
        EXPECT_EQ(answer.curversion_finished_main_mission_id_list, mains);
        EXPECT_TRUE(answer.unfinished_main_mission_id_list.empty());
        EXPECT_TRUE(answer.disabled_main_mission_id_list.empty());
        Ids subs;
        for (const auto& m : answer.sub_mission_status_list) {
            subs.push_back(m.id);
            EXPECT_EQ(m.status, proto::MissionStatus::MISSION_FINISH);
            EXPECT_EQ(m.progress, 1u);
        }
        EXPECT_EQ(subs, mission_status.sub_mission_id_list);
    }
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetQuestDataCsReq));
    {
        Ids quests;
        for (const auto& q : client.receive<proto::GetQuestDataScRsp>().quest_list) {
            quests.push_back(q.id);
            EXPECT_EQ(q.status, proto::QuestStatus::QUEST_CLOSE);
            EXPECT_EQ(q.progress, 200u);
        }
        EXPECT_EQ(quests, (Ids{1001001, 1001002, 2001001}));
    }
    proto::UnlockTutorialGuideCsReq unlock_guide;
    unlock_guide.group_id = 1101;
    ASSERT_TRUE(client.send(unlock_guide));
    client.expectEmpty(CmdID::CmdUnlockTutorialGuideScRsp);
    proto::UnlockTutorialCsReq unlock_tutorial;
    unlock_tutorial.tutorial_id = 2001;
    ASSERT_TRUE(client.send(unlock_tutorial));
    client.expectEmpty(CmdID::CmdUnlockTutorialScRsp);
    proto::FinishTalkMissionCsReq talk;
    talk.sub_mission_id = 100010101;
    talk.talk_str = "bye";
    // The second entry has an empty string and a zero index, so the echo check covers values that
    // an encoder leaves off the wire.
    talk.custom_value_list = {{.custom_value = 2, .NJCEOHLHJDP = "a", .index = 1},
                              {.custom_value = 5, .NJCEOHLHJDP = "", .index = 0}};
    ASSERT_TRUE(client.send(talk));
    {
        auto answer = client.receive<proto::FinishTalkMissionScRsp>();
        EXPECT_EQ(answer.sub_mission_id, 100010101u);
        EXPECT_EQ(answer.talk_str, "bye");
        EXPECT_EQ(answer.custom_value_list, talk.custom_value_list);
    }

    // Friend list: the built-in friend.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetFriendListInfoCsReq));
    {
        auto friends = client.receive<proto::GetFriendListInfoScRsp>();
        ASSERT_EQ(friends.friend_list.size(), 1u);
        const proto::FriendSimpleInfo& pal = friends.friend_list[0];
        EXPECT_EQ(pal.remark_name, "Tamsiel");
        EXPECT_EQ(pal.playing_state, proto::PlayingState::PLAYING_CHALLENGE_PEAK);
        EXPECT_TRUE(pal.is_marked);
        ASSERT_TRUE(pal.player_info);
        EXPECT_EQ(pal.player_info->uid, 2000u);
        EXPECT_EQ(pal.player_info->nickname, "Brisvane");
        EXPECT_EQ(pal.player_info->level, 99u);
        EXPECT_EQ(pal.player_info->signature, "DBKAHHK");
        EXPECT_EQ(pal.player_info->online_status,
                  proto::FriendOnlineStatus::FRIEND_ONLINE_STATUS_ONLINE);
        Ids assists;
        for (const auto& a : pal.player_info->assist_simple_info_list)
            assists.push_back(a.avatar_id);
        EXPECT_EQ(assists, (Ids{1409, 1415, 1407}));
    }

    // Chat history: four messages from the friend, in order, to uid 1.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPrivateChatHistoryCsReq));
    {
        auto history = client.receive<proto::GetPrivateChatHistoryScRsp>();
        EXPECT_EQ(history.contact_side, 2000u);
        EXPECT_EQ(history.target_side, 1u);
        ASSERT_EQ(history.chat_message_list.size(), 4u);
        const auto& first = history.chat_message_list[0].content;
        // Only the two ends of the first message are pinned, so the text between them can change
        // without failing the test.
        EXPECT_TRUE(first.starts_with("Use https://")) << first;
        EXPECT_TRUE(first.ends_with(".invalid/README.md#battle-configuration to setup config"))
            << first;
        EXPECT_EQ(history.chat_message_list[1].content, "/help for command list");
        EXPECT_EQ(history.chat_message_list[2].content, "to use command, use '/' first");
        EXPECT_EQ(history.chat_message_list[3].message_type, proto::MsgType::MSG_TYPE_EMOJI);
        EXPECT_EQ(history.chat_message_list[3].extra_id, 122004u);
        EXPECT_TRUE(history.chat_message_list[3].content.empty());
        // Each of the four messages, including the emoji one, must come from the built-in friend's
        // uid.
        for (const auto& m : history.chat_message_list)
            EXPECT_EQ(m.sender_id, 2000u);
    }
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetChatEmojiListCsReq));
    client.expectEmpty(CmdID::CmdGetChatEmojiListScRsp);
    EXPECT_TRUE(client.quiet());

    // The trace lines of the stretch, in the order of their requests.
    EXPECT_EQ(log.traces(), (std::vector<std::string>{
                                "SET PHONE CASE ID: 254000\n",
                                "SET HEAD ICON ID: 201004\n",
                                "REQUEST SUMMON PET: 251002\n",
                                "REQUEST RECALL PET: 251002\n",
                                "UNLOCK TUTORIAL GUIDE ID: 1101\n",
                                "UNLOCK TUTORIAL ID: 2001\n",
                            }));
}

// A protobuf writer for expected bodies, written by hand from the field
// numbers and the wire order the answers are laid out in, so the expected
// bytes do not come from the encoder under test.
class Wire {
public:
    // A zero value is left off the wire, matching how the answers omit default scalars; a field
    // whose value is zero can therefore never be written with this method.
    Wire& varint(std::uint32_t field, std::uint64_t value) {
        if (value == 0) return *this;
        tag(field, 0);
        put(bytes_, value);
        return *this;
    }
    // The values are written as one length-delimited block of varints with no tag for each
    // element; an empty list writes nothing at all.
    Wire& packed(std::uint32_t field, const Ids& values) {
        if (values.empty()) return *this;
        Bytes inner;
        for (auto v : values)
            put(inner, v);
        return lengthDelimited(field, inner);
    }
    Wire& text(std::uint32_t field, std::string_view value) {
        if (value.empty()) return *this;
        return lengthDelimited(field, Bytes(value.begin(), value.end()));
    }
    // A present sub-message, written even when empty.
    Wire& message(std::uint32_t field, const Wire& inner) {
        return lengthDelimited(field, inner.bytes_);
    }
    const Bytes& bytes() const { return bytes_; }

private:
    // Base-128 varint, low seven bits first, with the high bit set on every byte but the last; for
    // example 300 is written as 0xAC 0x02, since 300 & 0x7F = 0x2C gains the 0x80 bit and 300 >> 7
    // = 2.
    static void put(Bytes& out, std::uint64_t value) {
        while (value >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    // The tag is itself a varint of field << 3 | type, so fields up to 15 take one byte (field 15
    // as a varint gives 0x78), while field 16 and above take two.
    void tag(std::uint32_t field, std::uint32_t type) { put(bytes_, field << 3 | type); }
    Wire& lengthDelimited(std::uint32_t field, const Bytes& inner) {
        tag(field, 2);
        // The length is the byte count of the finished inner body, written as a varint before the
        // body is copied in.
        put(bytes_, inner.size());
        bytes_.insert(bytes_.end(), inner.begin(), inner.end());
        return *this;
    }
    Bytes bytes_;
};

// An item entry: the id under field 8, then the count under field 13; a zero id or count is left
// out by varint.
Wire item(std::uint32_t item_id, std::uint32_t num) {
    return Wire().varint(8, item_id).varint(13, num);
}

// The fixed answers, byte for byte, over the sample data set: the phone, the
// board, the mailbox, the pets, the activities, the mission status and the
// quests. Fields go in the wire order of each answer; zeros, false and empty
// lists stay off the wire.
TEST(PlayerServicesTest, FixedAnswersOnTheWire) {
    // A fresh server, so the phone, board and pet values changed in the other test do not show
    // here and the defaults are compared.
    GameServerFixture server;
    GameClient client(server.port());

    // The board is assembled in the answer's wire order, not in field-number order: card list,
    // display block, assist list, current card, head frame, head icon, then one sub-message per
    // icon.
    Wire board;
    board.packed(12, {253000, 253001, 253002});
    {
        Wire shown;
        // The display block opens with its flag, then one sub-message per shown avatar, each
        // writing pos before avatar id.
        shown.varint(10, 1);
        for (auto [avatar, pos] :
             {std::pair{1401u, 1u}, {1001u, 2u}, {1225u, 3u}, {1317u, 4u}, {1222u, 5u}})
            shown.message(15, Wire().varint(15, pos).varint(1, avatar));
        board.message(11, shown);
    }
    board.packed(15, {1407, 1403, 1402})
        .varint(13, 253001)
        .message(7, Wire().varint(4, 4294967295u).varint(7, 226004))
        .varint(2, 200139);
    // Each unlocked icon is a separate sub-message under field 3, appended after the head icon id,
    // in the order of the sample icon table.
    for (std::uint32_t icon : {200001, 200002, 201001, 201004, 201304, 208001})
        board.message(3, Wire().varint(11, icon));

    Wire mailbox;
    {
        Wire attachment;
        // The attachment holds three item sub-messages, all under field 1, and their order is part
        // of the expected bytes.
        attachment.message(1, item(1407, 1)).message(1, item(1321, 1)).message(1, item(1, 10000));
        Wire mail;
        mail.varint(10, 1723334400)
            .varint(14, 17186330890u)
            .text(15, "Readme")
            .varint(3, 1)
            .varint(9, 1)
            .text(4, "Companion")
            .message(8, attachment);
        // The mail sub-message sits between two scalar fields of the mailbox answer, both set to
        // 1.
        mailbox.varint(3, 1).message(12, mail).varint(1, 1);
    }

    Wire schedules;
    // Each schedule entry writes the activity before the module and the end time before the begin
    // time, the reverse of the order the first test reads them in.
    for (auto [module, activity] : {std::pair{100101u, 1001u}, {100102u, 1001u}, {100201u, 1002u}})
        schedules.message(9, Wire()
                                 .varint(13, activity)
                                 .varint(8, module)
                                 .varint(14, 4294967295u)
                                 .varint(11, 1664308800));

    proto::GetMissionStatusCsReq mission_request;
    mission_request.sub_mission_id_list = {100010101, 100010102, 100010101};
    mission_request.main_mission_id_list = {1000101};
    proto::Buffer mission_body;
    // Only this request body comes from the encoder under test; the expected answer next to it
    // stays hand-written.
    proto::encode(mission_request, mission_body);
    const Ids mains{1000101, 1000102, 1000201, 4030001};
    Wire missions;
    missions.packed(2, mains);
    // One status entry per requested id, duplicate included, each with the same two fixed values
    // before the id.
    for (std::uint32_t id : mission_request.sub_mission_id_list)
        missions.message(1, Wire().varint(2, 2).varint(4, 1).varint(15, id));
    // The same main-mission list is written twice, once before the status entries and once after
    // them, matching the two identical lists the first test checks.
    missions.packed(4, mains);

    Wire quests;
    for (std::uint32_t id : {1001001, 1001002, 2001001})
        quests.message(3, Wire().varint(13, 3).varint(1, id).varint(10, 200));

    // One request and its expected answer: an empty body sends a request with no fields, and the
    // expected body is compared whole.
    struct Case {
        const char* what;
        CmdID request;
        Bytes body;
        CmdID answer;
        Bytes expected;
    };
    // The cases run in sequence on one client against the same server, so none of them may change
    // state that a later case reads.
    const Case cases[] = {
        {"phone data",
         CmdID::CmdGetPhoneDataCsReq,
         {},
         CmdID::CmdGetPhoneDataScRsp,
         Wire()
             .packed(5, idRange(220000, 9))
             .packed(13, idRange(221000, 13))
             .varint(4, 254001)
             .packed(6, {254000, 254001})
             .bytes()},
        {"board",
         CmdID::CmdGetPlayerBoardDataCsReq,
         {},
         CmdID::CmdGetPlayerBoardDataScRsp,
         board.bytes()},
        {"mailbox", CmdID::CmdGetMailCsReq, {}, CmdID::CmdGetMailScRsp, mailbox.bytes()},
        {"pet data",
         CmdID::CmdGetPetDataCsReq,
         {},
         CmdID::CmdGetPetDataScRsp,
         Wire().packed(7, {251001, 251002, 251003}).varint(5, 1003).bytes()},
        {"activities",
         CmdID::CmdGetActivityScheduleConfigCsReq,
         {},
         CmdID::CmdGetActivityScheduleConfigScRsp,
         schedules.bytes()},
        {"mission status", CmdID::CmdGetMissionStatusCsReq,
         Bytes(mission_body.begin(), mission_body.end()), CmdID::CmdGetMissionStatusScRsp,
         missions.bytes()},
        {"quests", CmdID::CmdGetQuestDataCsReq, {}, CmdID::CmdGetQuestDataScRsp, quests.bytes()},
    };
    // ASSERT stops the loop at the first send that fails, while a mismatched body only records a
    // failure and moves on to the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(client.sendRaw(c.request, c.body));
        EXPECT_EQ(client.receiveBody(c.answer), c.expected);
    }
}

} // namespace
