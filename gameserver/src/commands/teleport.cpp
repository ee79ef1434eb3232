/*
 * Three chat commands that move or refresh the player's party without keeping any state. "tp"
 * parses an entry id and an optional plane and floor, and echoes them to chat. It then builds the
 * scene through the config cache and a fresh lineup, and pushes both in an
 * EnterSceneByServerScNotify. "unstuck" does the same with a fixed set of scene ids. "refill"
 * rebuilds the lineup, fills each avatar's sp bar and sends it as a lineup sync. The two command
 * tables are exposed separately so the caller can place them at different points.
 */
#include "gameserver/src/commands/teleport.hpp"

#include "gameserver/src/manager/lineup_mgr.hpp"
#include "gameserver/src/manager/scene_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/scene.pb.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace brisvane::gameserver::commands::teleport {

namespace {

// The fixed target of "unstuck", passed whole to createScene in place of parsed arguments; the
// numbers are used as they stand.
constexpr manager::SceneIds kUnstuckScene{20421, 20421001, 2042101, 2042106};

// Formats an optional id for the echo line, so a missing plane or floor shows as "null": plane 3
// with no floor prints "3 null".
std::string orNull(std::optional<std::uint32_t> value) {
    return value ? std::to_string(*value) : std::string("null");
}

// Lineup and scene are taken by value and moved into the notify, so callers hand theirs over with
// std::move.
Status enterScene(Session& session, proto::LineupInfo lineup, proto::SceneInfo scene,
                  proto::EnterSceneReason reason) {
    proto::EnterSceneByServerScNotify notify;
    notify.reason = reason;
    notify.lineup = std::move(lineup);
    notify.scene = std::move(scene);
    return session.send(notify);
}

// The scene is built before the lineup.
Status tp(Session& session, std::string_view args) {
    // Only the first three pieces are read; any further ones are ignored.
    const auto p = pieces(args);
    const auto entry = parseNumber<std::uint32_t>(p[0]);
    if (!entry)
        return sendMessage(
            session, "Error: Invalid entry ID. Please provide a valid unsigned 32-bit integer.");
    // A piece that is present but not a valid u32 ends the command with an error message, whose
    // send status becomes the result. A piece that is absent stays empty and reaches createScene
    // as 0 through value_or.
    std::optional<std::uint32_t> plane, floor;
    if (p.size() > 1) {
        plane = parseNumber<std::uint32_t>(p[1]);
        if (!plane)
            return sendMessage(
                session,
                "Error: Invalid plane ID. Please provide a valid unsigned 32-bit integer.");
    }
    if (p.size() > 2) {
        floor = parseNumber<std::uint32_t>(p[2]);
        if (!floor)
            return sendMessage(
                session,
                "Error: Invalid floor ID. Please provide a valid unsigned 32-bit integer.");
    }
    // The echo goes out before the scene is built, so it is sent even when createScene fails; "tp
    // 1000 5" prints "Teleporting to entry ID: 1000 5 null".
    if (auto r = sendMessage(session, fmt::format("Teleporting to entry ID: {} {} {}\n", *entry,
                                                  orNull(plane), orNull(floor)));
        !r)
        return r;
    auto scene = manager::SceneManager{session.game_config_cache}.createScene(
        plane.value_or(0), floor.value_or(0), *entry, 0);
    // A scene failure becomes the command's failure, and no scene notify is sent.
    if (!scene) return fail(scene.error());
    auto lineup = manager::LineupManager{session.globals}.createLineup();
    return enterScene(session, std::move(lineup), std::move(*scene),
                      proto::EnterSceneReason::ENTER_SCENE_REASON_NONE);
}

// The lineup is built before the scene.
Status unstuck(Session& session, std::string_view) {
    auto lineup = manager::LineupManager{session.globals}.createLineup();
    auto scene = manager::SceneManager{session.game_config_cache}.createScene(kUnstuckScene);
    if (!scene) return fail(scene.error());
    // Unlike "tp", which sends reason NONE, the move is sent with reason DIMENSION_MERGE.
    return enterScene(session, std::move(lineup), std::move(*scene),
                      proto::EnterSceneReason::ENTER_SCENE_REASON_DIMENSION_MERGE);
}

Status onRefill(Session& session, std::string_view) {
    if (auto r = sendMessage(session, "Refill skill points\n"); !r) return r;
    auto lineup = manager::LineupManager{session.globals}.createLineup();
    // Each avatar of the rebuilt lineup gets cur_sp and max_sp of 10000; only the sent copy
    // carries these values.
    for (auto& avatar : lineup.avatar_list)
        avatar.sp_bar = proto::SpBarInfo{.cur_sp = 10000, .max_sp = 10000};
    proto::SyncLineupNotify notify;
    notify.lineup = std::move(lineup);
    return session.send(notify);
}

constexpr Command kCommands[] = {
    {"tp", tp},
    {"unstuck", unstuck},
};

constexpr Command kRefillCommands[] = {
    {"refill", onRefill},
};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

std::span<const Command> refillCommands() {
    return kRefillCommands;
}

} // namespace brisvane::gameserver::commands::teleport
