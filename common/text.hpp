#pragma once

// Small text helpers shared by the servers.

#include <cstddef>
#include <string_view>

namespace brisvane {

// True when `a` and `b` are the same text but for the letter case of ASCII
// letters. Other bytes compare as they are, whatever the locale.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

} // namespace brisvane
