/*
 * Answers pet requests from constants and the request alone, keeping no pet state. The data query
 * returns a fixed list of three owned pet ids and a fixed current pet. Recall and summon echo the
 * requested id as both the current and the selected pet. routes() exposes the three handlers as
 * one static table.
 */
#include "gameserver/src/services/pet.hpp"

#include "common/log.hpp"
#include "gameserver/src/net/session.hpp"
#include "protocol/pet_service.pb.hpp"

#include <array>
#include <cstdint>

namespace brisvane::gameserver::services::pet {
namespace {

constexpr std::array<std::uint32_t, 3> kOwnedPet{251001, 251002, 251003};
constexpr std::uint32_t kCurrentPet = 1003;

Status onGetPetData(Session& session, const proto::GetPetDataCsReq&) {
    proto::GetPetDataScRsp answer;
    answer.unlocked_pet_id.assign(kOwnedPet.begin(), kOwnedPet.end());
    answer.cur_pet_id = kCurrentPet;
    return session.send(answer);
}

Status onRecallPet(Session& session, const proto::RecallPetCsReq& request) {
    log::tracef("REQUEST RECALL PET: {}", request.summoned_pet_id);
    proto::RecallPetScRsp answer;
    // Recall gives the same pair of ids as summon, both taken from the requested id, and it sends
    // no change notification first.
    answer.cur_pet_id = request.summoned_pet_id;
    answer.select_pet_id = request.summoned_pet_id;
    return session.send(answer);
}

// Any id is echoed, owned or not. The change notification goes first; when it
// cannot be sent, neither is the answer.
Status onSummonPet(Session& session, const proto::SummonPetCsReq& request) {
    log::tracef("REQUEST SUMMON PET: {}", request.summoned_pet_id);
    proto::CurPetChangedScNotify changed;
    changed.cur_pet_id = request.summoned_pet_id;
    if (auto sent = session.send(changed); !sent) return sent;
    proto::SummonPetScRsp answer;
    answer.select_pet_id = request.summoned_pet_id;
    answer.cur_pet_id = request.summoned_pet_id;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    // The static table is built once and lives for the whole program, so the span returned to
    // callers never outlives its storage.
    static constexpr Route table[] = {
        route<onGetPetData>(),
        route<onRecallPet>(),
        route<onSummonPet>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::pet
