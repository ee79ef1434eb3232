#pragma once

// Every message of the schema by name, with a function that decodes bytes
// with our decoder and encodes the record again. The table itself is
// generated from the schema into the build tree (oracle.py registry).

#include "tests/protocol/messages_examples.hpp"

#include <string_view>
#include <vector>

namespace brisvane::proto::testing {

struct RegistryEntry {
    std::string_view name;
    Result<Bytes> (*reencode)(std::span<const std::uint8_t>);
};

template <typename T> Result<Bytes> reencode(std::span<const std::uint8_t> bytes) {
    auto record = decode<T>(bytes);
    if (!record) return fail(record.error());
    Bytes out;
    encode(*record, out);
    return out;
}

const std::vector<RegistryEntry>& allMessages();

} // namespace brisvane::proto::testing
