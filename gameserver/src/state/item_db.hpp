#pragma once

#include "common/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane::gameserver {

enum class ItemType : std::uint8_t { Material = 0, Currency = 1, Other = 2 };

struct ItemConfig {
    std::string name;
    std::uint32_t id = 0;
    ItemType item_type = ItemType::Other;
    bool operator==(const ItemConfig&) const = default;
};

// The item list of `resources/items.json`, read on the first lookup. A file
// that cannot be used leaves the list empty for the life of the instance, is
// named with its error in one warning line and is not looked for again.
class ItemDb {
public:
    explicit ItemDb(std::filesystem::path workdir) : workdir_(std::move(workdir)) {}

    // The first item with this id, in file order.
    std::optional<ItemConfig> findById(std::uint32_t id);

    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }

private:
    void load();

    std::filesystem::path workdir_;
    std::vector<ItemConfig> items_;
    bool loaded_ = false;
    bool failed_ = false;
};

namespace item_db {
// A JSON integer, or a text holding an unsigned decimal number (optional "+",
// underscores between digits). Errors: InvalidId for other JSON types,
// InvalidCharacter for a text that is no number, Overflow past 4294967295 or
// below 0.
Result<std::uint32_t> parseId(const nlohmann::json& value);

// "Virtual" is Currency and "Material" Material, by exact comparison of the
// type, then of the sub-type; anything else is Other.
ItemType mapItemType(std::string_view type, std::optional<std::string_view> sub_type);
} // namespace item_db

} // namespace brisvane::gameserver
