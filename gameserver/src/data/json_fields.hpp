#pragma once

#include "common/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string_view>

namespace brisvane::gameserver::data {

// Reads a number written as a JSON integer literal (no fraction, no exponent)
// from 0 to 4294967295. Another JSON type, or a number written with a fraction
// or exponent, is InvalidFormat; an integer outside the range is Overflow.
Result<std::uint32_t> u32FromIntegerLiteral(const nlohmann::json& value);

// Reads a whole number the way typed records read integers: a JSON integer, a
// number with an integral value, or a text holding such a number. The value
// must lie in 0 to 4294967295 (Overflow otherwise). A text that is no number is
// InvalidCharacter; a fractional number or another JSON type is InvalidFormat.
Result<std::uint32_t> u32FromWholeNumber(const nlohmann::json& value);

// The value of `key` in `object`: MissingField when absent, InvalidFormat when
// `object` is not an object.
Result<const nlohmann::json*> requiredMember(const nlohmann::json& object, std::string_view key);

} // namespace brisvane::gameserver::data
