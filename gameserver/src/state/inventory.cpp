/*
 * Adds and takes materials by a linear search on tid over the stack vector. Adding an unknown tid
 * appends a new stack, and taking never leaves an empty stack behind.
 */
#include "gameserver/src/state/inventory.hpp"

#include "common/saturating.hpp"

#include <algorithm>

namespace brisvane::gameserver {

void Inventory::addMaterial(std::uint32_t tid, std::uint32_t count) {
    if (count == 0) return;
    auto it = std::find_if(materials.begin(), materials.end(),
                           [tid](const MaterialStack& s) { return s.tid == tid; });
    if (it == materials.end()) {
        materials.push_back({tid, count});
        return;
    }
    it->count = saturatingAdd(it->count, count);
}

bool Inventory::removeMaterial(std::uint32_t tid, std::uint32_t count) {
    if (count == 0) return true;
    auto it = std::find_if(materials.begin(), materials.end(),
                           [tid](const MaterialStack& s) { return s.tid == tid; });
    // Checking before subtracting keeps the count from going below zero and leaves the stack
    // unchanged on failure.
    if (it == materials.end() || it->count < count) return false;
    it->count -= count;
    // Stacks A, B, C with B emptied become A, C; with A emptied they become C, B. When the last
    // stack empties, it is assigned to itself and then popped.
    if (it->count == 0) {
        *it = materials.back();
        materials.pop_back();
    }
    return true;
}

} // namespace brisvane::gameserver
