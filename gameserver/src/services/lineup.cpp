#include "gameserver/src/services/lineup.hpp"

#include "gameserver/src/manager/lineup_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "gameserver/src/state/player_state.hpp"
#include "protocol/lineup_service.pb.hpp"

#include <cstdint>
#include <vector>

namespace brisvane::gameserver::services::lineup {

namespace {

// Any slot is kept and echoed; the lineup's users read it through
// manager::leaderSlotFor, which never indexes past the lineup.
Status onChangeLineupLeader(Session& session, const proto::ChangeLineupLeaderCsReq& request) {
    session.globals.leader_slot = request.slot;
    proto::ChangeLineupLeaderScRsp answer;
    answer.slot = request.slot;
    if (auto r = session.send(answer); !r) return r;
    return saveIfLoggedIn(session.player_state, session.globals);
}

// The members in the order of the request's list; their slot numbers are not
// read.
Status onReplaceLineup(Session& session, const proto::ReplaceLineupCsReq& request) {
    std::vector<std::uint32_t> ids;
    ids.reserve(request.lineup_slot_list.size());
    for (const auto& slot : request.lineup_slot_list)
        ids.push_back(slot.id);
    proto::SyncLineupNotify sync;
    sync.lineup = manager::buildLineup(session.globals, ids);
    if (auto r = session.send(sync); !r) return r;
    if (auto r = session.send(proto::ReplaceLineupScRsp{}); !r) return r;
    return saveIfLoggedIn(session.player_state, session.globals);
}

Status onGetCurLineupData(Session& session, const proto::GetCurLineupDataCsReq&) {
    proto::GetCurLineupDataScRsp answer;
    answer.lineup = manager::LineupManager{session.globals}.createLineup();
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onGetCurLineupData>(),
        route<onChangeLineupLeader>(),
        route<onReplaceLineup>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::lineup
