#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brisvane::program {

// Paths are built and read in buffers of this size; a path that does not fit
// (with its terminator) counts as missing or not determinable.
inline constexpr std::size_t kPathBufferSize = 4096;

// A console line holds at most kLineBufferSize - 1 bytes before its line feed.
inline constexpr std::size_t kLineBufferSize = 256;

// The prompt without its trailing blank; an answered line starts with it too.
inline constexpr std::string_view kPrompt = "\x1b[95;1m<Brisvane>\x1b[0m";

// The markers of a complete working folder; any kind of entry counts.
inline constexpr std::string_view kMarkers[] = {"config.json", "resources", "protocol"};

struct WorkingDir {
    std::string dir;
    bool ok = false; // all markers present
};

// What precedes the last "/" of `path`, trailing "/" ignored; "/" for an entry
// directly under the root; none for the root itself and for a bare name.
std::optional<std::string_view> folderOf(std::string_view path);

// Whether the entry `name` exists in `dir` (relative paths against the
// current folder).
bool fileExists(std::string_view dir, std::string_view name);

// The first complete folder among the current folder's real path, the
// grandparent, the parent and `exe_dir` itself; else `exe_dir`, not ok.
WorkingDir pickWorkingDir(std::string_view exe_dir);

// Makes `dir` the current folder; failures are ignored on purpose, the
// servers then report the files they cannot find.
void changeCwd(std::string_view dir);

// The executable's own path as the operating system reports it.
std::optional<std::string> selfExePath();

// Picks the working folder from the executable's location, changes into it and
// logs the two warnings when it is incomplete.
WorkingDir enterWorkingDir();

// BLAKE3 of the COMPUTERNAME value and the executable's path: the first 16
// bytes as 32 lowercase hexadecimal digits.
Result<std::string> computeHwId();

// Reads lines from `in_fd` and answers on `out_fd` until "exit", "quit", the
// end of input or a read error (logged; still success). Only a failed write
// is returned as an error.
Status runConsole(int in_fd, int out_fd);

} // namespace brisvane::program
