#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brisvane::test_support {

// The bytes of a file as they are on disk, no line ends translated. A missing
// file reads as the empty string rather than throwing, so the test fails at
// the assertion that compares it and names it.
inline std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace brisvane::test_support
