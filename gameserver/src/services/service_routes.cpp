#include "gameserver/src/services/service_routes.hpp"

#include "gameserver/src/services/activity.hpp"
#include "gameserver/src/services/avatar.hpp"
#include "gameserver/src/services/battle.hpp"
#include "gameserver/src/services/challenge.hpp"
#include "gameserver/src/services/chat.hpp"
#include "gameserver/src/services/friend.hpp"
#include "gameserver/src/services/gacha.hpp"
#include "gameserver/src/services/item.hpp"
#include "gameserver/src/services/lineup.hpp"
#include "gameserver/src/services/login.hpp"
#include "gameserver/src/services/mail.hpp"
#include "gameserver/src/services/misc.hpp"
#include "gameserver/src/services/mission.hpp"
#include "gameserver/src/services/pet.hpp"
#include "gameserver/src/services/profile.hpp"
#include "gameserver/src/services/scene.hpp"

namespace brisvane::gameserver::services {

namespace {

// Every service that serves requests: one line each.
// clang-format off
const std::span<const Route> kServiceRoutes[] = {
    login::routes(),    // token to login finish, archives, pause
    chat::routes(),     // the chat message and its commands
    misc::routes(),     // heartbeat
    avatar::routes(),   // roster, paths, skins, basic info
    lineup::routes(),   // current lineup, replace, leader
    item::routes(),     // bag, item use
    gacha::routes(),    // banners, draws, goods, exchange
    profile::routes(),  // phone, board, detail card, settings
    mail::routes(),     // the built-in mail
    pet::routes(),      // pets
    activity::routes(), // activities, server preferences
    mission::routes(),  // missions and tutorials
    friends::routes(),  // friend list, chat history
    scene::routes(),    // scenes, movement, props, chests
    battle::routes(),   // battle starts, results, cast skills
    challenge::routes(),// challenges and peaks
};
// clang-format on

} // namespace

std::span<const std::span<const Route>> serviceRoutes() {
    return kServiceRoutes;
}

} // namespace brisvane::gameserver::services
