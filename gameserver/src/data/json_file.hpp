#pragma once

#include "common/error.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brisvane::gameserver::data {

// Reads a whole file. A missing file is FileNotFound, anything but a regular
// file (a FIFO, a device) NotAFile without waiting on it, a folder IsDir;
// other failures carry the operating system's error. When `max_size` is
// given, a longer file fails with `too_long` (FileTooBig for tables,
// StreamTooLong for the save file).
Result<std::string> readWholeFile(const std::filesystem::path& path,
                                  std::size_t max_size = static_cast<std::size_t>(-1),
                                  Error too_long = Error::FileTooBig);

// Parses one JSON document the way every data file is read: a key that occurs
// twice in one object is DuplicateField; objects and arrays nested deeper
// than a few hundred levels are TooDeep; empty input, or input that ends
// before the document does (also inside a string, literal or number), is
// UnexpectedEndOfInput; anything else that is not one JSON document (trailing
// text included) is SyntaxError.
Result<nlohmann::json> parseJson(std::string_view text);

// The same, into a tree whose objects keep their members in file order, for
// files where that order means something.
using json_text::parseOrderedJson;

// readWholeFile followed by parseJson.
Result<nlohmann::json> readJsonFile(const std::filesystem::path& path);

// Typed access to the members of a parsed data file, with one strictness for
// every table: a required key that is absent is MissingField; a value of
// another JSON type, or a number that is not an integer literal in range, is
// InvalidFormat. The first failure sticks: later calls return neutral values
// and leave it in place, so a parser reads on and checks ok() where it must
// stop. message() names the key and the record it was read in, for the one
// log line of a rejected file. The readers take either kind of tree
// (nlohmann::json or nlohmann::ordered_json).
class FieldReader {
public:
    // How unsigned integers are read. `literal` (the data files): a JSON
    // integer literal in range, anything else InvalidFormat. `whole` (the save
    // file, as typed records read integers): also a number with an integral
    // value or a text holding such a number; out of 0 to 4294967295 is
    // Overflow, a text that is no number InvalidCharacter, a fraction or
    // another JSON type InvalidFormat.
    enum class Integers { literal, whole };
    void readIntegersAs(Integers rule) noexcept { integers_ = rule; }

    bool ok() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return ok(); }
    Error error() const noexcept { return error_.value_or(Error::Unexpected); }
    // e.g. `key "StageID" in stage_config[3]: expected an integer from 0 to 4294967295`.
    const std::string& message() const noexcept { return message_; }

    // Names the record being read (a list and an index, or an object without
    // one) in messages, until the returned guard goes out of scope. Guards nest.
    class Scope {
    public:
        explicit Scope(FieldReader& r) : r_(&r) {}
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { r_->places_.pop_back(); }

    private:
        FieldReader* r_;
    };
    [[nodiscard]] Scope enter(std::string_view list,
                              std::size_t index = static_cast<std::size_t>(-1));

    // Fails unless `value` is an object (or an array); `what` names it.
    template <typename Json> bool expectObject(const Json& value, std::string_view what);
    template <typename Json> bool expectArray(const Json& value, std::string_view what);

    // The member, or null when absent. `object` must be an object.
    template <typename Json> static const Json* find(const Json& object, std::string_view key);

    // Required members.
    template <typename Json> std::uint32_t u32(const Json& object, std::string_view key);
    template <typename Json> std::int32_t i32(const Json& object, std::string_view key);
    template <typename Json> bool boolean(const Json& object, std::string_view key);
    template <typename Json> std::string text(const Json& object, std::string_view key);
    template <typename Json>
    std::vector<std::uint32_t> u32List(const Json& object, std::string_view key);
    // An object or array member; an empty value of that type on failure.
    template <typename Json> const Json& object(const Json& object, std::string_view key);
    template <typename Json> const Json& array(const Json& object, std::string_view key);

    // Optional members: absent gives nullopt (or null); a JSON null is a
    // value of the wrong type unless `null_is_absent`.
    template <typename Json>
    std::optional<std::uint32_t> optU32(const Json& object, std::string_view key);
    template <typename Json>
    std::optional<std::int32_t> optI32(const Json& object, std::string_view key);
    template <typename Json>
    std::optional<std::string> optText(const Json& object, std::string_view key,
                                       bool null_is_absent = false);
    template <typename Json>
    const Json* optArray(const Json& object, std::string_view key, bool null_is_absent = false);
    template <typename Json>
    const Json* optObject(const Json& object, std::string_view key, bool null_is_absent = false);

    // Fails with UnknownField at the first key of `object` that `known` does
    // not hold.
    template <typename Json>
    bool knownKeysOnly(const Json& object, std::span<const std::string_view> known);
    template <typename Json>
    bool knownKeysOnly(const Json& object, std::initializer_list<std::string_view> known) {
        return knownKeysOnly(object,
                             std::span<const std::string_view>(known.begin(), known.size()));
    }

    // Conversions of a value already found; `key` names it in messages.
    template <typename Json> std::uint32_t asU32(const Json& value, std::string_view key);
    template <typename Json> std::int32_t asI32(const Json& value, std::string_view key);
    template <typename Json>
    std::vector<std::uint32_t> asU32List(const Json& value, std::string_view key);

    // Records a failure (only the first one is kept).
    void reject(Error error, std::string_view key, std::string_view why);

