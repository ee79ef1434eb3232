/*
 * Hand-encodes protobuf wire bytes: base-128 varints, low seven bits first, and length-delimited
 * string fields.
 */
#include "test_support.hpp"

namespace brisvane::dispatch::test {

std::string varint(unsigned long long v) {
    std::string out;
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    return out;
}

std::string stringField(unsigned field, std::string_view value) {
    // The key is field*8+2 (wire type 2); for example, field 1 holding "ab" gives 0x0A 0x02 'a'
    // 'b'.
    return varint(field * 8ull + 2) + varint(value.size()) + std::string(value);
}

} // namespace brisvane::dispatch::test
