// Requests per second against the dispatch service over loopback, from
// several clients at once: each client either keeps one connection alive
// for all its requests (as game clients do) or opens a new connection for
// every request; the kept-alive clients run once more while a thousand slow
// connections, each with half a request sent, stay open beside them. All run
// against the same server in the same run.
//
// Apart from those, a flood of gateway requests for versions the hotfix cache
// does not hold, while the official host they are fetched from accepts
// connections and never answers: how long each request waits for its
// answer, what the flood costs the service in CPU time and memory, and how
// fast a cached version is answered meanwhile. That service runs in a
// process of its own (this program started again with kServeFlag), so that
// its CPU time and memory are read apart from the clients'.
#include "bench/support/loopback.hpp"
#include "bench/support/process_usage.hpp"
#include "bench/support/server_process.hpp"
#include "bench/support/silent_host.hpp"
#include "common/base64.hpp"
#include "dispatch/src/open_file_limit.hpp"
#include "dispatch/src/server.hpp"
#include "protocol/dispatch.pb.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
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

// The length of the whole answer at the front of `buffer`, its header and
// its body by the header's Content-Length: nothing while the header is still
// incomplete, 0 when it has no Content-Length.
std::optional<std::size_t> answerLength(std::string_view buffer) {
    const std::size_t head_end = buffer.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    constexpr std::string_view kLength = "Content-Length: ";
    const std::size_t at = buffer.find(kLength);
    if (at == std::string_view::npos || at > head_end) return 0;
    std::size_t body = 0;
    const char* digits = buffer.data() + at + kLength.size();
    if (std::from_chars(digits, buffer.data() + head_end, body).ec != std::errc{}) return 0;
    return head_end + 4 + body;
}

// Sends one request and reads its answer whole (by its Content-Length).
bool exchange(int fd, std::string_view request, std::string& buffer) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return false;
    buffer.clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        const auto total = answerLength(buffer);
        if (!total) continue;
        if (*total == 0) return false;
        if (buffer.size() >= *total) return buffer.compare(0, 12, "HTTP/1.1 200") == 0;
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

// The flood of gateway requests whose hotfix fetch finds a silent host.

// Starts the program as the dispatch service (see bench::ServerProcess):
// `--serve-dispatch <workdir> <port-file>`. It serves until it gets SIGTERM.
constexpr std::string_view kServeFlag = "--serve-dispatch";

using Clock = std::chrono::steady_clock;

constexpr int kFloodRequests = 1000;
// Far beyond the three attempts of five seconds each, and beyond the minutes
// a service takes whose attempts queue for a small pool's CPU: only a
// service that loses requests is given up on.
constexpr auto kFloodGiveUp = std::chrono::seconds(600);
// Between two samples of the service's memory, and between two cached
// requests.
constexpr auto kSamplePeriod = std::chrono::milliseconds(100);
// After the last answer, before the memory is read again.
constexpr auto kSettle = std::chrono::seconds(1);
constexpr std::string_view kUnsupported = "UNSUPPORTED_VERSION";

// The one version the hotfix cache of the service's working folder holds.
constexpr std::string_view kCachedVersion = "OSPRODWin1.0.0";
constexpr std::string_view kCachedAssetBundle = "https://assets.example/bench/asset_bundle";

int serveDispatch(const char* workdir, const char* port_file) {
    // Blocked before any thread starts, so that every thread leaves SIGTERM
    // to the wait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    (void)dispatch::raiseOpenFileLimit();
    dispatch::Options options;
    options.port = 0;
    options.workdir = workdir;
    dispatch::Server server(options);
    auto port = server.bind();
    if (!port) return 1;
    std::thread serving([&server] { (void)server.serve(); });
    bench::announcePort(port_file, *port);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
    serving.join();
    return 0;
}

