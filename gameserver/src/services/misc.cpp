#include "gameserver/src/services/misc.hpp"

#include "gameserver/src/net/session.hpp"
#include "protocol/login_service.pb.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace brisvane::gameserver::services::misc {

namespace {

// The client runs this on every heartbeat answer: it relabels two texts of its
// interface, and leaves things as they are when either is not on screen.
constexpr std::string_view kScript = R"(local function relabel(path, text)
    local object = CS.UnityEngine.GameObject.Find(path)
    if object == nil then
        return
    end
    local label = object:GetComponentInChildren(typeof(CS.RPG.Client.LocalizedText))
    if label ~= nil then
        label.text = text
    end
end

relabel("UIRoot/AboveDialog/NoticeDialog(Clone)/Content/NoticeText", "<color=#FF7BEA>This server software is free and open source. If you paid for it, ask for your money back.</color>")
relabel("UIRoot/MainMenu/VersionText", "<color=#A675FF>Served by Brisvane, a free server written by its contributors</color>")
)";

constexpr std::uint32_t kScriptVersion = 51;

std::uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

Status onPlayerHeartBeat(Session& session, const proto::PlayerHeartBeatCsReq& request) {
    proto::ClientDownloadData download;
    download.version = kScriptVersion;
    download.data = kScript;
    const std::uint64_t payload_time = nowMs();
    download.time = static_cast<std::int64_t>(payload_time);
    proto::PlayerHeartBeatScRsp answer;
    answer.client_time_ms = request.client_time_ms;
    // Read second; a wall clock stepped back in between must not make the
    // server's time earlier than the payload's.
    answer.server_time_ms = std::max(nowMs(), payload_time);
    answer.download_data = std::move(download);
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onPlayerHeartBeat>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::misc
