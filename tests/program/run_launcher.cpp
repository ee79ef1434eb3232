/*
 * Starts the launcher as a child process with its standard streams wired as a LaunchPlan asks,
 * feeds it input and collects what it prints. runLauncher creates pipes and a stderr file in a
 * temporary folder, records the child's descriptors and working folder as posix_spawn file
 * actions, and copies the parent environment with COMPUTERNAME replaced or dropped. After spawning
 * it may wait for the first prompt and call the plan's hook. It then writes all input, closes the
 * child's stdin, drains stdout, reaps the child and reads stderr back from the file. launcherPath
 * and placeExecutable supply the path that a plan runs.
 */
#include "tests/program/run_launcher.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace brisvane::test {
namespace fs = std::filesystem;

namespace {

// Builds the message from errno, so a caller that passes false after a call that does not set
// errno must set errno itself first, as the posix_spawn branch below does.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// done() is checked before every read, so a predicate that already holds reads nothing. The loop
// also stops at end of file or on any error other than EINTR, leaving whatever arrived so far in
// out.
void readUntil(int fd, std::string& out, const std::function<bool()>& done) {
    std::array<char, 4096> buf;
    while (!done()) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
}

} // namespace

fs::path launcherPath() {
    return fs::path(BRISVANE_BINARY_DIR) / "bin" / "brisvane";
}

// A hard link is tried first; any error, for example dest on another file system, falls back to a
// copy that overwrites an existing file. Owner read, write and execute bits are then added so the
// result can run.
void placeExecutable(const fs::path& exe, const fs::path& dest) {
    fs::create_directories(dest.parent_path());
    std::error_code ec;
    fs::create_hard_link(exe, dest, ec);
    if (ec) fs::copy_file(exe, dest, fs::copy_options::overwrite_existing);
    fs::permissions(dest, fs::perms::owner_all, fs::perm_options::add);
}

RunResult runLauncher(const LaunchPlan& plan) {
    // The child may be gone before all input is written.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2], out[2];
    // O_CLOEXEC keeps every parent-side descriptor out of the child; only the dup2 actions below
    // give the child non-close-on-exec copies, on 0, 1 and 2.
    check(::pipe2(in, O_CLOEXEC) == 0, "pipe");
    check(::pipe2(out, O_CLOEXEC) == 0, "pipe");
    TempFolder err_dir;
    fs::path err_path = err_dir.path() / "stderr";
    // stderr goes to a file instead of a pipe, so nothing has to drain it while the parent blocks
    // reading stdout; it is read back only after the child has been reaped.
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    check(err_fd >= 0, "open stderr file");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int extra_fd = -1;
    switch (plan.stdin_kind) {
    case Stdin::Pipe: posix_spawn_file_actions_adddup2(&actions, in[0], 0); break;
    case Stdin::Closed: posix_spawn_file_actions_addclose(&actions, 0); break;
    case Stdin::Directory:
        extra_fd = ::open(err_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(extra_fd >= 0, "open folder");
        posix_spawn_file_actions_adddup2(&actions, extra_fd, 0);
        break;
    }
    int full_fd = -1;
    if (plan.stdout_kind == Stdout::Full) {
        full_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        check(full_fd >= 0, "open /dev/full");
        posix_spawn_file_actions_adddup2(&actions, full_fd, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    // addchdir_np is a glibc extension; the child starts in plan.cwd, while the parent's own
    // folder stays unchanged.
    posix_spawn_file_actions_addchdir_np(&actions, plan.cwd.c_str());

    std::vector<std::string> env_store;
    for (char** e = environ; *e != nullptr; ++e) {
        // Every inherited COMPUTERNAME is dropped, so the child sees exactly the plan's value, or
        // none when the plan leaves it unset.
        if (std::strncmp(*e, "COMPUTERNAME=", 13) != 0) env_store.emplace_back(*e);
    }
    if (plan.computername) env_store.push_back("COMPUTERNAME=" + *plan.computername);
    std::vector<char*> envp;
    for (auto& e : env_store)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = plan.exe.string();
    char* argv[] = {exe.data(), nullptr};

    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not errno; rc is moved into errno
    // below so that check can print it.
    int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err_fd);
    if (extra_fd >= 0) ::close(extra_fd);
    if (full_fd >= 0) ::close(full_fd);
    // The child's ends are already closed above; without that, out[0] would never reach end of
    // file and the child would never see end of input on stdin.
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        errno = rc;
        check(false, "posix_spawn");
    }
    // With no reader left, the child's writes to stdout fail with EPIPE or raise SIGPIPE in the
    // child.
    if (plan.stdout_kind == Stdout::ReaderClosed) ::close(out[0]);

    RunResult result;
    // The hook runs only with a piped stdout. Text read while waiting stays in result.out, and the
    // final drain appends after it.
    if (plan.at_first_prompt && plan.stdout_kind == Stdout::Pipe) {
        readUntil(out[0], result.out,
                  [&] { return result.out.find(kPrompt) != std::string::npos; });
        plan.at_first_prompt(pid);
    }
    std::string_view input = plan.input;
    // Partial writes advance the view and loop. A failed write, such as EPIPE once the child has
    // exited, ends the input early; SIGPIPE was ignored above so the parent survives it.
    while (!input.empty()) {
        ssize_t n = ::write(in[1], input.data(), input.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        input.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(in[1]);
    if (plan.stdout_kind == Stdout::Pipe) {
        readUntil(out[0], result.out, [] { return false; });
        ::close(out[0]);
    }

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and is reported as -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::ifstream err_in(err_path, std::ios::binary);
    std::ostringstream ss;
    ss << err_in.rdbuf();
    result.err = ss.str();
    return result;
}

} // namespace brisvane::test
