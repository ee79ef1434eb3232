#include "common/log.hpp"

#include "common/fd_write.hpp"

#include <mutex>
#include <string>

namespace brisvane::log {
namespace {

std::mutex& stderrLock() {
    static std::mutex m;
    return m;
}

Sink& sinkRef() {
    static Sink s;
    return s;
}

void writeAllLocked(std::string_view bytes) {
    if (auto& sink = sinkRef()) {
        sink(bytes);
        return;
    }
    // A failed write to stderr is deliberately ignored: logging must never
    // take the process down, and there is nowhere left to report it.
    (void)writeAll(2, bytes);
}

} // namespace

std::string_view levelName(Level level) noexcept {
    switch (level) {
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    case Level::Info: return "info";
    }
    return "info";
}

void line(Level level, std::string_view scope, std::string_view text) {
    std::string out;
    out.reserve(text.size() + scope.size() + 16);
    out.append(levelName(level));
    if (!scope.empty()) {
        out.push_back('(');
        out.append(scope);
        out.push_back(')');
    }
    out.append(": ");
    out.append(text);
    out.push_back('\n');
    std::lock_guard lock(stderrLock());
    writeAllLocked(out);
}

void trace(std::string_view text) {
    std::string out(text);
    out.push_back('\n');
    std::lock_guard lock(stderrLock());
    writeAllLocked(out);
}

void traceLines(std::initializer_list<std::string_view> lines) {
    std::size_t size = 0;
    for (std::string_view text : lines)
        size += text.size() + 1;
    std::string out;
    out.reserve(size);
    for (std::string_view text : lines) {
        out.append(text);
        out.push_back('\n');
    }
    std::lock_guard lock(stderrLock());
    writeAllLocked(out);
}

void raw(std::string_view bytes) {
    std::lock_guard lock(stderrLock());
    writeAllLocked(bytes);
}

void setSink(Sink sink) {
    std::lock_guard lock(stderrLock());
    sinkRef() = std::move(sink);
}

std::string escape(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            out.append("\\x");
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

} // namespace brisvane::log
