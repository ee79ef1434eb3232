#pragma once

#include "common/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace brisvane::dispatch {

// Parses one JSON document into a tree that keeps member order. A key given
// twice in one object is DuplicateField; objects and arrays nested deeper
// than a few hundred levels are TooDeep; empty or truncated input is
// UnexpectedEndOfInput; anything else that is not JSON is SyntaxError.
Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text);

} // namespace brisvane::dispatch
