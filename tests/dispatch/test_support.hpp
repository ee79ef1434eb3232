#pragma once

#include <string>
#include <string_view>

namespace brisvane::dispatch::test {

// Varint and field writers for building expected protocol bytes by hand.
std::string varint(unsigned long long v);
std::string stringField(unsigned field, std::string_view value);

} // namespace brisvane::dispatch::test
