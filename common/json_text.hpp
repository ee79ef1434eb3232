#pragma once

// The order-keeping JSON reader for files and request bodies whose member
// order means something. This header names the tree type only, so a file
// that parses and walks the tree includes the JSON library itself, and one
// that merely passes trees on does not pay for it.

#include "common/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace brisvane::json_text {

// Parses one JSON document into a tree whose objects keep their members in
// the order given: a key that occurs twice in one object is DuplicateField;
// objects and arrays nested deeper than a few hundred levels are TooDeep;
// empty input, or input that ends before the document does (also inside a
// string, literal or number), is UnexpectedEndOfInput; anything else that is
// not one JSON document (trailing text included) is SyntaxError.
Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text);

} // namespace brisvane::json_text
