/*
 * Reads the item table lazily, on the first findById, and keeps it in file order. load turns each
 * root value that is an object with a usable id, name and type into an ItemConfig and skips
 * everything else without a word. A type string and an optional sub-type map to ItemType.
 * parseIdOf accepts an id as a JSON number or as a digit string and holds it to the 32-bit range.
 * Once a load has failed, failed_ stops any further attempt.
 */
#include "gameserver/src/state/item_db.hpp"

#include "common/log.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <new>
#include <string>

namespace brisvane::gameserver {
namespace {

template <typename Json> Result<std::uint32_t> parseIdOf(const Json& value) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // The unsigned test comes first because nlohmann's is_number_integer is also true for unsigned
    // values; this branch takes numbers above the signed 64-bit range. Floats fall through to the
    // string test and give InvalidId.
    if (value.is_number_unsigned()) {
        auto v = value.template get<std::uint64_t>();
        if (v > kMax) return fail(Error::Overflow);
        return static_cast<std::uint32_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.template get<std::int64_t>();
        if (v < 0 || v > std::int64_t{kMax}) return fail(Error::Overflow);
        return static_cast<std::uint32_t>(v);
    }
    if (!value.is_string()) return fail(Error::InvalidId);
    std::string_view text = value.template get_ref<const std::string&>();
    // Only one "+" is dropped: "+" alone becomes empty and fails, and "++5" fails on the second
    // "+" in the loop.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // With the ends checked, "1_000" reads as 1000, "_1" and "1_" are rejected, and "1__0" passes
    // as 10.
    if (text.empty() || text.front() == '_' || text.back() == '_')
        return fail(Error::InvalidCharacter);
    std::uint64_t v = 0;
    for (char c : text) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return fail(Error::InvalidCharacter);
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so v stays below 10 × 4294967295 + 9 and never wraps:
        // "4294967296" fails with Overflow on its last digit.
        if (v > kMax) return fail(Error::Overflow);
    }
    return static_cast<std::uint32_t>(v);
}

} // namespace
} // namespace brisvane::gameserver

namespace brisvane::gameserver {
namespace item_db {

Result<std::uint32_t> parseId(const nlohmann::json& value) {
    return parseIdOf(value);
}

ItemType mapItemType(std::string_view type, std::optional<std::string_view> sub_type) {
    // The type wins over the sub-type: type "Material" with sub-type "Virtual" is Material.
    if (type == "Virtual") return ItemType::Currency;
    if (type == "Material") return ItemType::Material;
    if (sub_type) {
        if (*sub_type == "Virtual") return ItemType::Currency;
        if (*sub_type == "Material") return ItemType::Material;
    }
    return ItemType::Other;
}

} // namespace item_db

std::optional<ItemConfig> ItemDb::findById(std::uint32_t id) {
    // load runs only while neither flag is set. After a failure, every lookup returns nullopt
    // without touching the file again.
    if (!loaded_ && !failed_) load();
    if (!loaded_) return std::nullopt;
    // A linear scan, so when an id repeats, the entry that comes first in the file is returned.
    for (const auto& item : items_)
        if (item.id == id) return item;
    return std::nullopt;
}

namespace {

// The items are the root's values in file order, so the tree keeps the order
// of the keys; a key repeated in one object fails the whole file.
Result<nlohmann::ordered_json> readItemList(const std::filesystem::path& path) {
    auto text = data::readWholeFile(path);
    if (!text) return fail(text.error());
    auto root = data::parseOrderedJson(*text);
    // A root that parses but is not an object becomes InvalidFormat; a read or parse error passes
    // through unchanged.
    if (root && !root->is_object()) return fail(Error::InvalidFormat);
    return root;
}

} // namespace

void ItemDb::load() {
    auto root = readItemList(workdir_ / "resources" / "items.json");
    if (!root) {
        // Lookups only find nothing from here on; this line is the one trace
        // of why the chests grant nothing and the give command knows no item.
        log::Scoped{"item_db"}.warning(
            fmt::format("resources/items.json not loaded: error.{}", name(root.error())));
        failed_ = true;
        return;
    }
    try {
        // The root's keys are not used. Only the id, name, type and optional sub_type inside each
        // value count.
        for (const auto& [key, value] : root->items()) {
            if (!value.is_object()) continue;
            auto id_it = value.find("id");
            auto name_it = value.find("name");
            auto type_it = value.find("type");
            if (id_it == value.end() || name_it == value.end() || type_it == value.end()) continue;
            auto id = parseIdOf(*id_it);
            if (!id || !name_it->is_string() || !type_it->is_string()) continue;
            std::optional<std::string_view> sub_type;
            // A sub_type that is not a string is treated as absent.
            if (auto sub = value.find("sub_type"); sub != value.end() && sub->is_string())
                sub_type = sub->get_ref<const std::string&>();
            items_.push_back(
                {name_it->get<std::string>(), *id,
                 item_db::mapItemType(type_it->get_ref<const std::string&>(), sub_type)});
        }
        loaded_ = true;
    } catch (const std::bad_alloc&) {
        items_.clear();
        failed_ = true;
    }
}

} // namespace brisvane::gameserver
