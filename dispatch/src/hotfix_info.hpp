#pragma once

#include <string>

namespace brisvane::dispatch {

// The four hotfix addresses of one client version, as the official dispatch
// servers report them and the cache keeps them. The gateway answer carries
// the first three.
struct HotfixInfo {
    std::string asset_bundle_url;
    std::string ex_resource_url;
    std::string lua_url;
    std::string ifix_url;

    bool operator==(const HotfixInfo&) const = default;
};

} // namespace brisvane::dispatch
