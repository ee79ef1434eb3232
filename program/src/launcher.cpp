/*
 * Finds and enters the working folder, derives a device id and runs the line console.
 * enterWorkingDir takes the executable's path from selfExePath, gets its folder from folderOf, and
 * lets pickWorkingDir test candidate folders for every marker with fileExists before changeCwd
 * moves into the winner. runConsole repeatedly writes the prompt, reads one line into a fixed
 * buffer with readLine, trims it and echoes it back. Read failures use readError's naming; write
 * failures use writeError's.
 */
#include "program/src/launcher.hpp"

#include "common/blake3.hpp"
#include "common/fd_write.hpp"
#include "common/hex.hpp"
#include "common/log.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <span>
#include <unistd.h>

namespace brisvane::program {
namespace {

// The names a failed console read can report.
Error readError(int err) {
    // Any code not listed becomes Unexpected, whereas writeError passes unlisted codes on to
    // fromErrno.
    switch (err) {
    case EIO: return Error::InputOutput;
    case EACCES:
    case EPERM: return Error::AccessDenied;
    case EPIPE: return Error::BrokenPipe;
    case ENOMEM:
    case ENOBUFS: return Error::SystemResources;
    case EAGAIN: return Error::WouldBlock;
    case ECONNRESET: return Error::ConnectionResetByPeer;
    case EISDIR: return Error::IsDir;
    case ETIMEDOUT: return Error::ConnectionTimedOut;
    case EBADF: return Error::NotOpenForReading;
    case ENOTCONN: return Error::SocketNotConnected;
    case ECANCELED: return Error::Canceled;
    default: return Error::Unexpected;
    }
}

// The names a failed console write reports. They differ from the general
// naming where a write is not a read: a bad descriptor is one not open for
// writing, and a kernel short of memory is short of system resources.
Error writeError(int err) {
    switch (err) {
    case EBADF: return Error::NotOpenForWriting;
    case ENOMEM:
    case ENOBUFS: return Error::SystemResources;
    default: return fromErrno(err);
    }
}

// One line without its line feed, or none at the end of input. Byte by byte,
// so nothing past the line feed is taken from the input.
Result<std::optional<std::string_view>> readLine(int fd, std::array<char, kLineBufferSize>& buf) {
    // len counts the bytes stored so far. The returned view points into `buf`, so it is valid only
    // until `buf` is used again.
    std::size_t len = 0;
    for (;;) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            // A read interrupted by a signal is simply retried.
            if (errno == EINTR) continue;
            return fail(readError(errno));
        }
        if (n == 0) {
            // A final line without a line feed is still returned. For input "ab" and then the end,
            // the first call gives "ab" and the next gives none.
            if (len == 0) return std::nullopt;
            return std::string_view(buf.data(), len);
        }
        if (c == '\n') return std::string_view(buf.data(), len);
        buf[len++] = c;
        // With 256 bytes of room, a line of 255 bytes plus its line feed fits, but a 256th byte
        // fails. The rest of that line stays unread in the input.
        if (len == buf.size()) return fail(Error::StreamTooLong);
    }
}

// Only spaces, CR and LF count as blanks; tabs are kept. For example, "  exit\r" becomes "exit",
// and all blanks give an empty view.
std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \r\n";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

} // namespace

// Traces: "/usr/bin/" gives "/usr", "/x" gives "/", "a//b" gives "a", and "bin" gives none.
std::optional<std::string_view> folderOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty() || path == "/") return std::nullopt;
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto dir = path.substr(0, slash);
    while (!dir.empty() && dir.back() == '/')
        dir.remove_suffix(1);
    if (dir.empty()) return std::string_view("/");
    return dir;
}

bool fileExists(std::string_view dir, std::string_view name) {
    std::array<char, kPathBufferSize> path;
    // The separator is added only when `dir` is non-empty and does not already end in "/". An
    // empty `dir` checks the bare name.
    bool slash = !dir.empty() && dir.back() != '/';
    std::size_t len = dir.size() + (slash ? 1 : 0) + name.size();
    if (len >= path.size()) return false; // no room for the terminator
    char* p = std::copy(dir.begin(), dir.end(), path.data());
    if (slash) *p++ = '/';
    p = std::copy(name.begin(), name.end(), p);
    *p = '\0';
    // F_OK tests existence only, with no permission check.
    return ::access(path.data(), F_OK) == 0;
}

