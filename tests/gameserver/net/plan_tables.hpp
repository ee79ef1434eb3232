#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace brisvane::gameserver::testing {

// The rows of one of the plan's tables in tests/gameserver/net/data
// (empty_answers.tsv, handlers.tsv): tab-separated, after a header line, each
// row split into its fields. A table that cannot be opened fails the test.
inline std::vector<std::vector<std::string>> planRows(const std::string& file) {
    std::ifstream in(std::string(BRISVANE_SOURCE_DIR) + "/tests/gameserver/net/data/" + file);
    EXPECT_TRUE(in) << file;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace brisvane::gameserver::testing
