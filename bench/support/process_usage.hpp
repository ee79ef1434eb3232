#pragma once

// What another process of this machine uses, as the kernel reports it under
// /proc: the CPU time of all its threads so far and its resident memory.

#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace brisvane::bench {

// User and system time together, in seconds (to the kernel's clock tick,
// usually 10 ms); nothing once the process is gone.
inline std::optional<double> cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    // The command name, in parentheses, may hold blanks: the fields are
    // counted from its closing parenthesis on, the state being field 3.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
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
