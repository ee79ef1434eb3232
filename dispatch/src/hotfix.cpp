#include "dispatch/src/hotfix.hpp"

#include "common/atomic_file.hpp"
#include "common/json_text.hpp"
#include "common/log.hpp"
#include "common/regular_file.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <memory>
#include <new>

namespace brisvane::dispatch::hotfix {
namespace {

// The rewrite's text is built within the read cap: a cache the next request
// would refuse is never written, and the indented text of a file that is
// small but deep is never held whole in memory.
class CappedText final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    struct TooLong {};

    CappedText(std::string& out, std::size_t cap) : out_(out), cap_(cap) {}
    void write_character(char c) override {
        if (out_.size() >= cap_) throw TooLong{};
        out_.push_back(c);
    }
    void write_characters(const char* s, std::size_t length) override {
        if (length > cap_ - out_.size()) throw TooLong{};
        out_.append(s, length);
    }

private:
    std::string& out_;
    std::size_t cap_;
};

// The cache file's text as it is written back, indented by four; FileTooBig
// when it would pass the read cap.
Result<std::string> indentedText(const nlohmann::ordered_json& doc) {
    std::string text;
    try {
        // The library's own dump() has no bound, so its writer is given an
        // output that stops at the cap.
        nlohmann::detail::serializer<nlohmann::ordered_json> writer(
            std::make_shared<CappedText>(text, kMaxCacheFileSize), ' ');
        writer.dump(doc, /*pretty_print=*/true, /*ensure_ascii=*/false, /*indent_step=*/4);
    } catch (const CappedText::TooLong&) {
        return fail(Error::FileTooBig);
    }
    return text;
}

// The refusals that keep a hostile or runaway cache from holding up the
// gateway are worth a warning each time; a missing or unusable file is not,
// since it only means there is nothing cached.
bool worthAWarning(Error error) {
    return error == Error::FileTooBig || error == Error::NotAFile || error == Error::TooDeep;
}

void reportRefusal(const std::filesystem::path& file, Error error) {
    log::warningf("[Dispatch] {} not used: error.{}", log::escaped(file.filename().native()),
                  name(error));
}

// A rewrite that fails leaves the cache as it was, and every request for the
// version fetches again: it says why, or the cache would stop growing
// without a word (a folder the process may not write, where the new text's
// temporary file cannot be made, is the usual cause).
void reportUnwritten(const std::filesystem::path& file, Error error) {
    log::warningf("[Dispatch] {} not rewritten: error.{}", log::escaped(file.filename().native()),
                  name(error));
}

FileStamp stampFrom(const struct stat& st) {
    return FileStamp{
        static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
        static_cast<std::uint32_t>(st.st_mode)};
}

// The document of an open cache file, or why there is none.
Result<nlohmann::ordered_json> readDocument(const files::RegularFile& file) {
    auto text = files::readAll(file, kMaxCacheFileSize);
    if (!text) return fail(text.error());
    return json_text::parseOrderedJson(*text);
}

// A snapshot of `doc`, read from a file of this stamp.
Snapshot snapshotOf(std::optional<FileStamp> stamp, const nlohmann::ordered_json& doc) {
    auto entries = std::make_shared<Entries>();
    if (doc.is_object()) {
        for (const auto& [version, entry] : doc.items())
            if (auto info = getValue(entry)) entries->emplace(version, std::move(*info));
    }
    return Snapshot{stamp, std::nullopt, std::move(entries)};
}

Snapshot refused(std::optional<FileStamp> stamp, Error error) {
    Snapshot snapshot{stamp, std::nullopt, nullptr};
    if (worthAWarning(error)) snapshot.refusal = error;
    return snapshot;
}

nlohmann::ordered_json entryOf(const HotfixInfo& info) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["asset_bundle_url"] = info.asset_bundle_url;
    entry["ex_resource_url"] = info.ex_resource_url;
    entry["ifix_url"] = info.ifix_url;
    entry["ifix_version"] = "0";
    entry["lua_url"] = info.lua_url;
    entry["lua_version"] = "";
    return entry;
}

} // namespace

std::optional<FileStamp> stampOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return stampFrom(st);
}

std::optional<HotfixInfo> getValue(const nlohmann::ordered_json& entry) {
    if (!entry.is_object()) return std::nullopt;
    for (const char* key : {"asset_bundle_url", "ex_resource_url", "lua_url", "ifix_url"}) {
        auto it = entry.find(key);
        if (it == entry.end() || !it->is_string()) return std::nullopt;
    }
    return HotfixInfo{entry["asset_bundle_url"].get<std::string>(),
                      entry["ex_resource_url"].get<std::string>(),
                      entry["lua_url"].get<std::string>(), entry["ifix_url"].get<std::string>()};
}

