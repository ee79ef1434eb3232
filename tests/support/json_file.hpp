#pragma once

// Files a test reads back whole: the game's data files, the saves the server
// wrote, and bodies another program wrote for the test to send.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brisvane::test_support {

// The JSON document in a file, as a test reads a data file or a save the
// server wrote. A missing file or one that holds no JSON reads as a discarded
// value rather than throwing: is_object() refuses it and it equals nothing,
// so the test fails at its own assertion and names it.
inline nlohmann::json readJsonFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// The bytes of a file as they are on disk, no line ends translated. A missing
// file reads as the empty string rather than throwing, so the test fails at
// the assertion that compares it and names it.
inline std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace brisvane::test_support
