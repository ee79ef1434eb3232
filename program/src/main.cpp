#include "common/allocator_settings.hpp"
#include "common/log.hpp"
#include "dispatch/src/run_dispatch.hpp"
#include "gameserver/src/run_gameserver.hpp"
#include "program/src/launcher.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace brisvane::program {
namespace {

void printBanner() {
    // Each line is written on its own, so a failed write cuts only that line.
    log::raw("\x1b[95;1mBrisvane: one-player local game server\x1b[0m\n");
    log::raw("\x1b[95;1mBrisvane: dispatch and game server in one console\x1b[0m\n");
}

Error threadError(const std::system_error& e) {
    if (e.code().value() == EAGAIN) return Error::ThreadQuotaExceeded;
    if (e.code().value() == ENOMEM) return Error::SystemResources;
    return fromErrno(e.code().value());
}

template <typename F> Result<std::thread> startThread(F&& entry) {
    try {
        return std::thread(std::forward<F>(entry));
    } catch (const std::system_error& e) {
        return fail(threadError(e));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

// A standard stream that is closed at start keeps its number reserved on
// /dev/null, so that a socket opened later by a server thread can never take it
// over; the console is handed -1 instead and reports the stream as closed.
int reserveIfClosed(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return fd;
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
    }
    return -1;
}

Status run() {
    int in_fd = reserveIfClosed(STDIN_FILENO);
    int out_fd = reserveIfClosed(STDOUT_FILENO);
    reserveIfClosed(STDERR_FILENO);
    enterWorkingDir();
    printBanner();
    if (auto id = computeHwId()) {
        log::info("Device HWID: " + *id);
    } else {
        log::errorf("Failed to compute HWID: {}", name(id.error()));
        log::info("Device HWID: unknown");
    }
    log::info("Starting embedded servers (dispatch + gameserver)...");

    auto dispatch_thread = startThread([] { dispatch::runDispatch(dispatch::Options{}); });
    if (!dispatch_thread) return fail(dispatch_thread.error());
    auto gameserver_thread = startThread([] { gameserver::runGameserver(gameserver::Options{}); });
    // Nothing ever waits for the servers: they end with the process.
    dispatch_thread->detach();
    if (!gameserver_thread) return fail(gameserver_thread.error());
    gameserver_thread->detach();

    return runConsole(in_fd, out_fd);
}

} // namespace
} // namespace brisvane::program

int main() {
    // Links the allocator's settings into the program; they hold from its
    // first allocation on, before main, and the call itself does nothing.
    brisvane::settleAllocator();
    // A closed standard output must surface as BrokenPipe, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    brisvane::Status status;
    try {
        status = brisvane::program::run();
    } catch (const std::bad_alloc&) {
        status = brisvane::fail(brisvane::Error::OutOfMemory);
    }
    if (!status) brisvane::log::error(brisvane::name(status.error()));
    // The detached server threads may still be using process-wide objects;
    // leaving without running static destructors ends them at once instead of
    // pulling those objects out from under them.
    std::_Exit(status ? 0 : 1);
}
