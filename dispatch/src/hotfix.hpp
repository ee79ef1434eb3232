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
    // were read (or, for a rewrite, once they were written and before the
    // rename), so that a change after that shows; nothing when there was no
    // file.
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

// Adds or replaces the entries of these versions, in their order, in one
// rewrite, when the cache file exists and holds a JSON object; never creates
// the file and never fails the caller. A cache that cannot be used is left as
// it was; a rewrite that fails (the new text over kMaxCacheFileSize, a folder
// where the temporary file beside the cache cannot be made, ...) leaves it as
// it was too, and logs one warning naming why. Returns the file as it stands
// afterwards when it was read or rewritten, or nothing when it is as it was
// before the call or not known (it could not be opened). A rewritten file's
// stamp is the new text's before its rename, which the rename itself may
// change: the next look at the file may read it again, and a hand edit made
// after the rename is never taken for the rewrite's text.
//
// `renamed`, when given, runs once the new text is in place, before this
// returns: tests change the file there, as an edit racing the rewrite would.
using Landed = std::vector<std::pair<std::string, HotfixInfo>>;
std::optional<Snapshot> putValues(const std::filesystem::path& file, const Landed& landed,
                                  const std::function<void()>& renamed = {});

// One lookup straight from the file: readSnapshot and lookUp. The service
// looks up through HotfixFetcher's snapshot; this is for tests of the file.
std::optional<HotfixInfo> parser(const std::filesystem::path& file, std::string_view version);

// One entry: putValues with it alone. The service writes through
// HotfixFetcher's batches; this is for tests of the file.
void putValue(const std::filesystem::path& file, std::string_view version, const HotfixInfo& info);

} // namespace brisvane::dispatch::hotfix
