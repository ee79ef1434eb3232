/*
 * Tests findChestInteraction, which returns a pointer to the first interact entry of a given id
 * whose source and target states mark a chest opening, or null when none does. Table cases show
 * the rule: the match is case-sensitive and may fall anywhere in the text. An absent source leaves
 * the decision to the target, while an empty source rules the entry out.
 */
#include "gameserver/src/manager/chest_mgr.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace brisvane;
using namespace brisvane::gameserver;

namespace {

// Builds one interact entry; absent states stay nullopt so they can be told apart from empty
// strings.
data::misc_config::InteractEntry entry(std::uint32_t id, std::optional<std::string> src,
                                       std::optional<std::string> target) {
    data::misc_config::InteractEntry e;
    e.interact_id = id;
    e.src_state = std::move(src);
    e.target_state = std::move(target);
    return e;
}

} // namespace

// Which interactions open a chest: an absent source state lets the target
// decide, an empty one does not.
TEST(ChestMgrTest, ChestTestTellsAnAbsentSourceStateFromAnEmptyOne) {
    struct Case {
        const char* what;
        std::optional<std::string> src, target;
        bool chest;
    };
    const Case cases[] = {
        {"closed chest to used", "ChestClosed", "ChestUsed", true},
        {"treasure chest to open", "TreasureChest", "Open", true},
        {"no source, target used", std::nullopt, "ChestUsed", true},
        {"no source, target open", std::nullopt, "Open", false},
        {"empty source, target used", "", "ChestUsed", false},
        {"empty source, target open", "", "Open", false},
        {"door to open", "Closed", "Open", false},
        {"chest to something else", "ChestClosed", "Closed", false},
        {"no target", "ChestClosed", std::nullopt, false},
        {"the search is case-sensitive", "chestclosed", "open", false},
        {"anywhere in the text", "BigChestA", "WasOpened", true},
    };
    for (const auto& c : cases) {
        data::misc_config::InteractConfig table;
        table.interact_config = {entry(7, c.src, c.target)};
        // Id 8 is never in the table, so it must give null whatever the states are.
        EXPECT_EQ(manager::findChestInteraction(table, 7) != nullptr, c.chest) << c.what;
        EXPECT_EQ(manager::findChestInteraction(table, 8), nullptr) << c.what;
    }
}

// The first entry of the id that opens a chest wins; entries that do not are
// passed over.
TEST(ChestMgrTest, FirstChestEntryOfTheIdIsFound) {
    data::misc_config::InteractConfig table;
    table.interact_config = {entry(5, "Closed", "Open"), entry(6, "ChestClosed", "ChestUsed"),
                             entry(5, std::nullopt, "ChestUsed"),
                             entry(5, "ChestClosed", "ChestUsed")};
    // Entry 0 has the right id but is a door, and entry 1 has the wrong id. Entry 2 is the first
    // match, so entry 3 is never reached.
    EXPECT_EQ(manager::findChestInteraction(table, 5), &table.interact_config[2]);
}
