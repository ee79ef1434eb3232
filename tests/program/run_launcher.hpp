#pragma once

#include "tests/support/temp_folder.hpp"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brisvane::test {

inline constexpr std::string_view kPrompt = "\x1b[95;1m<Brisvane>\x1b[0m";

std::filesystem::path launcherPath();

using test_support::TempFolder;

enum class Stdin { Pipe, Closed, Directory };
enum class Stdout { Pipe, ReaderClosed, Full };

struct LaunchPlan {
    std::filesystem::path exe = launcherPath();
    std::filesystem::path cwd;
    std::string input;                       // written to the piped stdin, then closed
    std::optional<std::string> computername; // none: unset
    Stdin stdin_kind = Stdin::Pipe;
    Stdout stdout_kind = Stdout::Pipe;
    // Called with the child's pid once its first prompt has arrived, before
    // any input is sent: the start-up is over and the console is waiting.
    std::function<void(pid_t)> at_first_prompt;
};

struct RunResult {
    int status = -1; // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

RunResult runLauncher(const LaunchPlan& plan);

// Puts `exe` at `dest` as a hard link, or a copy across file systems, so that
// the process sees `dest` as its own path.
void placeExecutable(const std::filesystem::path& exe, const std::filesystem::path& dest);

} // namespace brisvane::test
