#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane::dispatch::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, std::string_view text) const;
    std::string read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Collects every log line written while it lives.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    std::string text() const;
    std::vector<std::string> lines() const;

private:
    mutable std::mutex m_;
    std::string text_;
};

// Varint and field writers for building expected protocol bytes by hand.
std::string varint(unsigned long long v);
std::string stringField(unsigned field, std::string_view value);

} // namespace brisvane::dispatch::test
