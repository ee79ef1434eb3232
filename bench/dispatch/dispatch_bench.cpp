// Requests per second against the dispatch service over loopback, from
// several clients at once: each client either keeps one connection alive
// for all its requests (as game clients do) or opens a new connection for
// every request; the kept-alive clients run once more while a thousand slow
// connections, each with half a request sent, stay open beside them. All run
// against the same server in the same run.
#include "bench/support/loopback.hpp"
#include "dispatch/src/open_file_limit.hpp"
#include "dispatch/src/server.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace brisvane;

namespace {

// Each is served within the server's five-second limit for a whole request
// header, so none is closed while a run measures.
constexpr int kSlowConnections = 1000;

// One service for the whole run, on a free loopback port.
class Service {
public:
    Service() {
        // Client and server ends of the slow connections share this process.
        (void)dispatch::raiseOpenFileLimit();
        dispatch::Options options;
        options.port = 0;
        // Nothing the region-list route reads lives there.
        options.workdir = "/nonexistent";
        server_ = std::make_unique<dispatch::Server>(options);
        auto port = server_->bind();
        if (!port) std::abort();
        port_ = *port;
        thread_ = std::thread([this] { (void)server_->serve(); });
    }
    ~Service() {
        server_->stop();
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    std::unique_ptr<dispatch::Server> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

const Service& service() {
    static Service s;
    return s;
}

// Sends one request and reads its answer whole (by its Content-Length).
bool exchange(int fd, std::string_view request, std::string& buffer) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return false;
    buffer.clear();
    std::size_t head_end = std::string::npos;
    std::size_t total = 0;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        if (head_end == std::string::npos) {
            head_end = buffer.find("\r\n\r\n");
            if (head_end == std::string::npos) continue;
            auto at = buffer.find("Content-Length: ");
            if (at == std::string::npos || at > head_end) return false;
            total = head_end + 4 + std::stoul(buffer.substr(at + 16));
        }
        if (buffer.size() >= total) return buffer.compare(0, 12, "HTTP/1.1 200") == 0;
    }
}

void keptAlive(benchmark::State& state) {
    const std::uint16_t port = service().port();
    int fd = bench::connectLoopback(port);
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    constexpr std::string_view request = "GET /query_dispatch HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string buffer;
    for (auto _ : state) {
        if (!exchange(fd, request, buffer)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

void BM_KeptAliveConnection(benchmark::State& state) {
    keptAlive(state);
}

// Connections that have sent the start of a request and then wait, as a slow
// or stalled client does. Opened by the first thread before the measured
// loop, which every thread enters together, and closed after it.
void BM_KeptAliveWithSlowConnections(benchmark::State& state) {
    std::vector<int> slow;
    if (state.thread_index() == 0) {
        constexpr std::string_view part = "GET /query_dispatch HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int i = 0; i < kSlowConnections; ++i) {
            int fd = bench::connectLoopback(service().port());
            if (fd < 0) break;
            slow.push_back(fd);
            (void)::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
        }
        if (slow.size() < static_cast<std::size_t>(kSlowConnections))
            state.SkipWithError("could not open the slow connections");
    }
    keptAlive(state);
    for (int fd : slow)
        ::close(fd);
}

void BM_NewConnectionEachRequest(benchmark::State& state) {
    const std::uint16_t port = service().port();
    constexpr std::string_view request =
        "GET /query_dispatch HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string buffer;
    for (auto _ : state) {
        int fd = bench::connectLoopback(port);
        bool ok = fd >= 0 && exchange(fd, request, buffer);
        if (fd >= 0) ::close(fd);
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_KeptAliveConnection)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();
BENCHMARK(BM_KeptAliveWithSlowConnections)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();
BENCHMARK(BM_NewConnectionEachRequest)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
