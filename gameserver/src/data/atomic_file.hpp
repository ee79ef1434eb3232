#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string_view>

namespace brisvane::gameserver::data {

// Writes `bytes` to a temporary file beside `target` and renames it over the
// target, so that a crash or a full disk leaves either the old file or the new
// one, never a torn one. The new file gets permission bits 0666 less the
// process's umask. On failure the temporary file is removed and the target is
// untouched.
Status replaceFile(const std::filesystem::path& target, std::string_view bytes);

// Makes one folder; an existing folder is success.
Status makeFolder(const std::filesystem::path& folder);

} // namespace brisvane::gameserver::data
