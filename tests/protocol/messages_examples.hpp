#pragma once

// Shared pieces of the worked-example tests. The bytes of each example live in
// messages_examples.json (also read by the python reference); the C++ side
// supplies, under the same name, the record that those bytes stand for.

#include "protocol/proto.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisvane::proto::testing {

using Bytes = std::vector<std::uint8_t>;

// Parses "0A 01 41" (blanks optional) into bytes.
Bytes fromHex(std::string_view hex);
std::string toHex(std::span<const std::uint8_t> bytes);

// One record, type-erased: how to encode it, and whether given bytes decode
// back to exactly it (an empty text when they do, else what went wrong).
struct Sample {
    std::function<Bytes()> encode;
    std::function<std::string(std::span<const std::uint8_t>)> mismatch;
};

template <typename T> Sample sample(T record) {
    Sample s;
    s.encode = [record] {
        Bytes out;
        encode(record, out);
        return out;
    };
    s.mismatch = [record](std::span<const std::uint8_t> bytes) -> std::string {
        auto decoded = decode<T>(bytes);
        if (!decoded) return std::string("decoding failed: ") + std::string(name(decoded.error()));
        if (!(*decoded == record)) {
            Bytes again;
            encode(*decoded, again);
            return "decoded a different record, which encodes as " + toHex(again);
        }
        return {};
    };
    return s;
}

// Builds a record through a lambda that fills a default one.
template <typename T, typename F> T make(F&& fill) {
    T record{};
    fill(record);
    return record;
}

using NamedSample = std::pair<std::string, Sample>;

// The records of the examples, one list per group of message families.
std::vector<NamedSample> playerSamples();
std::vector<NamedSample> worldSamples();
std::vector<NamedSample> battleSamples();

} // namespace brisvane::proto::testing
