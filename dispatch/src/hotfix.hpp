#pragma once

#include "dispatch/src/hotfix_info.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisvane::dispatch::hotfix {

// The three addresses a cached entry gives back to the gateway answer.
struct CachedHotfix {
    std::string asset_bundle_url;
    std::string ex_resource_url;
    std::string lua_url;
};

// Reads the entry of `version` from the cache file. Every problem (no file,
// unreadable, not JSON, duplicate keys, no such entry, unusable entry) gives
// nothing.
std::optional<CachedHotfix> parser(const std::filesystem::path& file, std::string_view version);

// Checks one entry: an object holding "asset_bundle_url", "ex_resource_url",
// "lua_url" and "ifix_url", all strings.
std::optional<CachedHotfix> getValue(const nlohmann::ordered_json& entry);

// Adds or replaces the entry of `version` when the cache file exists and holds
// a JSON object; never creates the file and never reports a failure (the cache
// simply stays as it was).
void putValue(const std::filesystem::path& file, std::string_view version, const HotfixInfo& info);

} // namespace brisvane::dispatch::hotfix
