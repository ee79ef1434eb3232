/*
 * Answers tutorial, mission and quest queries from the config tables held in
 * session.game_config_cache, and changes no state. Every tutorial, guide and main mission in those
 * tables is reported finished, and so is every sub mission the client names. Quests are reported
 * finished only inside a fixed id range and closed otherwise. The unlock handlers only log, and
 * the talk-mission handler echoes its request.
 */
#include "gameserver/src/services/mission.hpp"

#include "common/log.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/mission_service.pb.hpp"

#include <cstdint>

namespace brisvane::gameserver::services::mission {
namespace {

// The quests reported as finished; every other quest is reported closed.
constexpr std::uint32_t kFirstFinishedQuest = 2200503;
// Both bounds are inclusive, so quests 2200503 to 2200506 are the four finished ones; 2200507 is
// reported closed.
constexpr std::uint32_t kLastFinishedQuest = 2200506;
// Every quest gets this progress value, whether it is finished or closed.
constexpr std::uint32_t kQuestProgress = 200;

// One entry per config row, in config order and keyed by guide_group_id; if two rows share a group
// id, that id appears twice.
Status onGetTutorialGuideStatus(Session& session, const proto::GetTutorialGuideCsReq&) {
    proto::GetTutorialGuideScRsp answer;
    for (const auto& guide :
         session.game_config_cache.tutorial_guide_config.tutorial_guide_config) {
        proto::TutorialGuide& finished = answer.tutorial_guide_list.emplace_back();
        finished.status = proto::TutorialStatus::TUTORIAL_FINISH;
        finished.id = guide.guide_group_id;
    }
    return session.send(answer);
}

// Mirrors the guide answer, one finished entry per tutorial row and keyed by tutorial_id.
Status onGetTutorialStatus(Session& session, const proto::GetTutorialCsReq&) {
    proto::GetTutorialScRsp answer;
    for (const auto& tutorial : session.game_config_cache.tutorial_config.tutorial_config) {
        proto::Tutorial& finished = answer.tutorial_list.emplace_back();
        finished.id = tutorial.tutorial_id;
        finished.status = proto::TutorialStatus::TUTORIAL_FINISH;
    }
    return session.send(answer);
}

// Every main mission of the table is finished, and so is every requested sub
// mission, in request order with repeats; the requested main missions are not
// looked at.
Status onGetMissionStatus(Session& session, const proto::GetMissionStatusCsReq& request) {
    proto::GetMissionStatusScRsp answer;
    for (const auto& main : session.game_config_cache.main_mission_config.main_mission_config)
        answer.finished_main_mission_id_list.push_back(main.main_mission_id);
    // Copied after the loop, so the current-version list always equals the full finished list.
    answer.curversion_finished_main_mission_id_list = answer.finished_main_mission_id_list;
    for (const auto sub_mission_id : request.sub_mission_id_list) {
        proto::Mission& finished = answer.sub_mission_status_list.emplace_back();
        finished.status = proto::MissionStatus::MISSION_FINISH;
        // Each requested sub mission reports progress 1.
        finished.progress = 1;
        finished.id = sub_mission_id;
    }
    return session.send(answer);
}

// Only logs the id; since nothing is recorded, the status answers are unaffected.
Status onUnlockTutorialGuide(Session& session, const proto::UnlockTutorialGuideCsReq& request) {
    log::tracef("UNLOCK TUTORIAL GUIDE ID: {}", request.group_id);
    return session.send(proto::UnlockTutorialGuideScRsp{});
}

Status onUnlockTutorial(Session& session, const proto::UnlockTutorialCsReq& request) {
    log::tracef("UNLOCK TUTORIAL ID: {}", request.tutorial_id);
    return session.send(proto::UnlockTutorialScRsp{});
}

// Echoes the text, custom values and sub mission id; no mission state is changed.
Status onFinishTalkMission(Session& session, const proto::FinishTalkMissionCsReq& request) {
    proto::FinishTalkMissionScRsp answer;
    answer.talk_str = request.talk_str;
    answer.custom_value_list = request.custom_value_list;
    answer.sub_mission_id = request.sub_mission_id;
    return session.send(answer);
}

Status onGetQuestData(Session& session, const proto::GetQuestDataCsReq&) {
    proto::GetQuestDataScRsp answer;
    for (const auto& quest : session.game_config_cache.quest_config.quest_config) {
        // For example, quest 2200504 passes both checks and is reported finished.
        const bool finished =
            quest.quest_id >= kFirstFinishedQuest && quest.quest_id <= kLastFinishedQuest;
        proto::Quest& entry = answer.quest_list.emplace_back();
        entry.status =
            finished ? proto::QuestStatus::QUEST_FINISH : proto::QuestStatus::QUEST_CLOSE;
        entry.id = quest.quest_id;
        entry.progress = kQuestProgress;
    }
    return session.send(answer);
}

} // namespace

// The table is static, so the span stays valid for the life of the program.
std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onGetQuestData>(),        route<onFinishTalkMission>(),
        route<onGetMissionStatus>(),    route<onGetTutorialGuideStatus>(),
        route<onGetTutorialStatus>(),   route<onUnlockTutorial>(),
        route<onUnlockTutorialGuide>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::mission
