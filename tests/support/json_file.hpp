#pragma once

// Files a test reads back whole: the game's data files, the saves the server
// wrote, and bodies another program wrote for the test to send.

#include "tests/support/text_file.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace brisvane::test_support {

// The JSON document in a file, as a test reads a data file or a save the
// server wrote. A missing file or one that holds no JSON reads as a discarded
// value rather than throwing: is_object() refuses it and it equals nothing,
// so the test fails at its own assertion and names it.
inline nlohmann::json readJsonFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

} // namespace brisvane::test_support
