/*
 * Reads data files whole, parses them into JSON trees and converts the trees through FieldReader,
 * which pulls typed fields out of objects and keeps only the first failure, with a readable path
 * to it. loadDataFile and loadOrderedDataFile share one frame: read, parse, drop the text, run the
 * caller's converter with a fresh reader, then log either the reader's message or the bare error
 * name. The reader's templates are instantiated for both nlohmann::json and
 * nlohmann::ordered_json, so both tree kinds follow the same rules.
 */
#include "gameserver/src/data/json_file.hpp"

#include "common/json_tree.hpp"
#include "common/log.hpp"
#include "common/regular_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace brisvane::gameserver::data {

// The size limit and the error to report past it go through to files::readRegularFile unchanged.
Result<std::string> readWholeFile(const std::filesystem::path& path, std::size_t max_size,
                                  Error too_long) {
    return files::readRegularFile(path, max_size, too_long);
}

Result<nlohmann::json> parseJson(std::string_view text) {
    return json_tree::parseStrict<nlohmann::json>(text);
}

// Read and parse errors go back to the caller as they are; unlike loadWith, nothing is logged
// here.
Result<nlohmann::json> readJsonFile(const std::filesystem::path& path) {
    auto text = readWholeFile(path);
    if (!text) return fail(text.error());
    return parseJson(*text);
}

// ---- FieldReader ----

namespace {

// A function-local static outlives every call, so a reader can return a reference to it on failure
// and the caller can still iterate or look things up in it as if it were a real member.
template <typename Json> const Json& emptyObject() {
    static const Json value = Json::object();
    return value;
}

template <typename Json> const Json& emptyArray() {
    static const Json value = Json::array();
    return value;
}

constexpr std::string_view kU32 = "expected an integer from 0 to 4294967295";
constexpr std::string_view kWholeU32 = "expected a whole number from 0 to 4294967295";
constexpr std::string_view kI32 = "expected an integer from -2147483648 to 2147483647";

constexpr double kU32Max = static_cast<double>(std::numeric_limits<std::uint32_t>::max());

// Same rule as fromIntegral in json_fields.cpp: NaN, infinities and fractions are InvalidFormat,
// and values outside 0 to 4294967295 are Overflow.
Result<std::uint32_t> wholeFromDouble(double d) {
    if (!std::isfinite(d) || std::trunc(d) != d) return fail(Error::InvalidFormat);
    if (d < 0 || d > kU32Max) return fail(Error::Overflow);
    return static_cast<std::uint32_t>(d);
}

// The `whole` reading of an unsigned integer (see FieldReader::Integers).
template <typename Json> Result<std::uint32_t> wholeU32(const Json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.template get<std::uint64_t>();
        if (v > std::numeric_limits<std::uint32_t>::max()) return fail(Error::Overflow);
        return static_cast<std::uint32_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.template get<std::int64_t>();
        if (v < 0 || v > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
            return fail(Error::Overflow);
        return static_cast<std::uint32_t>(v);
    }
    // Floats with an integral value pass, so 1001.0 and 1e3 give 1001 and 1000.
    if (value.is_number_float()) return wholeFromDouble(value.template get<double>());
    if (!value.is_string()) return fail(Error::InvalidFormat);
    const auto& text = value.template get_ref<const std::string&>();
    const char* first = text.data();
    const char* last = first + text.size();
    std::uint64_t whole = 0;
    // Texts go through two parses: digits only first, then a double. So "7" is 7, "7.0" is 7, "-7"
    // is Overflow, and "x7" or "" is InvalidCharacter.
    auto [end, ec] = std::from_chars(first, last, whole);
    if (ec == std::errc{} && end == last) {
        if (whole > std::numeric_limits<std::uint32_t>::max()) return fail(Error::Overflow);
        return static_cast<std::uint32_t>(whole);
    }
    if (ec == std::errc::result_out_of_range && end == last) return fail(Error::Overflow);
    double d = 0;
    auto [fend, fec] = std::from_chars(first, last, d);
    if (text.empty() || fend != last) return fail(Error::InvalidCharacter);
    if (fec == std::errc::result_out_of_range) return fail(Error::Overflow);
    if (fec != std::errc{}) return fail(Error::InvalidCharacter);
    return wholeFromDouble(d);
}

} // namespace

// The place stays on places_ so that every reject made while it is there names it in the path; the
// returned Scope is tied to this reader.
FieldReader::Scope FieldReader::enter(std::string_view list, std::size_t index) {
    places_.push_back({list, index});
    return Scope(*this);
}