private:
    struct Place {
        std::string_view list;
        std::size_t index;
    };
    std::optional<Error> error_;
    std::string message_;
    std::vector<Place> places_;
    Integers integers_ = Integers::literal;
};

struct LoadOptions {
    // A longer file fails with `too_long` rather than being read in part.
    std::size_t max_size = static_cast<std::size_t>(-1);
    Error too_long = Error::FileTooBig;
    // FileNotFound is returned without a log line (a file whose absence is a
    // normal case, such as a first login's save).
    bool quiet_if_missing = false;
};

// The frame every data file is loaded through: reads `path` whole, parses it
// with parseJson and hands the root to `convert`. A failure logs one line
// naming `display_name` (the path as the user knows it) and the error, or the
// key of a wrong-shaped file, and is returned by name. The text and tree are
// released before returning.
using Converter = std::function<Status(const nlohmann::json& root, FieldReader& reader)>;
Status loadDataFile(const std::filesystem::path& path, std::string_view display_name,
                    const Converter& convert, const LoadOptions& options = {});

// The same with parseOrderedJson.
using OrderedConverter =
    std::function<Status(const nlohmann::ordered_json& root, FieldReader& reader)>;
Status loadOrderedDataFile(const std::filesystem::path& path, std::string_view display_name,
                           const OrderedConverter& convert, const LoadOptions& options = {});

// Signature shared by the table parsers, and by parsers of files read in
// member order.
template <typename T>
using TableParser = Result<T> (*)(const nlohmann::json& root, FieldReader& reader);
template <typename T>
using OrderedTableParser = Result<T> (*)(const nlohmann::ordered_json& root, FieldReader& reader);

// loadDataFile, or loadOrderedDataFile for a parser of the member-order tree,
// with a parser that builds one record from the root.
template <typename T, typename Json>
Result<T> loadDataFileAs(const std::filesystem::path& path, std::string_view display_name,
                         Result<T> (*parser)(const Json& root, FieldReader& reader),
                         const LoadOptions& options = {}) {
    std::optional<T> out;
    auto build = [&](const Json& root, FieldReader& reader) -> Status {
        auto value = parser(root, reader);
        if (!value) return fail(value.error());
        out.emplace(std::move(*value));
        return {};
    };
    Status status;
    if constexpr (std::is_same_v<Json, nlohmann::ordered_json>)
        status = loadOrderedDataFile(path, display_name, build, options);
    else
        status = loadDataFile(path, display_name, build, options);
    if (!status) return fail(status.error());
    return std::move(*out);
}

} // namespace brisvane::gameserver::data
