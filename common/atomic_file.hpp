#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace brisvane::files {

// Writes `bytes` to a temporary file beside `target` and renames it over the
// target, so that a crash or a full disk leaves either the old file or the new
// one, never a torn one. The new file gets `mode` when given (an existing
// file's permissions, say), otherwise 0666 less the process's umask. Each call
// uses a temporary name of its own, so concurrent writers never share one. On
// failure the temporary file is removed and the target is untouched.
//
// When `written_status` is given, it receives the new file's status once its
// bytes are on disk and before the rename (which may change the file's change
// time); after a failure it holds nothing of use.
Status replaceFile(const std::filesystem::path& target, std::string_view bytes,
                   std::optional<mode_t> mode = std::nullopt,
                   struct stat* written_status = nullptr);

// Removes the temporary files that replaceFile left beside `target` in writes
// that never reached their rename (the process was killed mid-write): those
// of processes no longer running, and those of this process, whose own
// writes of `target` the caller knows are not under way. Best effort: what
// cannot be removed stays, and the next call tries again.
void removeStaleTemporaries(const std::filesystem::path& target) noexcept;

// Makes one folder; an existing folder is success.
Status makeFolder(const std::filesystem::path& folder);

} // namespace brisvane::files
