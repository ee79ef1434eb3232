#pragma once

#include "tests/support/text_file.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brisvane::test_support {

// A fresh folder under the system's temporary folder, removed with its content.
// Its path is canonical, so it compares equal to the paths a program under
// test resolves for itself.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brisvane-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const std::filesystem::path& relative, std::string_view text) const {
        auto full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << text;
    }

    std::string read(const std::filesystem::path& relative) const {
        return readTextFile(path_ / relative);
    }

    // Removes a file or a folder with its content; absent is fine.
    void remove(const std::filesystem::path& relative) const {
        std::filesystem::remove_all(path_ / relative);
    }

private:
    std::filesystem::path path_;
};

} // namespace brisvane::test_support
