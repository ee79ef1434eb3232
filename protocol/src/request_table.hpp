#pragma once

// A table of the decoders of every request message, by name. Only the
// robustness tests and the fuzz target link it (brisvane_protocol_requests).

#include "common/error.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace brisvane::proto {

struct RequestDecoder {
    std::string_view name;
    Status (*decode)(std::span<const std::uint8_t> bytes); // decodes and discards
};

std::span<const RequestDecoder> requestDecoders();

} // namespace brisvane::proto
