/*
 * Serves the avatar requests of one session: each handler reads or changes the game globals
 * reached through the session, then answers with protocol messages sent in a fixed order, and a
 * failing send or sync ends the handler with that error. Handlers that change a skin, path or
 * enhanced flag call the avatar sync before their own answer, so the client sees the new state
 * first. The roster is built by the avatar manager from the cached game configuration. The table
 * at the end registers each handler under the id of the request it takes, the roster handler over
 * the raw body.
 */
#include "gameserver/src/services/avatar.hpp"

#include "gameserver/src/data/ids.hpp"
#include "gameserver/src/manager/avatar_mgr.hpp"
#include "gameserver/src/manager/lineup_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/avatar_service.pb.hpp"
#include "protocol/lineup.pb.hpp"

#include <cstdint>

namespace brisvane::gameserver::services::avatar {

namespace {

// The roster answer always holds every avatar, whatever the request asks. The
// counter is reset before the body is decoded, so it also stands at 0 after a
// body that does not decode.
Status onGetAvatarData(Session& session, std::span<const std::uint8_t> body) {
    GameGlobals& globals = session.globals;
    globals.uids.resetGlobalUidGen();
    auto request = proto::decode<proto::GetAvatarDataCsReq>(body);
    if (!request) return fail(request.error());

    proto::GetAvatarDataScRsp answer;
    answer.skin_list = globals.skin_list;
    answer.is_get_all = request->is_get_all;
    const auto config = session.game_config_cache.gameConfig();
    // The avatar manager builds both the plain and the multi-path avatars from the configured
    // avatar table; both lists are moved into the answer.
    auto records = manager::createAvatarRecords(globals, config->avatar_config);
    answer.avatar_list = std::move(records.avatar_list);
    answer.multi_path_avatar_info_list = std::move(records.multi_path_avatar_info_list);
    // Every id in data::kMultiAvatar is listed, whatever the player holds.
    answer.basic_type_id_list.assign(data::kMultiAvatar.begin(), data::kMultiAvatar.end());
    // Two current paths go out: the stored companion id, cast to the path type as it is, under
    // kCompanionIds.first, then the mc path under kMcIds.first.
    answer.cur_avatar_path.emplace_back(
        data::kCompanionIds.first, static_cast<proto::MultiPathAvatarType>(globals.companion_id));
    const std::uint32_t mc = manager::getMcId(globals);
    // An id that isMcId rejects is shown as 8002, so the client always gets an id from the
    // accepted set; an accepted one passes through unchanged.
    const std::uint32_t shown_mc = data::isMcId(mc) ? mc : 8002;
    answer.cur_avatar_path.emplace_back(data::kMcIds.first,
                                        static_cast<proto::MultiPathAvatarType>(shown_mc));
    return session.send(answer);
}

// Every value is answered with all four messages, also one that changes
// nothing. A negative value has no avatar id to report and is refused as
// malformed before anything changes.
Status onSetAvatarPath(Session& session, const proto::SetAvatarPathCsReq& request) {
    const std::int32_t value = static_cast<std::int32_t>(request.avatar_id);
    if (value < 0) return fail(Error::InvalidInput);
    const auto id = static_cast<std::uint32_t>(value);
    GameGlobals& globals = session.globals;
    // An id that maps to an mc path switches the mc; otherwise a companion id replaces the
    // companion; any other id changes no state but is still answered.
    if (manager::mcIdFromMultiPath(id))
        manager::setMcFromMultiPath(globals, id);
    else if (data::isCompanionId(id))
        globals.companion_id = id;

    proto::AvatarPathChangedNotify changed;
    // The notify carries the raw request value as the path type and the checked non-negative id as
    // the base avatar.
    changed.cur_multi_path_avatar_type = request.avatar_id;
    changed.base_avatar_id = id;
    // The order is path notify, full avatar sync, lineup rebuilt from the changed globals, then
    // the answer; the first failing send stops the rest.
    if (auto r = session.send(changed); !r) return r;
    if (auto r = manager::syncAvatarData(session); !r) return r;
    proto::SyncLineupNotify lineup;
    lineup.lineup = manager::LineupManager{globals}.createLineup();
    if (auto r = session.send(lineup); !r) return r;
    proto::SetAvatarPathScRsp answer;
    answer.avatar_id = request.avatar_id;
    return session.send(answer);
}

// Gender comes from the misc defaults: 1 for male, 2 for any other value; it is always reported as
// set, with empty player settings.
Status onGetBasicInfo(Session& session, const proto::GetBasicInfoCsReq&) {
    proto::GetBasicInfoScRsp answer;
    answer.gender =
        session.globals.global_misc_defaults.mc_gender == data::misc_defaults::Gender::male ? 1 : 2;
    answer.is_gender_set = true;
    answer.player_setting_info = proto::PlayerSettingInfo{};
    return session.send(answer);
}

Status onTakeOffAvatarSkin(Session& session, const proto::TakeOffAvatarSkinCsReq& request) {
    // Skin id 0 is what takes the skin off; the sync goes out before the empty answer.
    manager::updateSkinId(session.globals, request.avatar_id, 0);
    if (auto r = manager::syncAvatarData(session); !r) return r;
    return session.send(proto::TakeOffAvatarSkinScRsp{});
}

Status onDressAvatarSkin(Session& session, const proto::DressAvatarSkinCsReq& request) {
    // The requested skin id is passed on as given, and the avatars are synced before the answer.
    manager::updateSkinId(session.globals, request.avatar_id, request.skin_id);
    if (auto r = manager::syncAvatarData(session); !r) return r;
    return session.send(proto::DressAvatarSkinScRsp{});
}

Status onGetBigDataAll(Session& session, const proto::GetBigDataAllRecommendCsReq& request) {
    // Only the recommend type is echoed; no recommendation data is sent.
    proto::GetBigDataAllRecommendScRsp answer;
    answer.big_data_recommend_type = request.big_data_recommend_type;
    return session.send(answer);
}

Status onGetBigData(Session& session, const proto::GetBigDataRecommendCsReq& request) {
    proto::GetBigDataRecommendScRsp answer;
    answer.big_data_recommend_type = request.big_data_recommend_type;
    // has_recommand is always false, so the client gets its type and equipped avatar back with
    // nothing recommended.
    answer.has_recommand = false;
    answer.equip_avatar = request.equip_avatar;
    return session.send(answer);
}

Status onGetPreAvatarGrowthInfo(Session& session, const proto::GetPreAvatarGrowthInfoCsReq&) {
    // Answered with an empty message whatever the request holds.
    return session.send(proto::GetPreAvatarGrowthInfoScRsp{});
}

// The outfit is shown back once and kept nowhere.
Status onSetPlayerOutfit(Session& session, const proto::SetPlayerOutfitCsReq& request) {
    proto::PlayerSyncScNotify sync;
    sync.JLMNICAHJDE = request.JLMNICAHJDE;
    if (auto r = session.send(sync); !r) return r;
    return session.send(proto::SetPlayerOutfitScRsp{});
}

// A non-zero enhanced id lists the avatar, 0 unlists it; the value itself is
// not kept.
Status onSetAvatarEnhancedId(Session& session, const proto::SetAvatarEnhancedIdCsReq& request) {
    manager::setEnhancedAvatar(session.globals, request.avatar_id, request.enhanced_id != 0);
    if (auto r = manager::syncAvatarData(session); !r) return r;
    proto::SetAvatarEnhancedIdScRsp answer;
    // The answer echoes the full enhanced id and avatar, although only whether the id is non-zero
    // was passed on.
    answer.unk_enhanced_id = request.enhanced_id;
    answer.growth_avatar_id = request.avatar_id;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    // The roster handler is registered over raw bytes so that it can reset the uid counter before
    // decoding; all others take their decoded request.
    static constexpr Route table[] = {
        route<onGetBasicInfo>(),      route<onGetPreAvatarGrowthInfo>(),
        route<onSetAvatarPath>(),     route<onDressAvatarSkin>(),
        route<onTakeOffAvatarSkin>(), routeRawBody<proto::GetAvatarDataCsReq, onGetAvatarData>(),
        route<onSetPlayerOutfit>(),   route<onSetAvatarEnhancedId>(),
        route<onGetBigData>(),        route<onGetBigDataAll>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::avatar
