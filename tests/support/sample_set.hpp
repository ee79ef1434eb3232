#pragma once

#include "tests/support/temp_folder.hpp"

#include <filesystem>

namespace brisvane::gameserver::testing {

// A temporary working folder holding a copy of the sample data set of the
// repository root.
class SampleSet : public test_support::TempFolder {
public:
    SampleSet() {
        namespace fs = std::filesystem;
        const fs::path root = BRISVANE_SOURCE_DIR;
        fs::copy_file(root / "config.json", path() / "config.json");
        fs::copy_file(root / "misc.json", path() / "misc.json");
        fs::copy(root / "resources", path() / "resources", fs::copy_options::recursive);
    }
};

} // namespace brisvane::gameserver::testing
