/*
 * Answers bag and item-use requests for the player loaded in the session. Using an item removes it
 * from the inventory, saves the player and re-syncs the bag. After that, it always pushes the
 * current lineup before sending the answer.
 */
#include "gameserver/src/services/item.hpp"

#include "gameserver/src/manager/item_mgr.hpp"
#include "gameserver/src/manager/lineup_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/player_state.hpp"
#include "protocol/item_service.pb.hpp"
#include "protocol/lineup.pb.hpp"

namespace brisvane::gameserver::services::item {

namespace {

Status onGetBag(Session& session, const proto::GetBagCsReq&) {
    return manager::syncBag(session);
}

// Using an item only removes it. Too few, none held or no player loaded is
// answered with retcode 1, not an error.
Status onUseItem(Session& session, const proto::UseItemCsReq& request) {
    // Stays false when no player is loaded, so nothing is then saved or synced.
    bool used = false;
    if (session.player_state)
        used = session.player_state->inventory.removeMaterial(request.use_item_id,
                                                              request.use_item_count);
    if (used) {
        if (auto r = save(*session.player_state, session.globals); !r) return r;
        if (auto r = manager::syncBag(session); !r) return r;
    }
    // The lineup notify is sent whether or not the item was removed, and it goes out before the
    // use answer.
    proto::SyncLineupNotify sync;
    sync.lineup = manager::LineupManager{session.globals}.createLineup();
    if (auto r = session.send(sync); !r) return r;
    proto::UseItemScRsp answer;
    answer.use_item_count = request.use_item_count;
    // For example, asking to use 5 of an item when only 3 are held leaves used false and gives
    // retcode 1; the request's id and count are still echoed.
    answer.retcode = used ? 0 : 1;
    answer.use_item_id = request.use_item_id;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onGetBag>(),
        route<onUseItem>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::item
