#pragma once

#include <cstdint>
#include <vector>

namespace brisvane::gameserver {

struct MaterialStack {
    std::uint32_t tid = 0;
    std::uint32_t count = 0;
    bool operator==(const MaterialStack&) const = default;
};

// The player's materials in insertion order: at most one stack per tid, none
// with a count of 0.
struct Inventory {
    std::vector<MaterialStack> materials;

    // Adds `count` items of `tid`; a count of 0 changes nothing. A stack never
    // wraps around: it stops at 4294967295.
    void addMaterial(std::uint32_t tid, std::uint32_t count);

    // Takes `count` items of `tid`: true when taken (a count of 0 always
    // succeeds), false and no change when there are too few. An emptied stack
    // is replaced by the last one.
    bool removeMaterial(std::uint32_t tid, std::uint32_t count);
};

} // namespace brisvane::gameserver
