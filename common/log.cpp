/*
 * Serializes log output through one process-wide mutex, so lines written through these functions
 * never interleave. Each public call first builds its whole output string. writeLocked then hands
 * that string in one call to the test sink if one is set, or otherwise to standard error. Every
 * allocation, formatting and write failure is caught and dropped, so the noexcept functions never
 * reach terminate.
 */
#include "common/log.hpp"

#include "common/fd_write.hpp"

#include <iterator>
#include <mutex>
#include <string>

namespace brisvane::log {
namespace {

std::mutex& stderrLock() {
    // A function-local static, built on first call, so the lock exists whenever the first log line
    // is written.
    static std::mutex m;
    return m;
}

Sink& sinkRef() {
    static Sink s;
    return s;
}

// Writes whole under the standard-error lock. A failed write to stderr is
// deliberately ignored: logging must never take the process down, and there
// is nowhere left to report it.
void writeLocked(std::string_view bytes) noexcept {
    try {
        std::lock_guard lock(stderrLock());
        // Read under the lock, so setSink cannot swap the sink in the middle of a write.
        if (auto& sink = sinkRef())
            sink(bytes);
        else
            (void)writeAll(2, bytes);
    } catch (...) {
    }
}

// Writes what `make` makes; what cannot be made for lack of memory is
// dropped (see the header).
template <typename Make> void writeMade(Make make) noexcept {
    try {
        const std::string out = make();
        writeLocked(out);
    } catch (...) {
    }
}

} // namespace

std::string_view levelName(Level level) noexcept {
    switch (level) {
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    case Level::Info: return "info";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return "info";
}

void line(Level level, std::string_view scope, std::string_view text) noexcept {
    writeMade([&] {
        std::string out;
        // 16 covers the extras: for "warning(...): ...\n" that is 7 for the level, 2 brackets, 2
        // for ": " and 1 line feed, which makes 12.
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
        return out;
    });
}

void trace(std::string_view text) noexcept {
    writeMade([&] {
        std::string out(text);
        out.push_back('\n');
        return out;
    });
}

void traceLines(std::initializer_list<std::string_view> lines) noexcept {
    writeMade([&] {
        std::size_t size = 0;
        for (std::string_view text : lines)
            size += text.size() + 1;
        std::string out;
        out.reserve(size);
        for (std::string_view text : lines) {
            out.append(text);
            out.push_back('\n');
        }
        return out;
    });
}

void raw(std::string_view bytes) noexcept {
    writeLocked(bytes);
}

void formatLine(std::optional<Level> level, fmt::string_view format,
                fmt::format_args args) noexcept {
    try {
        // Formatting happens inside the try, so a bad argument or lack of memory drops only this
        // line.
        const std::string text = fmt::vformat(format, args);
        if (level)
            line(*level, {}, text);
        else
            trace(text);
    } catch (...) {
    }
}

void setSink(Sink sink) {
    std::lock_guard lock(stderrLock());
    // Swapped under the writers' lock, so no write is still running in the old sink.
    sinkRef() = std::move(sink);
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(std::back_inserter(out), text);
    return out;
}

} // namespace brisvane::log
