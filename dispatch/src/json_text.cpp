/*
 * Parses with nlohmann's ordered_json and a parse callback that keeps one set of seen keys per
 * open object; a repeated key throws a private marker, and the catch clauses turn that marker,
 * parse errors and allocation failure into Error values.
 */
#include "dispatch/src/json_text.hpp"

#include <nlohmann/json.hpp>

#include <new>
#include <set>
#include <string>
#include <vector>

namespace brisvane::dispatch {
namespace {

// Empty marker thrown from the callback to stop parsing; it is caught only below.
struct DuplicateKey {};

} // namespace

Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text) {
    using nlohmann::ordered_json;
    // One key set per open object; arrays are not tracked because only
    // object_start/object_end change the depth of interest.
    std::vector<std::set<std::string>> keys;
    auto callback = [&keys](int /*depth*/, ordered_json::parse_event_t event,
                            ordered_json& parsed) {
        switch (event) {
        case ordered_json::parse_event_t::object_start: keys.emplace_back(); break;
        case ordered_json::parse_event_t::object_end:
            if (!keys.empty()) keys.pop_back();
            break;
        case ordered_json::parse_event_t::key:
            // insert's second is false when this object already holds the key, so {"a":1,"a":2}
            // throws at the second "a", while the same key in a nested object goes into that
            // object's own set.
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
                throw DuplicateKey{};
            break;
        default: break;
        }
        return true;
    };
    try {
        return ordered_json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                                   /*ignore_comments=*/false);
    } catch (const DuplicateKey&) {
        return fail(Error::DuplicateField);
    } catch (const ordered_json::parse_error& e) {
        // Empty and truncated input are told apart from other syntax errors only by the library's
        // message text.
        std::string_view what = e.what();
        if ((what.find("unexpected end of input") != std::string_view::npos ||
             what.find("empty input") != std::string_view::npos))
            return fail(Error::UnexpectedEndOfInput);
        return fail(Error::SyntaxError);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    } catch (const ordered_json::exception&) {
        return fail(Error::SyntaxError);
    }
}

} // namespace brisvane::dispatch