void FieldReader::reject(Error error, std::string_view key, std::string_view why) {
    // Only the first failure is kept, and later rejects change neither the error nor the message;
    // since the readers return defaults, a converter can keep reading after a failure and check
    // ok() once.
    if (error_) return;
    error_ = error;
    std::string where;
    for (const auto& place : places_) {
        if (!where.empty()) where += '.';
        // An index of size_t(-1) marks a place that is a plain name: the places ("stages", 2) and
        // ("waves", -1) read as stages[2].waves, giving a message such as: key "id" in
        // stages[2].waves: why.
        if (place.index == static_cast<std::size_t>(-1))
            where += place.list;
        else
            where += fmt::format("{}[{}]", place.list, place.index);
    }
    message_ = where.empty() ? fmt::format("key \"{}\": {}", log::escape(key), why)
                             : fmt::format("key \"{}\" in {}: {}", log::escape(key), where, why);
}

template <typename Json> bool FieldReader::expectObject(const Json& value, std::string_view what) {
    if (value.is_object()) return true;
    reject(Error::InvalidFormat, what, "expected an object");
    return false;
}

template <typename Json> bool FieldReader::expectArray(const Json& value, std::string_view what) {
    if (value.is_array()) return true;
    reject(Error::InvalidFormat, what, "expected an array");
    return false;
}

