#include "test_support.hpp"

#include "common/log.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace brisvane::dispatch::test {

TempDir::TempDir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "brisvane-dispatch-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, std::string_view text) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CapturedLog::CapturedLog() {
    log::setSink([this](std::string_view l) {
        std::lock_guard lock(m_);
        text_.append(l);
    });
}

CapturedLog::~CapturedLog() {
    log::setSink({});
}

std::string CapturedLog::text() const {
    std::lock_guard lock(m_);
    return text_;
}

std::vector<std::string> CapturedLog::lines() const {
    std::vector<std::string> out;
    std::string all = text();
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t lf = all.find('\n', pos);
        if (lf == std::string::npos) lf = all.size();
        out.push_back(all.substr(pos, lf - pos));
        pos = lf + 1;
    }
    return out;
}

std::string varint(unsigned long long v) {
    std::string out;
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    return out;
}

std::string stringField(unsigned field, std::string_view value) {
    return varint(field * 8ull + 2) + varint(value.size()) + std::string(value);
}

} // namespace brisvane::dispatch::test
