/*
 * Serves the friend screens with one fixed friend and no stored state. builtinFriend builds that
 * friend's profile from constants and the assist table, and fromFriend wraps a text or an emoji as
 * a message sent from the friend's uid. The three handlers never read their requests, and they
 * rebuild their answers on every call. routes() exposes the handlers through a static table.
 */
#include "gameserver/src/services/friend.hpp"

#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/net/session.hpp"
#include "protocol/friend_service.pb.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace brisvane::gameserver::services::friends {
namespace {

using data::kBuiltinFriendUid;
using data::kPlayerChatUid;

// One assist slot of the built-in friend: pos is the slot index, and avatar_id and level are
// copied unchanged into an AssistSimpleInfo.
struct Assist {
    std::uint32_t pos;
    std::uint32_t avatar_id;
    std::uint32_t level;
};

// Positions 0, 1 and 2, emitted in this order as the friend's assist list.
constexpr std::array<Assist, 3> kBuiltinFriendAssists{Assist{0, 1409, 80}, Assist{1, 1415, 80},
                                                      Assist{2, 1407, 80}};

// Where a player learns to write the battle configuration: the README's
// section, under a placeholder host of the reserved .invalid domain. A fixed
// text; nothing from a client goes into it.
constexpr std::string_view kConfigHelpText =
    "Use https://brisvane.invalid/README.md#battle-configuration to setup config";
constexpr std::uint32_t kGreetingEmoji = 122004;

// Builds a new profile on each call; it fills the assists first, then the player fields, then
// wraps them with the remark, playing state and mark.
proto::FriendSimpleInfo builtinFriend() {
    proto::PlayerSimpleInfo player;
    for (const auto& [pos, avatar_id, level] : kBuiltinFriendAssists) {
        proto::AssistSimpleInfo& assist = player.assist_simple_info_list.emplace_back();
        assist.pos = pos;
        assist.avatar_id = avatar_id;
        assist.level = level;
    }
    player.chat_bubble_id = 220008;
    player.nickname = "Brisvane";
    proto::HeadFrameInfo frame;
    // 4294967295 is the largest value a 32-bit unsigned field can hold.
    frame.head_frame_expire_time = 4294967295;
    frame.head_frame_item_id = 226004;
    player.head_frame_info = frame;
    player.uid = kBuiltinFriendUid;
    player.platform = proto::PlatformType::ANDROID;
    player.online_status = proto::FriendOnlineStatus::FRIEND_ONLINE_STATUS_ONLINE;
    player.personal_card = 253001;
    player.signature = "DBKAHHK";
    player.level = 99;
    player.head_icon = 200139;

    proto::FriendSimpleInfo info;
    info.player_info = std::move(player);
    info.remark_name = "Tamsiel";
    info.playing_state = proto::PlayingState::PLAYING_CHALLENGE_PEAK;
    info.is_marked = true;
    return info;
}

// Text messages keep extra_id at its default of 0; the emoji message passes an empty content and
// carries the emoji id in extra_id.
proto::ChatMessageData fromFriend(proto::MsgType type, std::string_view content,
                                  std::uint32_t extra_id = 0) {
    proto::ChatMessageData message;
    message.message_type = type;
    message.extra_id = extra_id;
    message.sender_id = kBuiltinFriendUid;
    message.content = content;
    return message;
}

// The list always holds exactly one entry, the built-in friend.
Status onGetFriendListInfo(Session& session, const proto::GetFriendListInfoCsReq&) {
    proto::GetFriendListInfoScRsp answer;
    answer.friend_list.push_back(builtinFriend());
    return session.send(answer);
}

// The same opening history whatever contact the request names; the lines the
// GM commands send are not added to it.
Status onPrivateChatHistory(Session& session, const proto::GetPrivateChatHistoryCsReq&) {
    using enum proto::MsgType;
    proto::GetPrivateChatHistoryScRsp answer;
    answer.contact_side = kBuiltinFriendUid;
    answer.chat_message_list = {
        fromFriend(MSG_TYPE_CUSTOM_TEXT, kConfigHelpText),
        fromFriend(MSG_TYPE_CUSTOM_TEXT, "/help for command list"),
        fromFriend(MSG_TYPE_CUSTOM_TEXT, "to use command, use '/' first"),
        fromFriend(MSG_TYPE_EMOJI, "", kGreetingEmoji),
    };
    // contact_side is the friend's uid and target_side the player's chat uid, so each listed
    // message reads as sent from the friend to the player.
    answer.target_side = kPlayerChatUid;
    return session.send(answer);
}

// Answers with an empty emoji list.
Status onChatEmojiList(Session& session, const proto::GetChatEmojiListCsReq&) {
    return session.send(proto::GetChatEmojiListScRsp{});
}

} // namespace

// The table is static, so the returned span stays valid for the life of the program.
std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onGetFriendListInfo>(),
        route<onPrivateChatHistory>(),
        route<onChatEmojiList>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::friends