// A non-object parent yields nullptr just as a missing key does, so required members of a
// non-object are reported as MissingField rather than InvalidFormat.
template <typename Json> const Json* FieldReader::find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <typename Json> std::uint32_t FieldReader::asU32(const Json& value, std::string_view key) {
    // Integers::whole takes the loose reading; any other mode takes integer literals only.
    if (integers_ == Integers::whole) {
        auto v = wholeU32(value);
        if (v) return *v;
        reject(v.error(), key, kWholeU32);
        return 0;
    }
    // Only integer literals count: 1001.0 and 1e3 are floats to the parser.
    if (value.is_number_unsigned()) {
        auto v = value.template get<std::uint64_t>();
        // In this mode an out-of-range value such as 4294967296 is InvalidFormat, not Overflow as
        // in the whole reading.
        if (v <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(v);
    } else if (value.is_number_integer()) {
        // Negative literals are stored as signed, so only a negative zero comes back as 0; every
        // other negative falls through to the rejection.
        if (value.template get<std::int64_t>() == 0) return 0; // "-0"
    }
    reject(Error::InvalidFormat, key, kU32);
    return 0;
}

// Both literal kinds are range-checked against int32; floats and texts, such as 3.0 or "3", are
// always rejected.
template <typename Json> std::int32_t FieldReader::asI32(const Json& value, std::string_view key) {
    if (value.is_number_unsigned()) {
        auto v = value.template get<std::uint64_t>();
        if (v <= 0x7FFFFFFFu) return static_cast<std::int32_t>(v);
    } else if (value.is_number_integer()) {
        auto v = value.template get<std::int64_t>();
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
    }
    reject(Error::InvalidFormat, key, kI32);
    return 0;
}

template <typename Json>
std::vector<std::uint32_t> FieldReader::asU32List(const Json& value, std::string_view key) {
    std::vector<std::uint32_t> out;
    if (!value.is_array()) {
        reject(Error::InvalidFormat, key, "expected an array of integers from 0 to 4294967295");
        return out;
    }
    out.reserve(value.size());
    for (const auto& element : value) {
        // Each element is reported under the list's own key. The bad element's 0 is pushed before
        // the loop stops, so a partial list ends with it.
        out.push_back(asU32(element, key));
        if (!ok()) break;
    }
    return out;
}

namespace {

// Finds a required member or records MissingField.
template <typename Json>
const Json* required(FieldReader& reader, const Json& object, std::string_view key) {
    const Json* member = FieldReader::find(object, key);
    // Records MissingField with the message "missing"; the null return lets each typed reader fall
    // back to its default.
    if (!member) reader.reject(Error::MissingField, key, "missing");
    return member;
}

} // namespace

template <typename Json> std::uint32_t FieldReader::u32(const Json& object, std::string_view key) {
    const Json* member = required(*this, object, key);
    // A missing member gives 0 with MissingField recorded; a present one goes through asU32, which
    // depends on the mode.
    return member ? asU32(*member, key) : 0;
}

template <typename Json> std::int32_t FieldReader::i32(const Json& object, std::string_view key) {
    const Json* member = required(*this, object, key);
    return member ? asI32(*member, key) : 0;
}

template <typename Json> bool FieldReader::boolean(const Json& object, std::string_view key) {
    const Json* member = required(*this, object, key);
    if (!member) return false;
    if (!member->is_boolean()) {
        reject(Error::InvalidFormat, key, "expected true or false");
        return false;
    }
    return member->template get<bool>();
}

template <typename Json> std::string FieldReader::text(const Json& object, std::string_view key) {
    const Json* member = required(*this, object, key);
    if (!member) return {};
    if (!member->is_string()) {
        reject(Error::InvalidFormat, key, "expected a string");
        return {};
    }
    return member->template get<std::string>();
}

template <typename Json>
std::vector<std::uint32_t> FieldReader::u32List(const Json& object, std::string_view key) {
    const Json* member = required(*this, object, key);
    return member ? asU32List(*member, key) : std::vector<std::uint32_t>{};
}

template <typename Json> const Json& FieldReader::object(const Json& object, std::string_view key) {
    const Json* member = required(*this, object, key);
    // On failure, a shared empty object is returned instead of a null, so further reads from it
    // fail as MissingField, which reject then ignores.
    if (!member) return emptyObject<Json>();
    if (!member->is_object()) {
        reject(Error::InvalidFormat, key, "expected an object");
        return emptyObject<Json>();
    }
    return *member;
}

template <typename Json> const Json& FieldReader::array(const Json& object, std::string_view key) {
    const Json* member = required(*this, object, key);
    if (!member) return emptyArray<Json>();
    if (!member->is_array()) {
        reject(Error::InvalidFormat, key, "expected an array");
        return emptyArray<Json>();
    }
    return *member;
}

template <typename Json>
std::optional<std::uint32_t> FieldReader::optU32(const Json& object, std::string_view key) {
    const Json* member = find(object, key);
    if (!member) return std::nullopt;
    auto v = asU32(*member, key);
    // Absent is nullopt with no error, and a bad value is nullopt with the error recorded. Because
    // ok() covers the whole reader, once any earlier read has failed this returns nullopt even for
    // a valid value.
    return ok() ? std::optional<std::uint32_t>(v) : std::nullopt;
}

template <typename Json>
std::optional<std::int32_t> FieldReader::optI32(const Json& object, std::string_view key) {
    const Json* member = find(object, key);
    if (!member) return std::nullopt;
    auto v = asI32(*member, key);
    return ok() ? std::optional<std::int32_t>(v) : std::nullopt;
}

template <typename Json>
std::optional<std::string> FieldReader::optText(const Json& object, std::string_view key,
                                                bool null_is_absent) {
    const Json* member = find(object, key);
    // With null_is_absent, an explicit null reads like a missing key; without it, null is rejected
    // as not a string.
    if (!member || (null_is_absent && member->is_null())) return std::nullopt;
    if (!member->is_string()) {
        reject(Error::InvalidFormat, key,
               null_is_absent ? "expected a string or null" : "expected a string");
        return std::nullopt;
    }
    return member->template get<std::string>();
}

template <typename Json>
const Json* FieldReader::optArray(const Json& object, std::string_view key, bool null_is_absent) {
    const Json* member = find(object, key);
    if (!member || (null_is_absent && member->is_null())) return nullptr;
    if (!member->is_array()) {
        reject(Error::InvalidFormat, key,
               null_is_absent ? "expected an array or null" : "expected an array");
        return nullptr;
    }
    return member;
}

template <typename Json>
const Json* FieldReader::optObject(const Json& object, std::string_view key, bool null_is_absent) {
    const Json* member = find(object, key);
    if (!member || (null_is_absent && member->is_null())) return nullptr;
    if (!member->is_object()) {
        reject(Error::InvalidFormat, key,
               null_is_absent ? "expected an object or null" : "expected an object");
        return nullptr;
    }
    return member;
}

template <typename Json>
bool FieldReader::knownKeysOnly(const Json& object, std::span<const std::string_view> known) {
    if (!object.is_object()) return true;
    // items() walks nlohmann::json in sorted key order and ordered_json in file order, so when
    // there are several unknown keys, which one is reported depends on the tree kind.
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            reject(Error::UnknownField, key, "not a known key");
            return false;
        }
    }
    return true;
}

