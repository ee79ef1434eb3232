#pragma once

// Temporary working folders for the data-file tests: each test gets its own
// folder (so ctest may run them in parallel), optionally seeded with the
// repository's sample data set.

#include "common/error.hpp"
#include "common/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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

class TempDir {
public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "brisvane-data-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const std::filesystem::path& rel, std::string_view text) const {
        auto full = path_ / rel;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string read(const std::filesystem::path& rel) const {
        std::ifstream in(path_ / rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void remove(const std::filesystem::path& rel) const {
        std::filesystem::remove_all(path_ / rel);
    }

    // Copies config.json and resources/ of the repository's sample set.
    void seedSample() const {
        std::filesystem::copy_file(sourceDir() / "config.json", path_ / "config.json");
        std::filesystem::copy(sourceDir() / "resources", path_ / "resources",
                              std::filesystem::copy_options::recursive);
        // The item list belongs to another loader; nothing here reads it.
        std::filesystem::remove(path_ / "resources" / "items.json");
    }

private:
    std::filesystem::path path_;
};

// Collects whole log lines while alive.
class LogCapture {
public:
    LogCapture() {
        log::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { log::setSink({}); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::string all() const {
        std::string out;
        for (const auto& l : lines())
            out += l;
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace brisvane::datatest
