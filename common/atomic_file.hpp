#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace brisvane::files {

// A file's new text, written and synced to a temporary file beside it and
// not yet in its place, so that the caller can look at the file once more
// before replacing it. Dropped before place(), its temporary file goes with
// it and the file is untouched.
class PendingReplacement {
public:
    // Writes `bytes` to a temporary file beside `target` and syncs them. The
    // new file gets `mode` when given (an existing file's permissions, say),
    // otherwise 0666 less the process's umask. Each call uses a temporary
    // name of its own, so concurrent writers never share one. On failure
    // nothing is left behind.
    static Result<PendingReplacement> write(const std::filesystem::path& target,
                                            std::string_view bytes,
                                            std::optional<mode_t> mode = std::nullopt);

    PendingReplacement(PendingReplacement&& other) noexcept;
    PendingReplacement& operator=(PendingReplacement&&) = delete;
    PendingReplacement(const PendingReplacement&) = delete;
    PendingReplacement& operator=(const PendingReplacement&) = delete;
    ~PendingReplacement();

    // The new file's status as it is now, wherever it stands: the temporary
    // file's before place(), the file in the target's place after it (whose
    // rename may have changed its change time), whatever name it has then.
    Result<struct stat> status() const;

    // Renames the new file over the target: from here on the target holds
    // the new text. On failure the target is untouched.
    Status place();

    // Makes the rename last: syncs the target's folder. Best effort: a
    // folder that cannot be synced still holds a complete file.
    void syncFolder() const noexcept;

private:
    PendingReplacement(std::filesystem::path target, std::filesystem::path temp, int fd)
        : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

    std::filesystem::path target_;
    std::filesystem::path temp_;
    // Open until the object goes, so that the new file can be looked at
    // after its rename.
    int fd_ = -1;
    bool placed_ = false;
};

// Replaces `target` whole with `bytes`, so that a crash or a full disk
// leaves either the old file or the new one, never a torn one: a
// PendingReplacement written, placed and its folder synced. On failure the
// target is untouched.
Status replaceFile(const std::filesystem::path& target, std::string_view bytes,
                   std::optional<mode_t> mode = std::nullopt);

// Removes the temporary files that replaceFile left beside `target` in writes
// that never reached their rename (the process was killed mid-write): those
// of processes no longer running, and those of this process, whose own
// writes of `target` the caller knows are not under way. Best effort: what
// cannot be removed stays, and the next call tries again.
void removeStaleTemporaries(const std::filesystem::path& target) noexcept;

// Makes one folder; an existing folder is success.
Status makeFolder(const std::filesystem::path& folder);

} // namespace brisvane::files