// The readers serve both kinds of tree.
#define BRISVANE_FIELD_READERS_FOR(Json)                                                           \
    template bool FieldReader::expectObject(const Json&, std::string_view);                        \
    template bool FieldReader::expectArray(const Json&, std::string_view);                         \
    template const Json* FieldReader::find(const Json&, std::string_view);                         \
    template std::uint32_t FieldReader::u32(const Json&, std::string_view);                        \
    template std::int32_t FieldReader::i32(const Json&, std::string_view);                         \
    template bool FieldReader::boolean(const Json&, std::string_view);                             \
    template std::string FieldReader::text(const Json&, std::string_view);                         \
    template std::vector<std::uint32_t> FieldReader::u32List(const Json&, std::string_view);       \
    template const Json& FieldReader::object(const Json&, std::string_view);                       \
    template const Json& FieldReader::array(const Json&, std::string_view);                        \
    template std::optional<std::uint32_t> FieldReader::optU32(const Json&, std::string_view);      \
    template std::optional<std::int32_t> FieldReader::optI32(const Json&, std::string_view);       \
    template std::optional<std::string> FieldReader::optText(const Json&, std::string_view, bool); \
    template const Json* FieldReader::optArray(const Json&, std::string_view, bool);               \
    template const Json* FieldReader::optObject(const Json&, std::string_view, bool);              \
    template bool FieldReader::knownKeysOnly(const Json&, std::span<const std::string_view>);      \
    template std::uint32_t FieldReader::asU32(const Json&, std::string_view);                      \
    template std::int32_t FieldReader::asI32(const Json&, std::string_view);                       \
    template std::vector<std::uint32_t> FieldReader::asU32List(const Json&, std::string_view);
// The definitions exist only in this file, so every member that other files call is instantiated
// here for both tree kinds; a template left off the list would not link elsewhere.
BRISVANE_FIELD_READERS_FOR(nlohmann::json)
BRISVANE_FIELD_READERS_FOR(nlohmann::ordered_json)
#undef BRISVANE_FIELD_READERS_FOR

// ---- loading frame ----

namespace {

template <typename Json, typename Convert>
Status loadWith(const std::filesystem::path& path, std::string_view display_name,
                const Convert& convert, const LoadOptions& options) {
    auto text = readWholeFile(path, options.max_size, options.too_long);
    if (!text) {
        // With quiet_if_missing, a missing file is returned without logging, so the caller can
        // treat absence as ordinary.
        if (text.error() == Error::FileNotFound && options.quiet_if_missing)
            return fail(text.error());
        log::errorf("{}: {}", log::escaped(display_name), name(text.error()));
        return fail(text.error());
    }
    // Declared outside the block so that the tree and the reader are destroyed when the block
    // closes, before the status is returned.
    Status status;
    {
        auto tree = json_tree::parseStrict<Json>(*text);
        // The text is not needed once the tree is built.
        std::string().swap(*text);
        if (!tree) {
            log::errorf("{}: {}", log::escaped(display_name), name(tree.error()));
            return fail(tree.error());
        }
        // A fresh reader for each file, so no error or path carries over between loads.
        FieldReader reader;
        try {
            status = convert(*tree, reader);
        } catch (const std::bad_alloc&) {
            status = fail(Error::OutOfMemory);
        } catch (const nlohmann::json::exception&) {
            // The readers check types first; this is a backstop.
            status = fail(Error::InvalidFormat);
        }
        if (!status) {
            // The reader's detailed message is used only when the converter returned the reader's
            // own error; any other failure, including the two caught exceptions, logs the error
            // name. Example: a converter that returns reader.error() after a missing "id" in
            // stages[2] logs: key "id" in stages[2]: missing.
            if (!reader.ok() && reader.error() == status.error())
                log::errorf("{}: {}", log::escaped(display_name), reader.message());
            else
                log::errorf("{}: {}", log::escaped(display_name), name(status.error()));
        }
    }
    return status;
}

} // namespace

Status loadDataFile(const std::filesystem::path& path, std::string_view display_name,
                    const Converter& convert, const LoadOptions& options) {
    return loadWith<nlohmann::json>(path, display_name, convert, options);
}

Status loadOrderedDataFile(const std::filesystem::path& path, std::string_view display_name,
                           const OrderedConverter& convert, const LoadOptions& options) {
    // ordered_json keeps members in file order, which matters to converters that rely on that
    // order and decides which unknown key is reported first.
    return loadWith<nlohmann::ordered_json>(path, display_name, convert, options);
}

} // namespace brisvane::gameserver::data
