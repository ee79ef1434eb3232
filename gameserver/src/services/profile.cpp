/*
 * Serves the phone, the player board, the detail card and the player settings without storing any
 * profile state. Queries are filled from the constants here, from the owned-id lists in the data
 * header and, for head icons, from the session's config cache. Each set or select request is
 * answered with its own values copied back, with no ownership or range check. routes() hands the
 * thirteen handlers to the service list as one static table.
 */
#include "gameserver/src/services/profile.hpp"

#include "common/log.hpp"
#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/profile_service.pb.hpp"
#include "protocol/social.pb.hpp"

#include <array>
#include <cstdint>

namespace brisvane::gameserver::services::profile {
namespace {

// The assist avatars shown on the player board.
constexpr std::array<std::uint32_t, 3> kSupportAvatar{1407, 1403, 1402};
// The board's showcase, shown at positions 1 to 5 in this order.
constexpr std::array<std::uint32_t, 5> kDisplayAvatars{1401, 1001, 1225, 1317, 1222};

constexpr std::uint32_t kCurrentPersonalCard = 253001;
constexpr std::uint32_t kCurrentHeadIcon = 200139;
constexpr std::uint32_t kCurrentPhoneCase = 254001;
constexpr std::uint32_t kHeadFrameItem = 226004;
// The board and the detail card both use this expiry, through headFrame().
constexpr std::int64_t kHeadFrameExpireTime = 4294967295;
constexpr std::uint32_t kDetailLevel = 70;
constexpr std::uint32_t kDetailWorldLevel = 6;

// Copies any range that has begin() and end() into a fresh vector, so each answer owns its list
// and the constant tables are never touched. An empty range gives an empty list.
template <typename Ids> std::vector<std::uint32_t> idList(const Ids& ids) {
    return {ids.begin(), ids.end()};
}

// Builds the frame in one place so the player board and the detail card always show the same frame
// item and expiry.
proto::HeadFrameInfo headFrame() {
    proto::HeadFrameInfo frame;
    frame.head_frame_expire_time = kHeadFrameExpireTime;
    frame.head_frame_item_id = kHeadFrameItem;
    return frame;
}

Status onGetPhoneData(Session& session, const proto::GetPhoneDataCsReq&) {
    proto::GetPhoneDataScRsp answer;
    // The three owned lists come whole from the data tables. Only the current phone case is fixed
    // here, and no current theme or bubble is set.
    answer.owned_chat_bubbles = idList(data::kOwnedChatBubbles);
    answer.owned_phone_themes = idList(data::kOwnedPhoneThemes);
    answer.owned_phone_cases = idList(data::kOwnedPhoneCases);
    answer.cur_phone_case = kCurrentPhoneCase;
    return session.send(answer);
}

Status onSelectPhoneTheme(Session& session, const proto::SelectPhoneThemeCsReq& request) {
    proto::SelectPhoneThemeScRsp answer;
    answer.cur_phone_theme = request.theme_id;
    return session.send(answer);
}

Status onSelectChatBubble(Session& session, const proto::SelectChatBubbleCsReq& request) {
    proto::SelectChatBubbleScRsp answer;
    answer.cur_chat_bubble = request.bubble_id;
    return session.send(answer);
}

Status onGetPlayerBoardData(Session& session, const proto::GetPlayerBoardDataCsReq&) {
    proto::GetPlayerBoardDataScRsp answer;
    answer.unlocked_personal_card_list = idList(data::kOwnedPersonalCardSkin);
    answer.current_personal_card_id = kCurrentPersonalCard;
    answer.current_head_icon_id = kCurrentHeadIcon;
    // The head frame is a fresh copy built by headFrame(), not shared state.
    answer.head_frame_info = headFrame();
    answer.assist_avatar_id_list = idList(kSupportAvatar);

    proto::DisplayAvatarVec showcase;
    showcase.is_display = true;
    // pos is pre-incremented, so positions start at 1. For example, 1401 gets pos 1, 1001 gets pos
    // 2, and 1222, the fifth, gets pos 5.
    std::uint32_t pos = 0;
    for (const auto avatar_id : kDisplayAvatars) {
        proto::DisplayAvatarData& shown = showcase.display_avatar_list.emplace_back();
        shown.avatar_id = avatar_id;
        shown.pos = ++pos;
    }
    // The showcase is moved in only after all five entries are filled.
    answer.display_avatar_vec = std::move(showcase);

    // Every icon of the table, repeats included.
    for (const auto& icon : session.game_config_cache.player_icon_config.player_icon_config)
        answer.unlocked_head_icon_list.emplace_back().id = icon.id;
    return session.send(answer);
}

Status onSetDisplayAvatar(Session& session, const proto::SetDisplayAvatarCsReq& request) {
    proto::SetDisplayAvatarScRsp answer;
    // The list is copied as sent, positions and repeated avatars included, and nothing is
    // remembered for the next board query.
    answer.display_avatar_list = request.display_avatar_list;
    return session.send(answer);
}

Status onSetAssistAvatar(Session& session, const proto::SetAssistAvatarCsReq& request) {
    proto::SetAssistAvatarScRsp answer;
    answer.avatar_id = request.avatar_id;
    // Both the single avatar id and the list are echoed, even when they disagree.
    answer.avatar_id_list = request.avatar_id_list;
    return session.send(answer);
}

Status onSetSignature(Session& session, const proto::SetSignatureCsReq& request) {
    proto::SetSignatureScRsp answer;
    // The signature is echoed unchanged, whatever its length or content.
    answer.signature = request.signature;
    return session.send(answer);
}

Status onSetGameplayBirthday(Session& session, const proto::SetGameplayBirthdayCsReq& request) {
    proto::SetGameplayBirthdayScRsp answer;
    answer.birthday = request.birthday;
    return session.send(answer);
}

Status onSetHeadIcon(Session& session, const proto::SetHeadIconCsReq& request) {
    log::tracef("SET HEAD ICON ID: {}", request.id);
    proto::SetHeadIconScRsp answer;
    // The icon is not checked against the unlocked list that the board answer builds from the
    // config table.
    answer.current_head_icon_id = request.id;
    return session.send(answer);
}

Status onSelectPhoneCase(Session& session, const proto::SelectPhoneCaseCsReq& request) {
    log::tracef("SET PHONE CASE ID: {}", request.phone_case_id);
    proto::SelectPhoneCaseScRsp answer;
    answer.cur_phone_case = request.phone_case_id;
    return session.send(answer);
}

// The decoder already keeps only the last variant of the body, so the echo is
// a plain copy; an absent setting stays absent, an empty one stays present.
Status onUpdatePlayerSetting(Session& session, const proto::UpdatePlayerSettingCsReq& request) {
    proto::UpdatePlayerSettingScRsp answer;
    // Copying the optional field keeps absent and empty settings apart in the answer.
    answer.player_setting = request.player_setting;
    return session.send(answer);
}

// The same card for every uid, the built-in friend's included.
Status onGetPlayerDetailInfo(Session& session, const proto::GetPlayerDetailInfoCsReq& request) {
    proto::PlayerDetailInfo card;
    // Only the uid comes from the request. Level 70, world level 6, the head icon and the frame
    // are the same constants for every uid.
    card.uid = request.uid;
    card.level = kDetailLevel;
    card.world_level = kDetailWorldLevel;
    card.head_icon = kCurrentHeadIcon;
    card.head_frame_info = headFrame();
    proto::GetPlayerDetailInfoScRsp answer;
    answer.detail_info = std::move(card);
    return session.send(answer);
}

Status onSetPersonalCard(Session& session, const proto::SetPersonalCardCsReq& request) {
    proto::SetPersonalCardScRsp answer;
    // The card id is echoed without checking it against the unlocked card list.
    answer.current_personal_card_id = request.id;
    return session.send(answer);
}

} // namespace

// Each route<>() entry binds one handler; the list order here has no link to the order of the
// handlers above.
std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onUpdatePlayerSetting>(), route<onSetGameplayBirthday>(),
        route<onSetHeadIcon>(),         route<onSetAssistAvatar>(),
        route<onGetPlayerBoardData>(),  route<onSetDisplayAvatar>(),
        route<onSetPersonalCard>(),     route<onSetSignature>(),
        route<onGetPlayerDetailInfo>(), route<onSelectPhoneTheme>(),
        route<onSelectChatBubble>(),    route<onGetPhoneData>(),
        route<onSelectPhoneCase>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::profile
