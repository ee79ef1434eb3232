#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <new>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace brisvane::gameserver::data {
namespace {

struct DuplicateKey {};

} // namespace

Result<std::string> readWholeFile(const std::filesystem::path& path, std::size_t max_size,
                                  Error too_long) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(errno == ENOENT ? Error::FileNotFound : fromErrno(errno));
    struct FileCloser {
        std::FILE* f;
        ~FileCloser() { std::fclose(f); }
    } closer{f};

    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0) return fail(fromErrno(errno));
    if (S_ISDIR(st.st_mode)) return fail(Error::IsDir);
    auto size = static_cast<std::size_t>(st.st_size);
    if (size > max_size) return fail(too_long);

    try {
        std::string out;
        out.resize(size);
        std::size_t got = size == 0 ? 0 : std::fread(out.data(), 1, size, f);
        if (got < size) {
            if (std::ferror(f)) return fail(Error::InputOutput);
            out.resize(got); // the file shrank since its size was read
        } else {
            // A file that grew past its status size is rejected rather than
            // read in part.
            if (std::fgetc(f) != EOF) return fail(max_size == size ? too_long : Error::FileTooBig);
        }
        return out;
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

Result<nlohmann::json> parseJson(std::string_view text) {
    using nlohmann::json;
    // One key set per open object; arrays push an empty marker so that depths
    // line up.
    std::vector<std::set<std::string>> keys;
    auto callback = [&keys](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start: keys.emplace_back(); break;
        case json::parse_event_t::object_end:
            if (!keys.empty()) keys.pop_back();
            break;
        case json::parse_event_t::key:
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
                throw DuplicateKey{};
            break;
        default: break;
        }
        return true;
    };
    try {
        return json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const DuplicateKey&) {
        return fail(Error::DuplicateField);
    } catch (const json::parse_error& e) {
        std::string_view what = e.what();
        if (what.find("end of input") != std::string_view::npos ||
            what.find("empty input") != std::string_view::npos) {
            // Trailing text is "expected end of input", which is a syntax error.
            if (what.find("expected end of input") != std::string_view::npos &&
                what.find("unexpected end of input") == std::string_view::npos)
                return fail(Error::SyntaxError);
            return fail(Error::UnexpectedEndOfInput);
        }
        return fail(Error::SyntaxError);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    } catch (const json::exception&) {
        return fail(Error::SyntaxError);
    }
}

Result<nlohmann::json> readJsonFile(const std::filesystem::path& path) {
    auto text = readWholeFile(path);
    if (!text) return fail(text.error());
    return parseJson(*text);
}

} // namespace brisvane::gameserver::data
