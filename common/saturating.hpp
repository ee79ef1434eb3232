#pragma once

// Arithmetic on 32-bit counts and ids that stops at the maximum instead of
// wrapping around.

#include <cstdint>
#include <limits>

namespace brisvane {

// a + b, or 4294967295 when the sum does not fit.
constexpr std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

} // namespace brisvane
