#pragma once

// Temporary working folders for the data-file tests: each test gets its own
// folder (so ctest may run them in parallel), optionally seeded with the
// repository's sample data set.

#include "common/error.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace brisvane {

// Error names in assertion messages.
inline void PrintTo(Error e, std::ostream* os) {
    *os << name(e);
}

} // namespace brisvane

namespace brisvane::datatest {

inline std::filesystem::path sourceDir() {
    return BRISVANE_SOURCE_DIR;
}

// A temporary folder that can take the repository's sample data set.
class TempDir : public test_support::TempFolder {
public:
    // Copies config.json and resources/ of the repository's sample set.
    void seedSample() const {
        std::filesystem::copy_file(sourceDir() / "config.json", path() / "config.json");
        std::filesystem::copy(sourceDir() / "resources", path() / "resources",
                              std::filesystem::copy_options::recursive);
        // The item list belongs to another loader; nothing here reads it.
        std::filesystem::remove(path() / "resources" / "items.json");
    }
};

using gameserver::testing::LogCapture;

} // namespace brisvane::datatest
