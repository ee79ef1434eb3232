#include "gameserver/src/services/activity.hpp"

#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/activity_service.pb.hpp"
#include "protocol/motion.pb.hpp"

#include <cstdint>

namespace brisvane::gameserver::services::activity {
namespace {

// Every schedule is open over the same span.
constexpr std::int64_t kBeginTime = 1664308800;
constexpr std::int64_t kEndTime = 4294967295;
// Entries of this panel are never scheduled.
constexpr std::uint32_t kExcludedPanel = 30002;

// One schedule per module of every usable entry, in table and module order,
// repeats kept. The schedule's panel id is the entry's activity id; the
// entry's own panel id only decides whether it is skipped.
Status onGetActivity(Session& session, const proto::GetActivityScheduleConfigCsReq&) {
    proto::GetActivityScheduleConfigScRsp answer;
    for (const auto& entry : session.game_config_cache.activity_config.activity_config) {
        if (entry.panel_id == kExcludedPanel) continue;
        for (const auto module_id : entry.activity_module_list) {
            proto::ActivityScheduleData& schedule = answer.schedule_data.emplace_back();
            schedule.activity_id = module_id;
            schedule.panel_id = entry.activity_id;
            schedule.begin_time = kBeginTime;
            schedule.end_time = kEndTime;
        }
    }
    return session.send(answer);
}

// The preferences are not stored; only their id is acknowledged. A request
// without preferences is answered like one whose id is 0: an empty body.
Status onUpdateServerPrefsData(Session& session, const proto::UpdateServerPrefsDataCsReq& request) {
    proto::UpdateServerPrefsDataScRsp answer;
    if (request.server_prefs) answer.server_prefs_id = request.server_prefs->server_prefs_id;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onGetActivity>(),
        route<onUpdateServerPrefsData>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::activity
