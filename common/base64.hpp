#pragma once

#include "common/error.hpp"

#include <string>
#include <string_view>

namespace brisvane::base64 {

// Standard alphabet, "=" padding, no line breaks.
std::string encode(std::string_view bytes);

// Strict decoding of the standard alphabet: the length must be a multiple of
// four, padding may only close the text (at most two "=") and the bits that
// padding drops must be zero; otherwise InvalidBase64. Any byte outside the
// alphabet (line breaks and blanks included) is Base64DecodeError.
Result<std::string> decode(std::string_view text);

} // namespace brisvane::base64
