#include "dispatch/src/hotfix.hpp"

#include "common/atomic_file.hpp"
#include "dispatch/src/json_text.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace brisvane::dispatch::hotfix {
namespace {

// Gateway requests run on many handler threads; the cache is read and
// rewritten whole, so one lock keeps a reader from meeting a half-written
// file and two writers from losing each other's entry.
std::mutex& cacheLock() {
    static std::mutex m;
    return m;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads the whole file with its size at the start as the limit; a file that
// has grown meanwhile is a failure.
std::optional<std::string> readAll(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto limit = static_cast<std::size_t>(st.st_size);
    std::string text;
    try {
        text.resize(limit + 1);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return std::nullopt;
    text.resize(got);
    return text;
}

std::optional<nlohmann::ordered_json> readDocument(int fd) {
    auto text = readAll(fd);
    if (!text) return std::nullopt;
    auto doc = parseOrderedJson(*text);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

} // namespace

std::optional<CachedHotfix> getValue(const nlohmann::ordered_json& entry) {
    if (!entry.is_object()) return std::nullopt;
    for (const char* key : {"asset_bundle_url", "ex_resource_url", "lua_url", "ifix_url"}) {
        auto it = entry.find(key);
        if (it == entry.end() || !it->is_string()) return std::nullopt;
    }
    try {
        return CachedHotfix{entry["asset_bundle_url"].get<std::string>(),
                            entry["ex_resource_url"].get<std::string>(),
                            entry["lua_url"].get<std::string>()};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<CachedHotfix> parser(const std::filesystem::path& file, std::string_view version) {
    std::lock_guard lock(cacheLock());
    Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return std::nullopt;
    auto doc = readDocument(f.fd);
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
    Fd f{::open(file.c_str(), O_RDWR | O_CLOEXEC)};
    if (f.fd < 0) return;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return;
    auto doc = readDocument(f.fd);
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
        text = doc->dump(4);
    } catch (const std::bad_alloc&) {
        return;
    } catch (const nlohmann::ordered_json::exception&) {
        return; // e.g. a version text that is not valid UTF-8
    }
    // A cache that is a symbolic link stays one: the new text is written
    // beside the link's target and replaces the target.
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(file, ec);
    if (ec) return;
    // A failed rewrite leaves the previous cache as it was.
    (void)files::replaceFile(target, text, st.st_mode);
}

} // namespace brisvane::dispatch::hotfix
