#pragma once

// A server under measurement in a process of its own, so that its CPU time
// and memory can be read apart from its clients': the benchmark program
// starts itself again as `<program> <flag> <workdir> <port-file>`; its main
// sees the flag, serves from the working folder and announces its port in
// the file.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace brisvane::bench {

// The server's side: tells the starting process which port it listens on.
// Renamed into place, so the file is never read half written.
inline void announcePort(const std::filesystem::path& port_file, std::uint16_t port) {
    std::filesystem::path staged = port_file;
    staged += ".tmp";
    std::ofstream(staged) << port << '\n';
    std::filesystem::rename(staged, port_file);
}

// The starting side. The server's standard output and error go to
// server.log in its working folder; it gets SIGTERM when this is destroyed
// (SIGKILL when it has not ended ten seconds later) and SIGKILL when the
// thread that started it ends. port() is 0 when it did not start.
class ServerProcess {
public:
    ServerProcess(std::string_view flag, const std::filesystem::path& workdir) {
        using Clock = std::chrono::steady_clock;
        const std::string program = std::filesystem::read_symlink("/proc/self/exe");
        std::string flag_text(flag);
        const std::string folder = workdir.string();
        const std::string port_file = (workdir / "port").string();
        const std::string log_file = (workdir / "server.log").string();
        char* argv[] = {const_cast<char*>(program.c_str()), flag_text.data(),
                        const_cast<char*>(folder.c_str()), const_cast<char*>(port_file.c_str()),
                        nullptr};
        pid_ = ::fork();
        if (pid_ < 0) return;
        if (pid_ == 0) {
            // Only calls that are safe between fork and exec: the benchmark
            // has threads of its own.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) {
                ::dup2(log, STDOUT_FILENO);
                ::dup2(log, STDERR_FILENO);
            }
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        const auto give_up = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < give_up) {
            std::ifstream in(port_file);
            unsigned port = 0;
            if (in >> port) {
                port_ = static_cast<std::uint16_t>(port);
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() {
        using Clock = std::chrono::steady_clock;
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > give_up) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace brisvane::bench
