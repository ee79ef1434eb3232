/*
 * Checks ItemDb, which reads resources/items.json under its folder on the first findById, keeps
 * the items in memory and answers lookups by numeric id. Each object entry maps an id to a name
 * and an ItemType: "Virtual" gives Currency, "Thing" takes its kind from a string sub_type, and
 * anything else gives Other. An entry with a bad id, name or type is skipped on its own, while an
 * unreadable file leaves the database empty for good and logs one warning. item_db::parseId, which
 * turns JSON numbers or digit strings into ids, is tested directly.
 */
#include "gameserver/src/state/item_db.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver;
using nlohmann::json;

TEST(ItemDbTest, SampleListOfTheRepository) {
    // The repository's own item list, so the expected names follow that file.
    ItemDb db(BRISVANE_SOURCE_DIR);
    // The two items a chest grants must be there.
    EXPECT_EQ(db.findById(1), (ItemConfig{"Aether Crystal", 1, ItemType::Currency}));
    EXPECT_EQ(db.findById(2), (ItemConfig{"Silver Mark", 2, ItemType::Currency}));
    EXPECT_EQ(db.findById(211), (ItemConfig{"Novice Field Notes", 211, ItemType::Material}));
    EXPECT_EQ(db.findById(221), (ItemConfig{"Tempering Ore", 221, ItemType::Material}));
    EXPECT_EQ(db.findById(300101), (ItemConfig{"Trail Ration", 300101, ItemType::Other}));
    // An id the file does not list gives an empty optional, not an error.
    EXPECT_FALSE(db.findById(999));
}

TEST(ItemDbTest, ItemsAndTheirKinds) {
    test_support::TempFolder dir;
    // Entry "n" is an array rather than an object, and it is skipped without failing the whole
    // load.
    dir.write("resources/items.json", R"({
      "z": {"id": 1, "name": "one", "type": "Virtual"},
      "a": {"id": "2", "name": "two", "type": "Thing", "sub_type": "Material"},
      "m": {"id": 3, "name": "three", "type": "Thing"},
      "b": {"id": "+1_000", "name": "thousand", "type": "virtual"},
      "c": {"id": 7, "name": "first seven", "type": "Material", "extra": [1]},
      "d": {"id": 7, "name": "second seven", "type": "Virtual"},
      "e": {"id": true, "name": "bool id", "type": "Virtual"},
      "f": {"id": 8, "name": 8, "type": "Virtual"},
      "g": {"id": 9, "name": "no type"},
      "h": {"id": -4, "name": "negative", "type": "Virtual"},
      "i": {"id": 4294967296, "name": "too big", "type": "Virtual"},
      "j": {"id": "1__2", "name": "twelve", "type": "Thing", "sub_type": "Virtual"},
      "k": {"id": "_5", "name": "bad text", "type": "Virtual"},
      "l": {"id": 6, "name": "odd sub", "type": "Thing", "sub_type": 5},
      "n": [1, 2]
    })");
    ItemDb db(dir.path());
    struct Case {
        std::uint32_t id;
        std::optional<ItemConfig> item;
    };
    // "Thing" with a sub_type of "Material" or "Virtual" takes Material or Currency, and with no
    // sub_type or a non-string one it is Other. Ids 8, 9 and 5 are absent because their name is a
    // number, their type is missing, or their id text starts with an underscore; "1__2" reads as
    // 12 because underscores between digits are dropped.
    const Case cases[] = {
        {1, ItemConfig{"one", 1, ItemType::Currency}},
        {2, ItemConfig{"two", 2, ItemType::Material}},
        {3, ItemConfig{"three", 3, ItemType::Other}},
        {1000, ItemConfig{"thousand", 1000, ItemType::Other}}, // comparison is exact
        {7, ItemConfig{"first seven", 7, ItemType::Material}}, // file order, not key order
        {8, std::nullopt},
        {9, std::nullopt},
        {12, ItemConfig{"twelve", 12, ItemType::Currency}},
        {5, std::nullopt},
        {6, ItemConfig{"odd sub", 6, ItemType::Other}},
        {0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.findById(c.id), c.item) << c.id;
    // The skipped entries do not make the load fail as a whole.
    EXPECT_TRUE(db.loaded());
}

TEST(ItemDbTest, ParseId) {
    struct Case {
        json value;
        Result<std::uint32_t> id;
    };
    // Numbers must be non-negative integers. Text must be decimal digits with an optional leading
    // plus and underscores only between digits, so "42_", " 1" and "-1" fail as InvalidCharacter,
    // while the number -1 fails as Overflow. Floats (even 1.0), booleans, null and arrays give
    // InvalidId.
    const Case cases[] = {
        {0, 0u},
        {4294967295u, 4294967295u},
        {"42", 42u},
        {"+42", 42u},
        {"4_294_967_295", 4294967295u},
        {"4294967296", fail(Error::Overflow)},
        {-1, fail(Error::Overflow)},
        {"", fail(Error::InvalidCharacter)},
        {"+", fail(Error::InvalidCharacter)},
        {"42_", fail(Error::InvalidCharacter)},
        {"-1", fail(Error::InvalidCharacter)},
        {" 1", fail(Error::InvalidCharacter)},
        {1.0, fail(Error::InvalidId)},
        {true, fail(Error::InvalidId)},
        {nullptr, fail(Error::InvalidId)},
        {json::array(), fail(Error::InvalidId)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(item_db::parseId(c.value), c.id) << c.value.dump();
}

TEST(ItemDbTest, UnusableFileMeansNoItemsForGoodAndOneWarning) {
    struct Case {
        const char* text; // nullptr: no file
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "FileNotFound"},
        {R"([{"id": 1, "name": "one", "type": "Virtual"}])", "InvalidFormat"},
        {R"({"a": {"id": 1, "name": "one", "type": "Virtual", "id": 2}})", "DuplicateField"},
        {R"({"a": {"id": 1, "name": "on)", "UnexpectedEndOfInput"},
        {R"({"a": {"id": 1,}})", "SyntaxError"},
    };
    for (const auto& c : cases) {
        // Fresh folder per case, so no case sees another case's file.
        test_support::TempFolder dir;
        if (c.text) dir.write("resources/items.json", c.text);
        ItemDb db(dir.path());
        // The capture starts after construction and still records the warning, so the file is read
        // on the first lookup, not in the constructor.
        gameserver::testing::LogCapture log;
        EXPECT_FALSE(db.findById(1)) << c.error;
        EXPECT_TRUE(db.failed()) << c.error;
        // Not looked for again, even once a good file is there.
        dir.write("resources/items.json", R"({"a": {"id": 1, "name": "one", "type": "Virtual"}})");
        EXPECT_FALSE(db.findById(1)) << c.error;
        // Exactly one warning per case, naming the error, although findById was called twice.
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{fmt::format(
                      "warning(item_db): resources/items.json not loaded: error.{}\n", c.error)});
    }
}

TEST(ItemDbTest, ReadOnFirstLookupOnly) {
    test_support::TempFolder dir;
    dir.write("resources/items.json", R"({"a": {"id": 1, "name": "one", "type": "Virtual"}})");
    ItemDb db(dir.path());
    // Nothing is read before the first lookup.
    EXPECT_FALSE(db.loaded());
    ASSERT_TRUE(db.findById(1));
    // Deleting the file after the first lookup shows that later lookups do not read it again.
    std::filesystem::remove(dir.path() / "resources" / "items.json");
    EXPECT_TRUE(db.findById(1)); // served from memory
}
