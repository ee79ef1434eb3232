/*
 * Instantiates the strict tree parser for the order-keeping tree type behind this light header.
 */
#include "common/json_text.hpp"

#include "common/json_tree.hpp"

#include <nlohmann/json.hpp>

namespace brisvane::json_text {

Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text) {
    return json_tree::parseStrict<nlohmann::ordered_json>(text);
}

} // namespace brisvane::json_text
