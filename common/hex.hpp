#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane::hex {

// Lowercase, high nibble first.
std::string encode(std::span<const std::uint8_t> bytes);

// Accepts upper and lower case; an odd length or any other character is none.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

} // namespace brisvane::hex
