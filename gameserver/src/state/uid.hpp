#pragma once

#include <cstdint>

// Unique-id counters of equipment, relics and scene entities.
namespace brisvane::gameserver {

// A 32-bit counter; past 4294967295 it wraps to 0.
struct UidGenerator {
    std::uint32_t current_id = 0;

    // Advances and returns the new value: the first id after a reset to 0 is 1.
    std::uint32_t nextId() { return ++current_id; }
    std::uint32_t getCurrentId() const { return current_id; }
};

// The entity counter that every scene build starts afresh at 0.
struct BaseUidGen {
    std::uint32_t current_id = 0;
    std::uint32_t nextId() { return ++current_id; }
};

// The server instance's equipment and relic numbering: the counter and the
// value the avatar and item synchronisations reset it to.
struct UidCounters {
    UidGenerator global_uid_gen;
    std::uint32_t initial_uid = 0;

    std::uint32_t nextGlobalId() { return global_uid_gen.nextId(); }
    std::uint32_t getCurrentGlobalId() const { return global_uid_gen.getCurrentId(); }
    void resetGlobalUidGen() { global_uid_gen.current_id = 0; }
    void resetGlobalUidGens() { global_uid_gen.current_id = initial_uid; }
    void updateInitialUid() { initial_uid = global_uid_gen.current_id; }
};

} // namespace brisvane::gameserver
