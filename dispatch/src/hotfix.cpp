#include "dispatch/src/hotfix.hpp"

#include "common/atomic_file.hpp"
#include "common/json_text.hpp"
#include "common/log.hpp"
#include "common/regular_file.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>

namespace brisvane::dispatch::hotfix {
namespace {

// The cache is read and rewritten whole on several threads at once, so one
// lock keeps a reader from meeting a half-written file and two writers from
// losing each other's entry.
std::mutex& cacheLock() {
    static std::mutex m;
    return m;
}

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
// gateway say so each time, or the cache would stop working without a word;
// a missing or unusable file stays silent as before, since it only means
// there is nothing cached.
void reportRefusal(const std::filesystem::path& file, Error error) {
    switch (error) {
    case Error::FileTooBig:
    case Error::NotAFile:
    case Error::TooDeep:
        log::warningf("[Dispatch] {} not used: error.{}", log::escaped(file.filename().native()),
                      name(error));
        break;
    default: break;
    }
}

// A rewrite that fails leaves the cache as it was, and every request for the
// version fetches again: it says why, or the cache would stop growing
// without a word (a folder the process may not write, where the new text's
// temporary file cannot be made, is the usual cause).
void reportUnwritten(const std::filesystem::path& file, Error error) {
    log::warningf("[Dispatch] {} not rewritten: error.{}", log::escaped(file.filename().native()),
                  name(error));
}

std::optional<nlohmann::ordered_json> readDocument(const std::filesystem::path& path,
                                                   const files::RegularFile& file) {
    auto text = files::readAll(file, kMaxCacheFileSize);
    if (!text) {
        reportRefusal(path, text.error());
        return std::nullopt;
    }
    auto doc = json_text::parseOrderedJson(*text);
    if (!doc) {
        reportRefusal(path, doc.error());
        return std::nullopt;
    }
    return std::move(*doc);
}

} // namespace

std::optional<HotfixInfo> getValue(const nlohmann::ordered_json& entry) {
    if (!entry.is_object()) return std::nullopt;
    for (const char* key : {"asset_bundle_url", "ex_resource_url", "lua_url", "ifix_url"}) {
        auto it = entry.find(key);
        if (it == entry.end() || !it->is_string()) return std::nullopt;
    }
    try {
        return HotfixInfo{entry["asset_bundle_url"].get<std::string>(),
                          entry["ex_resource_url"].get<std::string>(),
                          entry["lua_url"].get<std::string>(),
                          entry["ifix_url"].get<std::string>()};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<HotfixInfo> parser(const std::filesystem::path& file, std::string_view version) {
    std::lock_guard lock(cacheLock());
    auto opened = files::openRegularFile(file);
    if (!opened) {
        reportRefusal(file, opened.error());
        return std::nullopt;
    }
    auto doc = readDocument(file, *opened);
    if (!doc || !doc->is_object()) return std::nullopt;
    try {
        auto it = doc->find(std::string(version));
        if (it == doc->end()) return std::nullopt;
        return getValue(*it);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void putValue(const std::filesystem::path& file, std::string_view version, const HotfixInfo& info) {
    std::lock_guard lock(cacheLock());
    // Opened for reading and writing so that a cache the process may not
    // write is left alone, and a missing one is never created.
    auto opened = files::openRegularFile(file, /*writable=*/true);
    if (!opened) {
        reportRefusal(file, opened.error());
        return;
    }
    const mode_t mode = opened->status().st_mode;
    auto doc = readDocument(file, *opened);
    // The cache's root must be an object; anything else is left untouched.
    if (!doc || !doc->is_object()) return;
    std::string text;
    try {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["asset_bundle_url"] = info.asset_bundle_url;
        entry["ex_resource_url"] = info.ex_resource_url;
        entry["ifix_url"] = info.ifix_url;
        entry["ifix_version"] = "0";
        entry["lua_url"] = info.lua_url;
        entry["lua_version"] = "";
        // operator[] keeps an existing member's place and appends a new one.
        (*doc)[std::string(version)] = std::move(entry);
        auto indented = indentedText(*doc);
        if (!indented) {
            log::warningf("[Dispatch] {} not rewritten: its new text would pass {} bytes",
                          log::escaped(file.filename().native()), kMaxCacheFileSize);
            return;
        }
        text = std::move(*indented);
    } catch (const std::bad_alloc&) {
        return reportUnwritten(file, Error::OutOfMemory);
    } catch (const nlohmann::ordered_json::exception&) {
        // A version text that is not valid UTF-8 has no JSON form.
        return reportUnwritten(file, Error::InvalidCharacter);
    }
    // A cache that is a symbolic link stays one: the new text is written
    // beside the link's target and replaces the target.
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(file, ec);
    if (ec) return reportUnwritten(file, fromErrno(ec.value()));
    // A failed rewrite leaves the previous cache as it was.
    if (auto written = files::replaceFile(target, text, mode); !written)
        reportUnwritten(file, written.error());
}

} // namespace brisvane::dispatch::hotfix
