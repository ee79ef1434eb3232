#pragma once

#include "dispatch/src/hotfix_info.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisvane::dispatch::hotfix {

// The cache is read whole on every gateway request: a longer file is refused
// (FileTooBig, one warning line per request) and never rewritten, and a
// rewrite that would pass it is not made (with a warning of its own). A few
// thousand versions' entries fit.
inline constexpr std::size_t kMaxCacheFileSize = std::size_t{1} << 20;

// Reads the entry of `version` from the cache file. Every problem (no file,
// unreadable, not JSON, duplicate keys, no such entry, unusable entry) gives
// nothing. Anything but a regular file (a FIFO, a device) is refused without
// waiting on it; that, a file over kMaxCacheFileSize and one nested too deep
// are logged.
std::optional<HotfixInfo> parser(const std::filesystem::path& file, std::string_view version);

// Checks one entry: an object holding "asset_bundle_url", "ex_resource_url",
// "lua_url" and "ifix_url", all strings.
std::optional<HotfixInfo> getValue(const nlohmann::ordered_json& entry);

// Adds or replaces the entry of `version` when the cache file exists and holds
// a JSON object; never creates the file and never fails the caller. A cache
// that cannot be used is left as it was, as parser() would; a rewrite that
// fails (the new text over kMaxCacheFileSize, a folder where the temporary
// file beside the cache cannot be made, ...) leaves it as it was too, and
// logs one warning naming why.
void putValue(const std::filesystem::path& file, std::string_view version, const HotfixInfo& info);

} // namespace brisvane::dispatch::hotfix
