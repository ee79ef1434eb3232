#pragma once

// What another process of this machine uses, as the kernel reports it under
// /proc: the CPU time of all its threads so far, its page faults and its
// resident memory.

#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisvane::bench {

// The fields of a process's or a thread's stat line (`file`) from the state
// (field 3) on, so that field n is at n - 3; nothing once it is gone.
inline std::optional<std::vector<std::string>> statFields(const std::string& file) {
    std::ifstream in(file);
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    // The command name, in parentheses, may hold blanks: the fields are
    // counted from its closing parenthesis on.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in_fields(text.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; in_fields >> field;)
        fields.push_back(std::move(field));
    return fields;
}

// User and system time together that a stat line (`file`) gives, in seconds
// (to the kernel's clock tick, usually 10 ms); nothing once it is gone.
inline std::optional<double> statCpuSeconds(const std::string& file) {
    const auto fields = statFields(file);
    if (!fields || fields->size() < 13) return std::nullopt;
    const double ticks = std::stod((*fields)[14 - 3]) + std::stod((*fields)[15 - 3]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The CPU time of all the process's threads so far, as statCpuSeconds.
inline std::optional<double> cpuSeconds(pid_t pid) {
    return statCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

// The CPU time, in seconds, of those of the process's threads whose name (as
// the kernel keeps it: at most 15 characters) is `name`; 0 when none is.
inline double threadsCpuSeconds(pid_t pid, std::string_view name) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
        std::string thread_name;
        std::getline(std::ifstream(task.path() / "comm"), thread_name);
        if (thread_name != name) continue;
        if (const auto thread = statCpuSeconds((task.path() / "stat").string())) seconds += *thread;
    }
    return seconds;
}

// The page faults the process has taken that needed no read from disk: a
// fresh page touched for the first time, or one given back and touched
// again; nothing once the process is gone.
inline std::optional<double> minorFaults(pid_t pid) {
    const auto fields = statFields("/proc/" + std::to_string(pid) + "/stat");
    if (!fields || fields->size() < 8) return std::nullopt;
    return std::stod((*fields)[10 - 3]);
}

// The number that follows `key` (as "Threads:") on its line of the
// process's status; nothing once the process is gone.
inline std::optional<unsigned long long> statusNumber(pid_t pid, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key)) continue;
        const auto digits = line.find_first_of("0123456789");
        if (digits == std::string::npos) return std::nullopt;
        unsigned long long number = 0;
        std::from_chars(line.data() + digits, line.data() + line.size(), number);
        return number;
    }
    return std::nullopt;
}

// Resident memory (VmRSS) in MiB; nothing once the process is gone.
inline std::optional<double> residentMegabytes(pid_t pid) {
    const auto kib = statusNumber(pid, "VmRSS:");
    if (!kib) return std::nullopt;
    return static_cast<double>(*kib) / 1024.0;
}

} // namespace brisvane::bench
