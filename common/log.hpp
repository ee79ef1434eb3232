#pragma once

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace brisvane::log {

enum class Level { Error, Warning, Info };

std::string_view levelName(Level level) noexcept;

// No logging function throws: a line that cannot be made for lack of memory
// is dropped, so that a log call never turns a request's success into a
// failure and never needs a catch of its own.

// Writes one whole line "<level>[(<scope>)]: <text>\n" to standard error while
// the process-wide standard-error lock is held. An empty scope is left out.
void line(Level level, std::string_view scope, std::string_view text) noexcept;

// Writes `text` followed by a line feed, without level, under the same lock.
void trace(std::string_view text) noexcept;

// Writes each of `lines` followed by a line feed, without level, as one write
// under the same lock: lines that belong together reach standard error in
// their order with no other line between them.
void traceLines(std::initializer_list<std::string_view> lines) noexcept;

// Writes bytes exactly as given (the caller supplies any line feed), under the
// same lock. Used for the banner and other preformatted output.
void raw(std::string_view bytes) noexcept;

// The formatting behind the *f functions below, done inside the call so that
// its failure drops the line too. Without a level it writes a trace line.
void formatLine(std::optional<Level> level, fmt::string_view format,
                fmt::format_args args) noexcept;

inline void error(std::string_view text) noexcept {
    line(Level::Error, {}, text);
}
inline void warning(std::string_view text) noexcept {
    line(Level::Warning, {}, text);
}
inline void info(std::string_view text) noexcept {
    line(Level::Info, {}, text);
}

template <typename... Args> void errorf(fmt::format_string<Args...> f, Args&&... args) noexcept {
    formatLine(Level::Error, fmt::string_view(f), fmt::make_format_args(args...));
}
template <typename... Args> void warningf(fmt::format_string<Args...> f, Args&&... args) noexcept {
    formatLine(Level::Warning, fmt::string_view(f), fmt::make_format_args(args...));
}
template <typename... Args> void infof(fmt::format_string<Args...> f, Args&&... args) noexcept {
    formatLine(Level::Info, fmt::string_view(f), fmt::make_format_args(args...));
}
template <typename... Args> void tracef(fmt::format_string<Args...> f, Args&&... args) noexcept {
    formatLine(std::nullopt, fmt::string_view(f), fmt::make_format_args(args...));
}

// A logger bound to one scope, e.g. Scoped{"handlers"} writes
// "warning(handlers): ...".
struct Scoped {
    std::string_view scope;
    void error(std::string_view text) const noexcept { line(Level::Error, scope, text); }
    void warning(std::string_view text) const noexcept { line(Level::Warning, scope, text); }
    void info(std::string_view text) const noexcept { line(Level::Info, scope, text); }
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

// The same escaping, done while the line is formatted: an argument of a log
// call that allocates nothing beforehand, so that the call as a whole cannot
// throw. Valid as long as the text it views.
struct Escaped {
    std::string_view text;
};
inline Escaped escaped(std::string_view text) noexcept {
    return {text};
}

template <typename Out> Out appendEscaped(Out out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = digits[c >> 4];
            *out++ = digits[c & 15];
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    return out;
}

} // namespace brisvane::log

template <> struct fmt::formatter<brisvane::log::Escaped> {
    constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context> auto format(const brisvane::log::Escaped& e, Context& ctx) const {
        return brisvane::log::appendEscaped(ctx.out(), e.text);
    }
};
