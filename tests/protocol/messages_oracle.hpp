#pragma once

// The python reference (oracle.py on python3-protobuf) seen from the C++ tests:
// files under the build tree, one run of the script per check.

#include "tests/protocol/messages_examples.hpp"
#include "tests/support/text_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace brisvane::proto::testing {

// Runs oracle.py with `args`; an empty text on success, else its report.
std::string runOracle(const std::string& args, const std::string& report_file);
// A file path under the build tree for the files of one check.
std::string oracleFile(const std::string& stem);
void writeFile(const std::string& path, std::string_view content);

// Encodes `record` with our encoder; python decodes it, compares every field
// with the JSON content, and compares the wire form with its own.
template <typename T>
void expectPythonReads(const T& record, const std::string& type, std::string_view expected_json) {
    std::string base = oracleFile("sent_" + type);
    Bytes bytes;
    encode(record, bytes);
    writeFile(base + ".bin",
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    writeFile(base + ".json", expected_json);
    std::string report =
        runOracle("decode " + type + " '" + base + ".bin' '" + base + ".json'", base + ".err");
    EXPECT_TRUE(report.empty()) << type << ": " << report;
}

// Python encodes the JSON content; our decoder must give exactly `expected`.
template <typename T>
void expectDecodedFromPython(const std::string& type, std::string_view json, const T& expected) {
    SCOPED_TRACE(type);
    std::string base = oracleFile("received_" + type);
    writeFile(base + ".json", json);
    std::string report =
        runOracle("encode " + type + " '" + base + ".json' '" + base + ".bin'", base + ".err");
    ASSERT_TRUE(report.empty()) << report;
    std::string bytes = test_support::readTextFile(base + ".bin");
    auto decoded =
        decode<T>(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded.has_value()) << name(decoded.error());
    Bytes ours;
    Bytes wanted;
    encode(*decoded, ours);
    encode(expected, wanted);
    EXPECT_TRUE(*decoded == expected)
        << "decoded " << toHex(ours) << "\nexpected " << toHex(wanted);
}

inline Vector vec(std::int32_t x, std::int32_t y, std::int32_t z) {
    Vector v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

inline RelicAffix affix(std::uint32_t id, std::uint32_t cnt, std::uint32_t step) {
    RelicAffix a;
    a.affix_id = id;
    a.cnt = cnt;
    a.step = step;
    return a;
}

} // namespace brisvane::proto::testing
