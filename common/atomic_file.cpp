/*
 * Replaces files whole through a temporary file beside the target. write opens a fresh
 * "<target>.tmp-<pid>-<n>" file, fills it and syncs it; place renames it over the target;
 * syncFolder makes the rename durable. replaceFile runs those three steps in that order. A
 * PendingReplacement owns the temporary file's descriptor, and it also owns the file itself until
 * place succeeds, removing it when destroyed. removeStaleTemporaries parses the same naming scheme
 * back to find temporaries whose writer has died.
 */
#include "common/atomic_file.hpp"

#include "common/fd_write.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brisvane::files {
namespace {

// Reads errno, so it must run right after the call that failed, before any other call can change
// errno.
Error lastError() {
    return errno == ENOENT ? Error::FileNotFound : fromErrno(errno);
}

constexpr std::string_view kTemporaryMark = ".tmp-";

// The pid keeps processes apart and the shared atomic counter keeps threads of one process apart.
// For example, the third write of "save.json" in process 4242 uses "save.json.tmp-4242-2".
std::filesystem::path temporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = target;
    temp +=
        std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return temp;
}

// The writer's process id when `name` is `prefix` followed by "<pid>-<n>",
// both decimal, as temporaryName makes them.
std::optional<pid_t> temporaryOwner(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = name.substr(prefix.size());
    const char* end = rest.data() + rest.size();
    pid_t pid = 0;
    auto [after_pid, pid_error] = std::from_chars(rest.data(), end, pid);
    // For prefix "save.json.tmp-", the name "save.json.tmp-4242-2" yields 4242. The names
    // "save.json.tmp-4242", "save.json.tmp-4242-" and "save.json.tmp-4242-2x" are all rejected, as
    // is "save.json.tmp--1-2", whose pid parses as -1. So other files in the folder are never
    // taken for temporaries.
    if (pid_error != std::errc{} || after_pid == rest.data() || pid <= 0) return std::nullopt;
    if (after_pid == end || *after_pid != '-') return std::nullopt;
    unsigned n = 0;
    auto [after_n, n_error] = std::from_chars(after_pid + 1, end, n);
    if (n_error != std::errc{} || after_n == after_pid + 1 || after_n != end) return std::nullopt;
    return pid;
}

// Signal 0 only checks that the process exists, and errno is read only when kill failed. A reused
// pid counts as running, so such a temporary stays until that process ends as well.
bool stillRunning(pid_t pid) {
    // EPERM: it runs, under another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

Result<PendingReplacement> PendingReplacement::write(const std::filesystem::path& target,
                                                     std::string_view bytes,
                                                     std::optional<mode_t> mode) {
    std::filesystem::path temp = temporaryName(target);
    // O_EXCL: a name left behind by a crashed run is never written through.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(lastError());
    // From here on the object removes the temporary file on every failure.
    PendingReplacement pending(target, std::move(temp), fd);
    if (mode && ::fchmod(fd, *mode & 07777) != 0) return fail(lastError());
    if (auto written = writeAll(fd, bytes); !written) return fail(written.error());
    // Syncing before any rename means the target never names a file whose contents are not yet on
    // disk.
    if (::fsync(fd) != 0) return fail(lastError());
    return pending;
}

// The moved-from object is left with no descriptor and marked placed, so its destructor neither
// closes nor unlinks anything. This is what lets write return the object by moving it.
PendingReplacement::PendingReplacement(PendingReplacement&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)), placed_(std::exchange(other.placed_, true)) {}

PendingReplacement::~PendingReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlink(temp_.c_str());
}

Result<struct stat> PendingReplacement::status() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(lastError());
    return st;
}

Status PendingReplacement::place() {
    // rename swaps the target in one step. placed_ is set only on success, so after a failed
    // rename the destructor still removes the temporary file.
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(lastError());
    placed_ = true;
    return {};
}

void PendingReplacement::syncFolder() const noexcept {
    int dir = ::open(target_.has_parent_path() ? target_.parent_path().c_str() : ".",
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

Status replaceFile(const std::filesystem::path& target, std::string_view bytes,
                   std::optional<mode_t> mode) {
    auto pending = PendingReplacement::write(target, bytes, mode);
    if (!pending) return fail(pending.error());
    if (auto placed = pending->place(); !placed) return placed;
    pending->syncFolder();
    return {};
}

// Every step that allocates (path strings, the prefix) can throw std::bad_alloc, which the
// function catches because it is noexcept.
void removeStaleTemporaries(const std::filesystem::path& target) noexcept {
    try {
        const std::filesystem::path folder =
            target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
        const std::string prefix = target.filename().string() + std::string(kTemporaryMark);
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return;
        const pid_t self = ::getpid();
        while (const dirent* entry = ::readdir(dir)) {
            const auto owner = temporaryOwner(entry->d_name, prefix);
            // This process's own temporaries are removed too, which relies on the caller's promise
            // that none of its writes of the target is under way.
            if (owner && (*owner == self || !stillRunning(*owner)))
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
    } catch (const std::bad_alloc&) {
        // Nothing removed this time; the next save tries again.
    }
}

// Creates one level only: a missing parent fails with FileNotFound. The new folder gets 0777 less
// the umask. stat follows symbolic links, so an existing link to a folder also counts as success.
Status makeFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    if (errno == EEXIST) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return fail(Error::NotDir);
    }
    return fail(lastError());
}

} // namespace brisvane::files
