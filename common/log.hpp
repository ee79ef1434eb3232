#pragma once

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <string_view>

namespace brisvane::log {

enum class Level { Error, Warning, Info };

std::string_view levelName(Level level) noexcept;

// Writes one whole line "<level>[(<scope>)]: <text>\n" to standard error while
// the process-wide standard-error lock is held. An empty scope is left out.
void line(Level level, std::string_view scope, std::string_view text);

// Writes `text` followed by a line feed, without level, under the same lock.
void trace(std::string_view text);

// Writes each of `lines` followed by a line feed, without level, as one write
// under the same lock: lines that belong together reach standard error in
// their order with no other line between them.
void traceLines(std::initializer_list<std::string_view> lines);

// Writes bytes exactly as given (the caller supplies any line feed), under the
// same lock. Used for the banner and other preformatted output.
void raw(std::string_view bytes);

inline void error(std::string_view text) {
    line(Level::Error, {}, text);
}
inline void warning(std::string_view text) {
    line(Level::Warning, {}, text);
}
inline void info(std::string_view text) {
    line(Level::Info, {}, text);
}

template <typename... Args> void errorf(fmt::format_string<Args...> f, Args&&... args) {
    error(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args> void warningf(fmt::format_string<Args...> f, Args&&... args) {
    warning(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args> void infof(fmt::format_string<Args...> f, Args&&... args) {
    info(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args> void tracef(fmt::format_string<Args...> f, Args&&... args) {
    trace(fmt::format(f, std::forward<Args>(args)...));
}

// A logger bound to one scope, e.g. Scoped{"handlers"} writes
// "warning(handlers): ...".
struct Scoped {
    std::string_view scope;
    void error(std::string_view text) const { line(Level::Error, scope, text); }
    void warning(std::string_view text) const { line(Level::Warning, scope, text); }
    void info(std::string_view text) const { line(Level::Info, scope, text); }
};

// Tests may redirect every write to a sink instead of file descriptor 2: one
// call per write, holding one or more complete lines, each with its line feed
// (raw() bytes as given). Passing an empty function restores stderr. The sink
// is called with the standard-error lock held.
using Sink = std::function<void(std::string_view)>;
void setSink(Sink sink);

// Escapes control bytes, backslash and bytes >= 0x7f as \xNN so that text from
// outside cannot forge or break a log line.
std::string escape(std::string_view text);

} // namespace brisvane::log
