#pragma once

#include "common/error.hpp"
#include "dispatch/src/hotfix_info.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisvane::dispatch::hotfix {

// The cache is read whole: a longer file is refused (FileTooBig, one warning
// line per request that looks it up) and never rewritten, and a rewrite that
// would pass it is not made (with a warning of its own). A few thousand
// versions' entries fit.
inline constexpr std::size_t kMaxCacheFileSize = std::size_t{1} << 20;

// Tells one state of the cache file from another without reading it: a
// rewrite (a new file renamed into place), an edit in place and a removal
// each change it. Two edits of the same length within one tick of the file
// system's clock cannot be told apart.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::uint32_t mode = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of what `file` names now (a link is followed); nothing when
// there is nothing there the process can see.
std::optional<FileStamp> stampOf(const std::filesystem::path& file);

// Every usable entry of the cache file, by version. Never changed once made,
// so any thread may read it.
using Entries = std::map<std::string, HotfixInfo, std::less<>>;

// What the cache file held when it was read.
struct Snapshot {
    // The stamp of the file these entries come from, taken before its bytes
    // were read (for a rewrite, once they were written: see putValues), so
    // that a change after that shows; nothing when there was no file.
    std::optional<FileStamp> stamp;
    // Why the file was refused, when that is worth a warning on each lookup
    // (a file too long or nested too deep, something that is not a file).
    std::optional<Error> refusal;
    // None when null.
    std::shared_ptr<const Entries> entries;
};

// Reads the cache file whole. Every problem (no file, unreadable, not JSON,
// duplicate keys, a root that is not an object) gives a snapshot without
// entries. Anything but a regular file (a FIFO, a device) is refused without
// waiting on it.
Snapshot readSnapshot(const std::filesystem::path& file);

// The entry of `version` in `snapshot`, if it has a usable one. A refusal the
// snapshot records is logged each time, so a cache that stopped working says
// so to every request it fails.
std::optional<HotfixInfo> lookUp(const std::filesystem::path& file, const Snapshot& snapshot,
                                 std::string_view version);

// Checks one entry: an object holding "asset_bundle_url", "ex_resource_url",
// "lua_url" and "ifix_url", all strings.
std::optional<HotfixInfo> getValue(const nlohmann::ordered_json& entry);

// The points of a rewrite where a test may change the file, as an edit
// racing the rewrite would, or hold the rewrite, as a slow disk would.
enum class RewriteStage {
    // The new text is written and synced, and the check that the file is
    // still the one read comes next.
    TextSynced,
    // The new text was just renamed into place; its status is taken again
    // next.
    Renamed,
    // The caller was told of the new file (placed); the folder's sync comes
    // next.
    FolderSync,
};

// Where a rewrite lets its caller in; each runs on the rewriting thread.
struct RewriteSteps {
    // Once the new text is in place, with the file as it now stands, before
    // the folder is synced: from here on the file is the new one, and the
    // folder's sync may take long on a slow disk.
    std::function<void(const Snapshot&)> placed;
    // For tests: runs at each stage.
    std::function<void(RewriteStage)> at;
};

// How a rewrite went.
struct Rewrite {
    // The file as it stands afterwards when it was read or rewritten;
    // nothing when it is as it was before the call or not known (it could
    // not be opened).
    std::optional<Snapshot> file;
    // The file changed between its read and the rename (a hand edit saved
    // meanwhile) and was left as it now is: none of the entries is in it,
    // and a rewrite of the file as it now is may write them.
    bool raced = false;
};

// Adds or replaces the entries of these versions, in their order, in one
// rewrite, when the cache file exists and holds a JSON object; never creates
// the file and never fails the caller. A cache that cannot be used is left as
// it was; a rewrite that fails (the new text over kMaxCacheFileSize, a folder
// where the temporary file beside the cache cannot be made, ...) leaves it as
// it was too, and logs one warning naming why.
//
// A hand edit is never taken for the rewrite's text, and is kept unless it
// is saved within a few microseconds of the rename. Just before the rename
// the rewrite checks that the file is still the one it read; if not, it
// leaves the file as it now is, with a warning (raced). rename(2) leaves the
// window between that check and the rename: an edit saved within it is
// replaced. The rewritten file's stamp is
// taken again after the rename, which changes the file's change time, and
// kept when nothing else differs from the file as written; otherwise (an
// edit made right after the rename) it is the one taken before the rename,
// which no longer matches the file, so the next look reads it again.
using Landed = std::vector<std::pair<std::string, HotfixInfo>>;
Rewrite putValues(const std::filesystem::path& file, const Landed& landed,
                  const RewriteSteps& steps = {});

// One lookup straight from the file: readSnapshot and lookUp. The service
// looks up through HotfixFetcher's snapshot; this is for tests of the file.
std::optional<HotfixInfo> parser(const std::filesystem::path& file, std::string_view version);

// One entry: putValues with it alone. The service writes through
// HotfixFetcher's batches; this is for tests of the file.
void putValue(const std::filesystem::path& file, std::string_view version, const HotfixInfo& info);

} // namespace brisvane::dispatch::hotfix