WorkingDir pickWorkingDir(std::string_view exe_dir) {
    // At the top of the tree a folder stands in for its own parent, so candidates may repeat.
    std::string_view parent = folderOf(exe_dir).value_or(exe_dir);
    std::string_view grand = folderOf(parent).value_or(parent);

    std::array<char, kPathBufferSize> cwd_buf;
    // getcwd reports the current folder with every link resolved.
    std::string_view cwd_path =
        ::getcwd(cwd_buf.data(), cwd_buf.size()) != nullptr ? cwd_buf.data() : exe_dir;

    // The order is the priority. For an executable in /opt/b/bin, the candidates after the current
    // folder are /opt, /opt/b and /opt/b/bin.
    for (std::string_view candidate : {cwd_path, grand, parent, exe_dir}) {
        bool complete = true;
        for (auto marker : kMarkers)
            complete = complete && fileExists(candidate, marker);
        if (complete) return {std::string(candidate), true};
    }
    return {std::string(exe_dir), false};
}

void changeCwd(std::string_view dir) {
    // A path too long for the buffer is dropped as silently as a failed chdir.
    if (dir.size() >= kPathBufferSize) return;
    std::string path(dir);
    (void)::chdir(path.c_str());
}

std::optional<std::string> selfExePath() {
    std::array<char, kPathBufferSize> buf;
    // readlink adds no terminator; `n` is the length.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // A result that fills the buffer may have been cut short.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

WorkingDir enterWorkingDir() {
    // Without a known executable folder, the result stays ".", not ok, and the current folder is
    // not changed.
    WorkingDir wd{".", false};
    if (auto exe = selfExePath()) {
        if (auto exe_dir = folderOf(*exe)) {
            wd = pickWorkingDir(*exe_dir);
            // The folder is entered even when it is not ok; it is then `exe_dir` itself.
            changeCwd(wd.dir);
        }
    }
    if (!wd.ok) {
        log::warning("[Program] could not find complete config/resources/protocol; "
                     "continuing with cwd '" +
                     wd.dir + "'");
        log::warning("[Program] ensure config.json, resources/, protocol/ are present in cwd or "
                     "parent directories");
    }
    return wd;
}

Result<std::string> computeHwId() {
    try {
        Blake3 hasher;
        // A missing COMPUTERNAME contributes nothing, so the id then rests on the executable path
        // alone.
        if (const char* name = std::getenv("COMPUTERNAME")) hasher.update(std::string_view(name));
        if (auto exe = selfExePath()) hasher.update(*exe);
        auto digest = hasher.finalize();
        // Sixteen bytes give 32 hexadecimal digits.
        return hex::encode(std::span(digest).first(16));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

Status runConsole(int in_fd, int out_fd) {
    std::array<char, kLineBufferSize> buf;
    // The prompt string is built once and reused on every turn.
    std::string prompt(kPrompt);
    prompt.push_back(' ');
    std::string answer;
    for (;;) {
        if (auto st = writeAll(out_fd, prompt, writeError); !st) return st;
        auto line = readLine(in_fd, buf);
        if (!line) {
            // A read error, including an over-long line, is logged and ends the console as
            // success.
            log::errorf("Input error: {}", name(line.error()));
            return {};
        }
        if (!*line) return {};
        // The outer layer is the Result and the inner one the optional line.
        auto text = trim(**line);
        if (text.empty()) continue;
        // The match is exact after trimming, so "Exit" is echoed like any other command.
        if (text == "exit" || text == "quit") return {};
        // assign reuses the answer's storage on every line.
        answer.assign(kPrompt);
        answer.append(" command received: ");
        answer.append(text);
        answer.push_back('\n');
        if (auto st = writeAll(out_fd, answer, writeError); !st) return st;
    }
}

} // namespace brisvane::program