namespace {

Snapshot readSnapshotOrThrow(const std::filesystem::path& file) {
    auto opened = files::openRegularFile(file);
    if (!opened) {
        // Something that is not a regular file has a stamp all the same, so
        // that it is not looked at again until it changes.
        return refused(opened.error() == Error::FileNotFound ? std::nullopt : stampOf(file),
                       opened.error());
    }
    const FileStamp stamp = stampFrom(opened->status());
    auto doc = readDocument(*opened);
    if (!doc) return refused(stamp, doc.error());
    return snapshotOf(stamp, *doc);
}

// The stamp of the rewritten file once it is in place: `placed`, taken after
// the rename, when the rename's new change time is all that sets it apart
// from `written`, the file as written; otherwise `written`, so that an edit
// made right after the rename is read and never paired with the rewrite's
// text.
FileStamp placedStamp(const FileStamp& written, const FileStamp& placed) {
    FileStamp only_changed = written;
    only_changed.changed_ns = placed.changed_ns;
    return only_changed == placed ? placed : written;
}

Rewrite putValuesOrThrow(const std::filesystem::path& file, const Landed& landed,
                         const RewriteSteps& steps) {
    // Opened for reading and writing so that a cache the process may not
    // write is left alone, and a missing one is never created.
    auto opened = files::openRegularFile(file, /*writable=*/true);
    if (!opened) {
        if (worthAWarning(opened.error())) reportRefusal(file, opened.error());
        return {};
    }
    const FileStamp stamp = stampFrom(opened->status());
    auto doc = readDocument(*opened);
    if (!doc) {
        if (worthAWarning(doc.error())) reportRefusal(file, doc.error());
        return {refused(stamp, doc.error())};
    }
    // The cache's root must be an object; anything else is left untouched.
    if (!doc->is_object()) return {snapshotOf(stamp, *doc)};
    // From here on a failure leaves the file as it was read, which the caller
    // knows already.
    std::string text;
    try {
        // operator[] keeps an existing member's place and appends a new one.
        for (const auto& [version, info] : landed)
            (*doc)[version] = entryOf(info);
        auto indented = indentedText(*doc);
        if (!indented) {
            log::warningf("[Dispatch] {} not rewritten: its new text would pass {} bytes",
                          log::escaped(file.filename().native()), kMaxCacheFileSize);
            return {};
        }
        text = std::move(*indented);
    } catch (const nlohmann::ordered_json::exception&) {
        // A version text that is not valid UTF-8 has no JSON form.
        reportUnwritten(file, Error::InvalidCharacter);
        return {};
    }
    // A cache that is a symbolic link stays one: the new text is written
    // beside the link's target and replaces the target.
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(file, ec);
    if (ec) {
        reportUnwritten(file, fromErrno(ec.value()));
        return {};
    }
    // A failed rewrite leaves the previous cache as it was.
    auto pending = files::PendingReplacement::write(target, text, opened->status().st_mode);
    if (!pending) {
        reportUnwritten(file, pending.error());
        return {};
    }
    auto written = pending->status();
    if (!written) {
        reportUnwritten(file, written.error());
        return {};
    }
    // Writing and syncing the new text may have taken long, and an edit
    // saved meanwhile (in place, or renamed over the file as editors save)
    // wins: its versions stay, and ours go into the file as it now is with
    // a later rewrite.
    if (steps.at) steps.at(RewriteStage::TextSynced);
    if (stampOf(file) != stamp) {
        log::warningf("[Dispatch] {} changed while it was rewritten; left as it now is",
                      log::escaped(file.filename().native()));
        return {std::nullopt, /*raced=*/true};
    }
    if (auto placed = pending->place(); !placed) {
        reportUnwritten(file, placed.error());
        return {};
    }
    if (steps.at) steps.at(RewriteStage::Renamed);
    // Whatever the second look finds, the new text is in place: without it
    // the stamp is the text's as written.
    auto placed = pending->status();
    Snapshot now = snapshotOf(
        placed ? placedStamp(stampFrom(*written), stampFrom(*placed)) : stampFrom(*written), *doc);
    if (steps.placed) steps.placed(now);
    if (steps.at) steps.at(RewriteStage::FolderSync);
    pending->syncFolder();
    return {std::move(now)};
}

} // namespace

Snapshot readSnapshot(const std::filesystem::path& file) {
    try {
        return readSnapshotOrThrow(file);
    } catch (const std::bad_alloc&) {
        // Without a stamp, the next lookup reads the file again.
        log::warningf("[Dispatch] {} not read: error.OutOfMemory",
                      log::escaped(file.filename().native()));
        return Snapshot{};
    }
}

std::optional<HotfixInfo> lookUp(const std::filesystem::path& file, const Snapshot& snapshot,
                                 std::string_view version) {
    if (snapshot.refusal) reportRefusal(file, *snapshot.refusal);
    if (!snapshot.entries) return std::nullopt;
    auto it = snapshot.entries->find(version);
    if (it == snapshot.entries->end()) return std::nullopt;
    return it->second;
}

Rewrite putValues(const std::filesystem::path& file, const Landed& landed,
                  const RewriteSteps& steps) {
    try {
        return putValuesOrThrow(file, landed, steps);
    } catch (const std::bad_alloc&) {
        reportUnwritten(file, Error::OutOfMemory);
        return {};
    }
}

std::optional<HotfixInfo> parser(const std::filesystem::path& file, std::string_view version) {
    return lookUp(file, readSnapshot(file), version);
}

void putValue(const std::filesystem::path& file, std::string_view version, const HotfixInfo& info) {
    (void)putValues(file, Landed{{std::string(version), info}});
}

} // namespace brisvane::dispatch::hotfix
