/*
 * Handles scene requests against a world that keeps no scene state of its own. Most scene answers
 * are built from the request and the session's game config cache. Entering a scene sends its
 * answer before an EnterSceneByServerScNotify that carries a fresh lineup and a scene built by
 * SceneManager. Map info is answered with one message per requested floor, capped at a fixed
 * count. Prop interaction is the one path that touches the player state: a chest is rewarded and
 * recorded once per prop entity, then saved. routes() exposes all seventeen handlers as one static
 * table.
 */
#include "gameserver/src/services/scene.hpp"

#include "common/log.hpp"
#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/manager/chest_mgr.hpp"
#include "gameserver/src/manager/lineup_mgr.hpp"
#include "gameserver/src/manager/scene_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/gameplay_state.hpp"
#include "gameserver/src/state/globals.hpp"
#include "gameserver/src/state/player_state.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/scene_service.pb.hpp"
#include "protocol/social.pb.hpp"

#include <algorithm>
#include <cstddef>

namespace brisvane::gameserver::services::scene {

namespace {

// One map request can name millions of floors, each answered by a message of
// its own; past this many the rest are left out, and the log says how many.
constexpr std::size_t kMaxMapFloorsPerRequest = 256;

// The state a chest is shown in once opened.
constexpr std::uint32_t kOpenedChest = 2;

// Talk events every NPC reward answer lists.
constexpr std::uint32_t kNpcTalkEvents[] = {2136, 2134};

// The world keeps no scene state: the current scene is always the home scene.
Status onGetCurSceneInfo(Session& session, const proto::GetCurSceneInfoCsReq&) {
    // A SceneManager is built per request over the config cache. If createScene fails, its error
    // is returned and nothing is sent.
    auto scene = manager::SceneManager{session.game_config_cache}.createScene(manager::kHomeScene);
    if (!scene) return fail(scene.error());
    proto::GetCurSceneInfoScRsp answer;
    answer.scene = std::move(*scene);
    return session.send(answer);
}

// Motions are acknowledged and forgotten.
Status onSceneEntityMove(Session& session, const proto::SceneEntityMoveCsReq& request) {
    proto::SceneEntityMoveScRsp answer;
    answer.entity_motion_list = request.entity_motion_list;
    return session.send(answer);
}

Status onEnterScene(Session& session, const proto::EnterSceneCsReq& request) {
    // The lineup is built before the answer goes out but is only used in the notification sent
    // after it.
    auto lineup = manager::LineupManager{session.globals}.createLineup();

    // The last entrance with the entry id wins; an unknown entry is plane and
    // floor 0, and then the requested teleport is not used either.
    manager::SceneIds ids{.entry_id = request.entry_id};
    // With no match, ids keeps plane, floor and teleport at 0 and only the entry id is set. For
    // example, entry 42 with two table rows uses the plane and floor of the later row, and it uses
    // the requested teleport id.
    for (const auto& entrance : session.game_config_cache.map_entrance_config.map_entrance_config) {
        if (entrance.id != request.entry_id) continue;
        ids.plane_id = entrance.plane_id;
        ids.floor_id = entrance.floor_id;
        ids.teleport_id = request.teleport_id;
    }

    proto::EnterSceneScRsp answer;
    answer.content_id = request.content_id;
    answer.is_close_map = request.is_close_map;
    answer.game_story_line_id = request.game_story_line_id;
    // The answer goes out before the scene is built. If createScene then fails, the client has the
    // answer but no notification, and the error ends the handler.
    if (auto r = session.send(answer); !r) return r;

    auto scene = manager::SceneManager{session.game_config_cache}.createScene(ids);
    if (!scene) return fail(scene.error());
    proto::EnterSceneByServerScNotify notify;
    notify.lineup = std::move(lineup);
    notify.scene = std::move(*scene);
    return session.send(notify);
}

// The floor id is reused as entry id and current map entry id. The three chest entries carry only
// their type, one each for normal, challenge and puzzle.
proto::SceneMapInfo buildMapInfo(const data::GameConfigCache& cache, std::uint32_t floor_id) {
    proto::SceneMapInfo info;
    info.floor_id = floor_id;
    info.entry_id = floor_id;
    info.cur_map_entry_id = floor_id;
    for (auto type : {proto::ChestType::MAP_INFO_CHEST_TYPE_NORMAL,
                      proto::ChestType::MAP_INFO_CHEST_TYPE_CHALLENGE,
                      proto::ChestType::MAP_INFO_CHEST_TYPE_PUZZLE})
        info.chest_list.push_back(proto::ChestInfo{.chest_type = type});
    // Every entry of the floor's plane counts, whatever its entry id.
    const std::uint32_t plane_id = floor_id / 1000;
    // The plane is the floor id with its last three digits dropped; for example, floor 20101001
    // gives plane 20101, and every scene config row of that plane is added.
    for (const auto& res : cache.res_config.scene_config) {
        if (res.plane_id != plane_id) continue;
        // appendLightenSections runs once for each matching config row, so a plane with several
        // rows calls it several times on the same list.
        manager::appendLightenSections(info.lighten_section_list);
        for (const auto& teleport : res.teleports)
            info.unlock_teleport_list.push_back(teleport.teleport_id);
        // Each prop adds one entry to each of three lists, so the lists stay the same length.
        // Group ids repeat when props share a group.
        for (const auto& prop : res.props) {
            info.maze_prop_list.push_back(proto::MazePropState{
                .state = prop.prop_state, .group_id = prop.group_id, .config_id = prop.inst_id});
            info.maze_prop_extra_state_list.push_back(proto::MazePropExtraState{
                .config_id = prop.inst_id, .group_id = prop.group_id, .state = prop.prop_state});
            info.maze_group_list.push_back(proto::MazeGroup{.group_id = prop.group_id});
        }
    }
    return info;
}

// One answer per floor, in request order; none for a request without floors.
Status onGetSceneMapInfo(Session& session, const proto::GetSceneMapInfoCsReq& request) {
    const auto& floors = request.floor_id_list;
    // For example, 300 floors give 256 answers, and the warning reports 300, 256 and 44 left out.
    // With 10 floors all 10 are answered and nothing is logged.
    const std::size_t answered = std::min(floors.size(), kMaxMapFloorsPerRequest);
    if (answered < floors.size())
        log::Scoped{"handlers"}.warning(
            fmt::format("map info request names {} floors: the first {} are answered, {} left out",
                        floors.size(), answered, floors.size() - answered));
    for (std::size_t i = 0; i < answered; ++i) {
        proto::GetSceneMapInfoScRsp answer;
        answer.content_id = request.content_id;
        answer.unk1 = true;
        answer.entry_story_line_id = request.entry_story_line_id;
        answer.scene_map_info.push_back(buildMapInfo(session.game_config_cache, floors[i]));
        // The first failed send stops the loop. Answers already sent stay sent, and the floors
        // after it get none.
        if (auto r = session.send(answer); !r) return r;
    }
    // A request with no floors returns success without sending anything.
    return {};
}

// Every teleport of every entry, in table order, duplicates kept.
Status onGetUnlockTeleport(Session& session, const proto::GetUnlockTeleportCsReq&) {
    proto::GetUnlockTeleportScRsp answer;
    // Every config row counts, with no filter by plane or floor.
    for (const auto& res : session.game_config_cache.res_config.scene_config)
        for (const auto& teleport : res.teleports)
            answer.unlock_teleport_list.push_back(teleport.teleport_id);
    return session.send(answer);
}

Status onEnterSection(Session& session, const proto::EnterSectionCsReq& request) {
    log::tracef("ENTER SECTION Id: {}", request.section_id);
    // The section id is only logged, and the answer is an empty message.
    return session.send(proto::EnterSectionScRsp{});
}

Status onSceneEntityTeleport(Session& session, const proto::SceneEntityTeleportCsReq& request) {
    log::tracef("SCENE ENTITY TP ENTRY ID: {}", request.entry_id);
    proto::SceneEntityTeleportScRsp answer;
    // The motion is echoed and no position is stored.
    answer.entity_motion = request.entity_motion;
    return session.send(answer);
}

// One entry per map entrance, first as a notification, then as the answer.
Status onGetEnteredScene(Session& session, const proto::GetEnteredSceneCsReq&) {
    // Each entrance row adds one entry, so entrances that share a floor appear more than once.
    proto::EnteredSceneChangeScNotify notify;
    for (const auto& entrance : session.game_config_cache.map_entrance_config.map_entrance_config)
        notify.entered_scene_info_list.push_back(
            proto::EnteredSceneInfo{.floor_id = entrance.floor_id, .plane_id = entrance.plane_id});
    // If the notification fails, no answer is sent.
    if (auto r = session.send(notify); !r) return r;
    proto::GetEnteredSceneScRsp answer;
    // The list is moved after the notification was sent, so notify must not be used again below
    // this line.
    answer.entered_scene_info_list = std::move(notify.entered_scene_info_list);
    return session.send(answer);
}

// NPC, group, prop and farm acknowledgements: answered from the request alone,
// nothing remembered.

Status onGetFirstTalkNpc(Session& session, const proto::GetFirstTalkNpcCsReq& request) {
    proto::GetFirstTalkNpcScRsp answer;
    // One status per requested id, in order with repeats, and every one marked as met.
    answer.npc_meet_status_list.reserve(request.npc_id_list.size());
    for (auto id : request.npc_id_list)
        answer.npc_meet_status_list.push_back(
            proto::FirstNpcTalkInfo{.npc_id = id, .is_meet = true});
    return session.send(answer);
}

Status onGetFirstTalkByPerformanceNpc(Session& session,
                                      const proto::GetFirstTalkByPerformanceNpcCsReq& request) {
    proto::GetFirstTalkByPerformanceNpcScRsp answer;
    // Performance ids get the same treatment: one entry each, all met.
    answer.npc_meet_status_list.reserve(request.performance_id_list.size());
    for (auto id : request.performance_id_list)
        answer.npc_meet_status_list.push_back(
            proto::NpcMeetByPerformanceStatus{.performance_id = id, .is_meet = true});
    return session.send(answer);
}

Status onGetNpcTakenReward(Session& session, const proto::GetNpcTakenRewardCsReq& request) {
    proto::GetNpcTakenRewardScRsp answer;
    // The same two talk events are listed whatever npc id is asked for.
    answer.talk_event_list.assign(std::begin(kNpcTalkEvents), std::end(kNpcTalkEvents));
    answer.npc_id = request.npc_id;
    return session.send(answer);
}

// The answer carries the fields under other numbers; the signed value of the
// request is not answered.
Status onUpdateGroupProperty(Session& session, const proto::UpdateGroupPropertyCsReq& request) {
    proto::UpdateGroupPropertyScRsp answer;
    // The fields are copied by name as they stand; no other request field is sent back.
    answer.DELEKFMGGCM = request.DELEKFMGGCM;
    answer.group_id = request.group_id;
    answer.dimension_id = request.dimension_id;
    answer.floor_id = request.floor_id;
    return session.send(answer);
}

Status onChangePropTimeline(Session& session, const proto::ChangePropTimelineInfoCsReq& request) {
    proto::ChangePropTimelineInfoScRsp answer;
    // The requested prop entity id is returned in the answer's unnamed_7 field.
    answer.unnamed_7 = request.prop_entity_id;
    return session.send(answer);
}

Status onDeactivateFarmElement(Session& session, const proto::DeactivateFarmElementCsReq& request) {
    log::tracef("DeactivateFarmElement: entity_id={}", request.entity_id);
    proto::DeactivateFarmElementScRsp answer;
    // The entity id is logged and echoed, and no farm state changes.
    answer.entity_id = request.entity_id;
    return session.send(answer);
}

Status onChangeEraFlipperData(Session& session, const proto::ChangeEraFlipperDataCsReq& request) {
    proto::ChangeEraFlipperDataScRsp answer;
    // The data is echoed whole.
    answer.data = request.data;
    return session.send(answer);
}

Status onSetTrainWorldId(Session& session, const proto::SetTrainWorldIdCsReq& request) {
    proto::SetTrainWorldIdScRsp answer;
    // The value is echoed, and no train world id is stored.
    answer.JHJPDNINCLJ = request.JHJPDNINCLJ;
    return session.send(answer);
}

// A chest opening shows the prop as opened; only the first grants the reward
// and records the chest. Anything else is acknowledged with state 0.
Status onInteractProp(Session& session, const proto::InteractPropCsReq& request) {
    log::tracef("InteractProp: entity_id={} interact_id={}", request.prop_entity_id,
                request.interact_id);
    proto::InteractPropScRsp answer;
    answer.prop_entity_id = request.prop_entity_id;
    // Whether this is a chest depends only on the interact id's entry in the interact config, not
    // on the prop itself.
    const bool chest = manager::findChestInteraction(session.game_config_cache.interact_config,
                                                     request.interact_id) != nullptr;
    // Without a chest interaction or a loaded player state, the answer goes out with only the
    // entity id and no refresh is sent.
    if (!chest || !session.player_state) return session.send(answer);

    // Steps run in order: notify, reward, record, save. A failure returns at once, so a failed
    // reward leaves the chest unrecorded and the next interaction starts again. A failed save
    // leaves the chest recorded in memory.
    if (!inList(session.player_state->opened_chests, request.prop_entity_id)) {
        if (auto r = manager::sendOpenChestNotify(session, request.prop_entity_id); !r) return r;
        if (auto r = manager::grantFixedChestReward(session); !r) return r;
        // Recorded after the reward, in a save of its own.
        session.player_state->opened_chests.push_back(request.prop_entity_id);
        if (auto r = save(*session.player_state, session.globals); !r) return r;
    }

    // The refresh is sent for every chest interaction, first or repeated, and shows the prop in
    // the opened state.
    proto::SceneGroupRefreshScNotify refresh;
    auto& group = refresh.group_refresh_list.emplace_back();
    group.refresh_type = proto::SceneGroupRefreshType::SCENE_GROUP_REFRESH_TYPE_LOADED;
    proto::SceneEntityInfo opened;
    opened.entity_id = request.prop_entity_id;
    opened.entity = proto::SceneEntityInfo::prop{proto::ScenePropInfo{.prop_state = kOpenedChest}};
    group.refresh_entity.emplace_back().unnamed_oneof =
        proto::SceneEntityRefreshInfo::add_entity{std::move(opened)};
    if (auto r = session.send(refresh); !r) return r;

    // The answer is sent last and carries the same opened state as the refresh.
    answer.prop_state = kOpenedChest;
    return session.send(answer);
}

} // namespace

// The static table outlives every caller of the span it returns.
std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onGetCurSceneInfo>(),      route<onSceneEntityMove>(),
        route<onEnterScene>(),           route<onGetSceneMapInfo>(),
        route<onGetUnlockTeleport>(),    route<onEnterSection>(),
        route<onSceneEntityTeleport>(),  route<onGetEnteredScene>(),
        route<onGetFirstTalkNpc>(),      route<onGetFirstTalkByPerformanceNpc>(),
        route<onGetNpcTakenReward>(),    route<onUpdateGroupProperty>(),
        route<onChangePropTimeline>(),   route<onDeactivateFarmElement>(),
        route<onChangeEraFlipperData>(), route<onSetTrainWorldId>(),
        route<onInteractProp>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::scene