// A temporary working folder for the service: the hotfix cache holds
// kCachedVersion, and the official host of "OSPROD" versions is the silent
// host's port.
class FloodFolder {
public:
    explicit FloodFolder(std::uint16_t silent_port) {
        std::string name =
            (std::filesystem::temp_directory_path() / "dispatch_bench.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) return;
        path_ = name;
        std::ofstream(path_ / "hotfix.json")
            << "{\"" << kCachedVersion << "\": {\"asset_bundle_url\": \"" << kCachedAssetBundle
            << "\", \"ex_resource_url\": \"https://assets.example/bench/ex_resource\", "
               "\"ifix_url\": \"\", \"ifix_version\": \"0\", "
               "\"lua_url\": \"https://assets.example/bench/lua\", \"lua_version\": \"\"}}\n";
        std::ofstream(path_ / "dispatch_hosts.json")
            << "{\"OSPROD\": \"127.0.0.1:" << silent_port << "\"}\n";
    }
    ~FloodFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    FloodFolder(const FloodFolder&) = delete;
    FloodFolder& operator=(const FloodFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string gatewayRequest(std::string_view version, bool keep_alive) {
    std::string request = "GET /query_gateway?version=";
    request += version;
    request += "&dispatch_seed=bench HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!keep_alive) request += "Connection: close\r\n";
    request += "\r\n";
    return request;
}

// The gateway record of one whole answer: nothing unless it is a 200 whose
// body is a base64 GateServer.
std::optional<proto::GateServer> gatewayRecord(std::string_view answer) {
    if (!answer.starts_with("HTTP/1.1 200")) return std::nullopt;
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    auto bytes = base64::decode(answer.substr(head_end + 4));
    if (!bytes) return std::nullopt;
    auto record = proto::decode<proto::GateServer>(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!record) return std::nullopt;
    return std::move(*record);
}

bool isUnsupportedAnswer(std::string_view answer) {
    auto record = gatewayRecord(answer);
    return record && record->asset_bundle_url == kUnsupported &&
           record->ex_resource_url == kUnsupported && record->lua_url == kUnsupported;
}

bool isCachedAnswer(std::string_view answer) {
    auto record = gatewayRecord(answer);
    return record && record->asset_bundle_url == kCachedAssetBundle;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One client on one kept-alive connection asks for kCachedVersion every
// kSamplePeriod until `stop`; the slowest answer is kept.
struct CachedProbe {
    double max_seconds = 0;
    int answers = 0;
    bool failed = false;

    void run(std::uint16_t port, const std::atomic<bool>& stop) {
        const int fd = bench::connectLoopback(port);
        if (fd < 0) {
            failed = true;
            return;
        }
        // An answer that never comes fails the probe instead of holding the
        // benchmark.
        timeval limit{};
        limit.tv_sec = std::chrono::seconds(kFloodGiveUp).count();
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string request = gatewayRequest(kCachedVersion, true);
        std::string buffer;
        auto next = Clock::now();
        while (!stop.load()) {
            const auto sent = Clock::now();
            if (!exchange(fd, request, buffer) || !isCachedAnswer(buffer)) {
                failed = true;
                break;
            }
            const auto answered = Clock::now();
            max_seconds = std::max(max_seconds, seconds(answered - sent));
            ++answers;
            // A late answer is followed by the next request at once, not by
            // a burst of the ones it held up.
            next = std::max(next + kSamplePeriod, answered);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }
};

// Each request's time from its send to the end of its answer, in seconds,
// or an error. All connections are opened first, then one request goes out
// on each, back to back.
struct Flood {
    std::vector<double> latencies;
    Clock::time_point first_sent;
    Clock::time_point last_answered;
    const char* error = nullptr;

    void run(std::uint16_t port) {
        std::vector<Connection> connections(kFloodRequests);
        const int poller = ::epoll_create1(EPOLL_CLOEXEC);
        if (poller < 0) {
            error = "epoll_create1 failed";
            return;
        }
        for (int i = 0; i < kFloodRequests; ++i) {
            auto& c = connections[static_cast<std::size_t>(i)];
            c.request = gatewayRequest("OSPRODWin0.0." + std::to_string(i), false);
            c.fd = bench::connectLoopback(port);
            if (c.fd < 0) {
                error = "could not open the flood's connections";
                break;
            }
            ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
            epoll_event watch{};
            watch.events = EPOLLIN;
            watch.data.u32 = static_cast<std::uint32_t>(i);
            ::epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &watch);
        }
        if (error == nullptr) {
            first_sent = Clock::now();
            for (auto& c : connections) {
                c.sent = Clock::now();
                if (::send(c.fd, c.request.data(), c.request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(c.request.size())) {
                    error = "a flood request could not be sent whole";
                    break;
                }
            }
        }
        if (error == nullptr) collect(poller, connections);
        for (auto& c : connections)
            if (c.fd >= 0) ::close(c.fd);
        ::close(poller);
    }

private:
    struct Connection {
        int fd = -1;
        std::string request;
        std::string buffer;
        Clock::time_point sent;
    };

    void collect(int poller, std::vector<Connection>& connections) {
        const auto give_up = first_sent + kFloodGiveUp;
        int waiting = kFloodRequests;
        epoll_event events[256];
        char chunk[4096];
        while (waiting > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
            if (left.count() <= 0) {
                error = "some flood requests were never answered";
                return;
            }
            const int ready = ::epoll_wait(poller, events, static_cast<int>(std::size(events)),
                                           static_cast<int>(left.count()) + 1);
            for (int e = 0; e < ready; ++e) {
                auto& c = connections[events[e].data.u32];
                for (;;) {
                    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
                    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
                    if (n <= 0) {
                        error = "a flood connection ended before its answer";
                        return;
                    }
                    c.buffer.append(chunk, static_cast<std::size_t>(n));
                    const auto total = answerLength(c.buffer);
                    if (!total || c.buffer.size() < *total) continue;
                    last_answered = Clock::now();
                    latencies.push_back(seconds(last_answered - c.sent));
                    if (!isUnsupportedAnswer(std::string_view(c.buffer).substr(0, *total))) {
                        error = "a flood answer is not the unsupported-version answer";
                        return;
                    }
                    ::close(c.fd);
                    c.fd = -1;
                    --waiting;
                    break;
                }
            }
        }
    }
};

// 1 000 gateway requests at once, each for a version of its own that the
// cache does not hold, each on its own connection, while the official host
// accepts the fetches' connections and never answers; the service runs with
// its default attempt deadline. Meanwhile a client asks for the cached
// version every 100 ms. Counters: the requests' slowest and median time to
// their answers (the iteration's time is the flood's, from the first request
// to the last answer), the service's CPU time from the flood's start to one
// second after its last answer, its resident memory before, at the highest
// sample (every 100 ms) and one second after the last answer, the slowest
// cached answer, and the connections the silent host was sent.
void BM_GatewayMissesOnSilentHost(benchmark::State& state) {
    (void)dispatch::raiseOpenFileLimit();
    bench::SilentHost host;
    if (host.port() == 0) return state.SkipWithError("the silent host could not listen");
    FloodFolder folder(host.port());
    if (folder.path().empty()) return state.SkipWithError("no working folder");
    bench::ServerProcess server(kServeFlag, folder.path());
    if (server.port() == 0) return state.SkipWithError("the service did not start");
    const pid_t pid = server.pid();

    for (auto _ : state) {
        {
            // The service has answered once before it is measured.
            const int fd = bench::connectLoopback(server.port());
            std::string buffer;
            const bool ok = fd >= 0 &&
                            exchange(fd, gatewayRequest(kCachedVersion, false), buffer) &&
                            isCachedAnswer(buffer);
            if (fd >= 0) ::close(fd);
            if (!ok) return state.SkipWithError("the cached version is not answered");
        }
        const auto rss_start = bench::residentMegabytes(pid);
        const auto cpu_start = bench::cpuSeconds(pid);
        if (!rss_start || !cpu_start) return state.SkipWithError("the service's usage is unknown");

        std::atomic<bool> sampling{true};
        double rss_peak = *rss_start;
        std::thread sampler([&] {
            while (sampling.load()) {
                if (auto rss = bench::residentMegabytes(pid)) rss_peak = std::max(rss_peak, *rss);
                std::this_thread::sleep_for(kSamplePeriod);
            }
        });
        std::atomic<bool> flood_over{false};
        CachedProbe probe;
        std::thread prober([&] { probe.run(server.port(), flood_over); });

        Flood flood;
        flood.run(server.port());
        flood_over = true;
        prober.join();
        std::this_thread::sleep_until(flood.last_answered + kSettle);
        const auto rss_after = bench::residentMegabytes(pid);
        const auto cpu_end = bench::cpuSeconds(pid);
        sampling = false;
        sampler.join();

        if (flood.error != nullptr) return state.SkipWithError(flood.error);
        if (probe.failed) return state.SkipWithError("a cached answer failed");
        if (!rss_after || !cpu_end) return state.SkipWithError("the service's usage is unknown");
        rss_peak = std::max(rss_peak, *rss_after);

        auto& times = flood.latencies;
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        state.SetIterationTime(seconds(flood.last_answered - flood.first_sent));
        state.counters["answer_max_s"] = times.back();
        state.counters["answer_median_s"] = (times[middle - 1] + times[middle]) / 2;
        state.counters["server_cpu_s"] = *cpu_end - *cpu_start;
        state.counters["rss_start_mb"] = *rss_start;
        state.counters["rss_peak_mb"] = rss_peak;
        state.counters["rss_after_mb"] = *rss_after;
        state.counters["cached_max_ms"] = probe.max_seconds * 1000;
        state.counters["cached_answers"] = probe.answers;
        state.counters["host_connections"] = static_cast<double>(host.connections());
    }
}

BENCHMARK(BM_KeptAliveConnection)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();
BENCHMARK(BM_KeptAliveWithSlowConnections)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();
BENCHMARK(BM_NewConnectionEachRequest)->Threads(4)->UseRealTime();
// One flood takes about fifteen seconds by design, so it runs once even
// where the command line asks for repetitions.
BENCHMARK(BM_GatewayMissesOnSilentHost)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && argv[1] == kServeFlag) return serveDispatch(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
