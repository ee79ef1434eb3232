/*
 * Handles the login sequence from the token request to login finish, plus the archive and pause
 * requests. onPlayerLogin is the only handler that changes the session: it loads or creates the
 * saved player, keeps it in session.player_state, and builds the basic info from it. The
 * content-package list and the archive data are fixed constants. They are rebuilt for each answer,
 * so the notify and the query answer carry identical data.
 */
#include "gameserver/src/services/login.hpp"

#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/player_state.hpp"
#include "protocol/login_service.pb.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisvane::gameserver::services::login {

namespace {

// The content packages the client is told are finished, in the order it is
// told them.
constexpr std::array<std::uint32_t, 35> kContentPackageIds{
    200001, 200002, 200003, 200004, 200005, 200006, 200007, 200008, 150017, 150015, 150021, 150018,
    130011, 130012, 130013, 150025, 140006, 150026, 130014, 150034, 150029, 150035, 150041, 150039,
    150045, 150057, 150042, 150067, 150064, 150063, 150024, 171002, 150068, 150070, 150071};

// The name the login answer shows for the player.
constexpr std::string_view kNickname = "Tamsiel";

// One entry per id, in kContentPackageIds order, each marked Finished; reserving 35 slots avoids
// regrowing the list.
proto::ContentPackageData contentPackages() {
    proto::ContentPackageData data;
    data.content_package_list.reserve(kContentPackageIds.size());
    for (std::uint32_t id : kContentPackageIds)
        data.content_package_list.push_back(
            {.content_id = id,
             .status = proto::ContentPackageStatus::ContentPackageStatus_Finished});
    return data;
}

// Both archive answers: one archived avatar and one missing light cone.
proto::ArchiveData archive() {
    // The same single-entry lists serve both the full and the updated archive answers.
    proto::ArchiveData data;
    data.archive_avatar_id_list = {1321};
    data.archive_missing_equipment_id_list = {23000};
    return data;
}

// Loads the saved player (or creates and saves a new one) and keeps it in the
// session, replacing any earlier one.
Status onPlayerLogin(Session& session, const proto::PlayerLoginCsReq& request) {
    // A failure here sends no answer and returns the error to the caller.
    auto state = loadOrCreate(session.globals);
    if (!state) {
        // Clears any player from an earlier login, so later handlers cannot act on a stale state
        // after a failed login.
        session.player_state.reset();
        return fail(state.error());
    }
    // Replaces any player loaded before; the reference below points into the session's copy.
    session.player_state = std::move(*state);
    const PlayerState& player = *session.player_state;
    proto::PlayerLoginScRsp answer;
    // login_random is echoed back unchanged.
    answer.login_random = request.login_random;
    // The nickname is fixed and exp is always 0; level, stamina, currencies and world level come
    // from the loaded player.
    answer.basic_info = proto::PlayerBasicInfo{.nickname = std::string(kNickname),
                                               .level = player.level,
                                               .exp = 0,
                                               .stamina = player.stamina,
                                               .mcoin = player.mcoin,
                                               .hcoin = player.hcoin,
                                               .scoin = player.scoin,
                                               .world_level = player.world_level};
    // Stamina is also set at the top level, with the same value as in basic_info.
    answer.stamina = player.stamina;
    return session.send(answer);
}

// The content-package notify goes out before the finish answer; if sending it fails, the answer is
// not sent.
Status onPlayerLoginFinish(Session& session, const proto::PlayerLoginFinishCsReq&) {
    proto::ContentPackageSyncDataScNotify notify;
    notify.data = contentPackages();
    if (auto r = session.send(notify); !r) return r;
    return session.send(proto::PlayerLoginFinishScRsp{});
}

// Returns the same list that the login-finish notify pushes.
Status onContentPackageGetData(Session& session, const proto::ContentPackageGetDataCsReq&) {
    proto::ContentPackageGetDataScRsp answer;
    answer.data = contentPackages();
    return session.send(answer);
}

Status onGetArchiveData(Session& session, const proto::GetArchiveDataCsReq&) {
    proto::GetArchiveDataScRsp answer;
    answer.archive_data = archive();
    return session.send(answer);
}

Status onGetUpdatedArchiveData(Session& session, const proto::GetUpdatedArchiveDataCsReq&) {
    proto::GetUpdatedArchiveDataScRsp answer;
    answer.archive_data = archive();
    return session.send(answer);
}

// The request is never read; the answer carries 1 in field 3 and nothing else.
Status onPlayerGetToken(Session& session, const proto::PlayerGetTokenCsReq&) {
    proto::PlayerGetTokenScRsp answer;
    answer.unnamed_3 = 1;
    return session.send(answer);
}

// An echo; the paused flag is not stored anywhere.
Status onSetClientPaused(Session& session, const proto::SetClientPausedCsReq& request) {
    proto::SetClientPausedScRsp answer;
    answer.paused = request.paused;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onPlayerGetToken>(),        route<onPlayerLogin>(),
        route<onPlayerLoginFinish>(),     route<onSetClientPaused>(),
        route<onGetUpdatedArchiveData>(), route<onGetArchiveData>(),
        route<onContentPackageGetData>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::login
