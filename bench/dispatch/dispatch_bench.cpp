// Requests per second against the dispatch service over loopback, from
// several clients at once: each client either keeps one connection alive
// for all its requests (as game clients do) or opens a new connection for
// every request; the kept-alive clients run once more while a thousand slow
// connections, each with half a request sent, stay open beside them. All run
// against the same server in the same run.
//
// Apart from those, floods of gateway requests for versions the hotfix cache
// does not hold, each against another official host or cache: a host that
// accepts connections and never answers, one that answers at once (so every
// miss lands in the cache), the silent host beside a cache file near its
// size cap, and a host whose name lookup never answers. Each reports how
// long the requests wait for their answers, what the flood costs the service
// in CPU time, memory, threads and descriptors, and how fast a cached
// version is answered meanwhile and in the two seconds after, and how much
// of its memory the service still holds ten seconds after. That service runs in a process of its
// own (this program started again with kServeFlag), so that what it uses is read apart from the
// clients'.
#include "bench/support/answering_host.hpp"
#include "bench/support/loopback.hpp"
#include "bench/support/process_sampler.hpp"
#include "bench/support/process_usage.hpp"
#include "bench/support/server_process.hpp"
#include "bench/support/silent_host.hpp"
#include "common/allocator_settings.hpp"
#include "common/base64.hpp"
#include "common/error.hpp"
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
#include <functional>
#include <iterator>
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

// The floods of gateway requests. Each runs the service in a process of its
// own, sends it 1 000 gateway requests at once, each for a version of its own
// that the cache does not hold and each on its own connection, while one
// client asks for a version the cache holds every 10 ms, from before the
// flood until kSettle after its last answer; they differ in the official
// host the misses are fetched from and in the cache file beside it.

// Starts the program as the dispatch service (see bench::ServerProcess):
// `--serve-dispatch <workdir> <port-file>`. It serves until it gets SIGTERM.
constexpr std::string_view kServeFlag = "--serve-dispatch";
// The same, with the hotfix fetch's name lookup played by hangingLookup.
constexpr std::string_view kServeHangingLookupFlag = "--serve-dispatch-hanging-lookup";

using Clock = std::chrono::steady_clock;

constexpr int kFloodRequests = 1000;
// Far beyond the three attempts of five seconds each, and beyond the minutes
// a service takes whose attempts queue for a small pool's CPU: only a
// service that loses requests is given up on.
constexpr auto kFloodGiveUp = std::chrono::seconds(600);
// Between two samples of the service's memory, threads and descriptors.
constexpr auto kSamplePeriod = std::chrono::milliseconds(100);
// Between two cached requests: often enough that a stall of a few tens of
// milliseconds, anywhere in the service, is met by one of them.
constexpr auto kProbePeriod = std::chrono::milliseconds(10);
// After the last answer, while the service lets go of the flood's memory:
// the cached requests go on, and the memory is read at its end.
constexpr auto kSettle = std::chrono::seconds(2);
// After the last answer, when the flood's memory should be back with the
// system: the memory and the CPU time are read again.
constexpr auto kRest = std::chrono::seconds(10);
// The name of jemalloc's background thread, which gives freed pages back;
// the system's allocator has none.
constexpr std::string_view kAllocatorThread = "jemalloc_bg_thd";
// The flood's versions are this followed by their number; the official host
// of their region is the flood's.
constexpr std::string_view kFloodVersionPrefix = "OSPRODWin0.0.";
// The one version the probe asks for, always in the hotfix cache.
constexpr std::string_view kCachedVersion = "OSPRODWin1.0.0";
// Just under the 1 MiB the service reads of the cache file at most.
constexpr std::size_t kNearlyFullCacheBytes = 999'600;
// A name whose lookup never answers, in the reserved .invalid domain.
constexpr std::string_view kHangingHostName = "hangs.invalid";
// A hanging lookup gives up after this, far beyond any flood's bound.
constexpr auto kHangingLookupLimit = std::chrono::seconds(60);

// The three addresses of a gateway answer.
struct GateAddresses {
    std::string_view asset_bundle;
    std::string_view ex_resource;
    std::string_view lua;
};
constexpr std::string_view kUnsupported = "UNSUPPORTED_VERSION";
// What a miss is answered with when its fetch found nothing.
constexpr GateAddresses kUnsupportedAddresses{kUnsupported, kUnsupported, kUnsupported};
constexpr GateAddresses kCachedAddresses{"https://assets.example/bench/asset_bundle",
                                         "https://assets.example/bench/ex_resource",
                                         "https://assets.example/bench/lua"};
// What the answering host hands out for every version.
constexpr GateAddresses kLandedAddresses{"https://assets.example/landed/asset_bundle",
                                         "https://assets.example/landed/ex_resource",
                                         "https://assets.example/landed/lua"};

// The system's lookup as a dead name server leaves it: "localhost" resolves,
// any other name hangs, sleeping in steps of 100 ms, until
// kHangingLookupLimit and is then unknown.
Result<std::vector<std::string>> hangingLookup(const std::string& host) {
    if (host == "localhost") return std::vector<std::string>{"127.0.0.1"};
    const auto give_up = Clock::now() + kHangingLookupLimit;
    while (Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fail(Error::UnknownHostName);
}

int serveDispatch(std::string_view flag, const char* workdir, const char* port_file) {
    // Links the program's allocator settings into this benchmark, so that
    // the service is measured with the settings it runs with. They hold from
    // the first allocation of each of its processes on (the one that floods
    // too), not from this call.
    settleAllocator();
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
    if (flag == kServeHangingLookupFlag) options.fetch.lookup = hangingLookup;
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

// One entry of the hotfix cache in the service's own indented form, as a
// rewrite would write it.
std::string cacheEntry(std::string_view version, const GateAddresses& urls) {
    std::string entry = "    \"" + std::string(version) + "\": {\n";
    entry += "        \"asset_bundle_url\": \"" + std::string(urls.asset_bundle) + "\",\n";
    entry += "        \"ex_resource_url\": \"" + std::string(urls.ex_resource) + "\",\n";
    entry += "        \"ifix_url\": \"\",\n        \"ifix_version\": \"0\",\n";
    entry += "        \"lua_url\": \"" + std::string(urls.lua) + "\",\n";
    entry += "        \"lua_version\": \"\"\n    }";
    return entry;
}

// The cache file: kCachedVersion first, then entries of other versions as
// long as the text stays within `size` bytes.
std::string hotfixText(std::size_t size) {
    std::string text = "{\n" + cacheEntry(kCachedVersion, kCachedAddresses);
    constexpr std::string_view kBetween = ",\n";
    constexpr std::string_view kEnd = "\n}";
    for (int i = 0;; ++i) {
        const std::string version = "OSBETAWin9.0." + std::to_string(i);
        const std::string url = "https://assets.example/bench/kept/windows-client/" + version + "/";
        const std::string asset_bundle = url + "asset_bundle";
        const std::string ex_resource = url + "ex_resource";
        const std::string lua = url + "lua";
        const std::string entry = cacheEntry(version, {asset_bundle, ex_resource, lua});
        if (text.size() + kBetween.size() + entry.size() + kEnd.size() > size) break;
        text += kBetween;
        text += entry;
    }
    text += kEnd;
    return text;
}

// A temporary working folder for the service: its hotfix cache, and the
// official host of "OSPROD" versions.
class FloodFolder {
public:
    FloodFolder(std::string_view hotfix_text, std::string_view official_host) {
        std::string name =
            (std::filesystem::temp_directory_path() / "dispatch_bench.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) return;
        path_ = name;
        std::ofstream(hotfixFile()) << hotfix_text;
        std::ofstream(path_ / "dispatch_hosts.json")
            << "{\"OSPROD\": \"" << official_host << "\"}\n";
    }
    ~FloodFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    FloodFolder(const FloodFolder&) = delete;
    FloodFolder& operator=(const FloodFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path hotfixFile() const { return path_ / "hotfix.json"; }

    // The flood's versions the cache file holds now.
    int floodEntries() const {
        std::ifstream in(hotfixFile());
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        const std::string key = "\"" + std::string(kFloodVersionPrefix);
        int count = 0;
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + key.size()))
            ++count;
        return count;
    }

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

// The official host's whole answer for any version: `urls` in a base64
// GateServer.
std::string officialAnswer(const GateAddresses& urls) {
    proto::GateServer gate;
    gate.asset_bundle_url = urls.asset_bundle;
    gate.ex_resource_url = urls.ex_resource;
    gate.lua_url = urls.lua;
    proto::Buffer bytes;
    proto::encode(gate, bytes);
    const std::string body =
        base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Whether one whole answer is a 200 whose body is a base64 GateServer with
// these addresses.
bool carries(std::string_view answer, const GateAddresses& urls) {
    if (!answer.starts_with("HTTP/1.1 200")) return false;
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return false;
    auto bytes = base64::decode(answer.substr(head_end + 4));
    if (!bytes) return false;
    auto record = proto::decode<proto::GateServer>(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    return record && record->asset_bundle_url == urls.asset_bundle &&
           record->ex_resource_url == urls.ex_resource && record->lua_url == urls.lua;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One client on one kept-alive connection asks for kCachedVersion every
// kProbePeriod until `stop`; every answer's time is kept with its send.
struct CachedProbe {
    struct Answer {
        Clock::time_point sent;
        double seconds = 0;
    };
    std::vector<Answer> answers;
    bool failed = false;

    // The slowest answer to a request sent at `from` or later, in seconds.
    double slowestFrom(Clock::time_point from) const {
        double slowest = 0;
        for (const Answer& a : answers)
            if (a.sent >= from) slowest = std::max(slowest, a.seconds);
        return slowest;
    }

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
        // Room for 40 s of answers, far beyond a flood and its settling.
        answers.reserve(4096);
        auto next = Clock::now();
        while (!stop.load()) {
            const auto sent = Clock::now();
            if (!exchange(fd, request, buffer) || !carries(buffer, kCachedAddresses)) {
                failed = true;
                break;
            }
            const auto answered = Clock::now();
            answers.push_back({sent, seconds(answered - sent)});
            // A late answer is followed by the next request at once, not by
            // a burst of the ones it held up.
            next = std::max(next + kProbePeriod, answered);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }
};

// Each request's time from its send to the end of its answer, in seconds,
// or an error. All connections are opened first, then one request goes out
// on each, back to back; every answer must carry `expected`.
struct Flood {
    std::vector<double> latencies;
    Clock::time_point first_sent;
    Clock::time_point last_answered;
    const char* error = nullptr;

    void run(std::uint16_t port, const GateAddresses& expected) {
        std::vector<Connection> connections(kFloodRequests);
        const int poller = ::epoll_create1(EPOLL_CLOEXEC);
        if (poller < 0) {
            error = "epoll_create1 failed";
            return;
        }
        for (int i = 0; i < kFloodRequests; ++i) {
            auto& c = connections[static_cast<std::size_t>(i)];
            c.request = gatewayRequest(std::string(kFloodVersionPrefix) + std::to_string(i), false);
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
        if (error == nullptr) collect(poller, connections, expected);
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

    void collect(int poller, std::vector<Connection>& connections, const GateAddresses& expected) {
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
                    if (!carries(std::string_view(c.buffer).substr(0, *total), expected)) {
                        error = "a flood answer does not carry the addresses expected";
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

// What one flood is run against.
struct FloodPlan {
    // The official host of the flood's versions, as dispatch_hosts.json
    // names it.
    std::string official_host;
    // The cache file's text.
    std::string hotfix_text = hotfixText(0);
    std::string_view serve_flag = kServeFlag;
    // What every miss is answered with.
    GateAddresses answer = kUnsupportedAddresses;
    // Connections the official host was sent so far; none for a host that
    // is never reached.
    std::function<std::size_t()> host_connections;
};

// Runs one flood against a service started for it and reports, as counters:
// the requests' slowest and median time to their answers (the iteration's
// time is the flood's, from the first request to the last answer), the
// slowest cached answer from the flood's start to kSettle after its last
// answer and the slowest of those sent after the last answer, the number of
// cached answers, the service's CPU time (and the share of the allocator's
// own thread) and its minor page faults from the flood's start to kRest after
// its last answer (giving the memory back included), its resident memory
// before, at the highest sample (every kSamplePeriod), kSettle and kRest
// after the last answer, its threads and open descriptors before and at the
// highest sample, how often the cache file was seen replaced (a lower bound:
// two rewrites within one sample count once), the flood's versions the file
// holds kSettle after the last answer (all of them once every landing is
// kept, none for misses) and the connections the official host was sent.
void runGatewayFlood(benchmark::State& state, const FloodPlan& plan) {
    (void)dispatch::raiseOpenFileLimit();
    FloodFolder folder(plan.hotfix_text, plan.official_host);
    if (folder.path().empty()) return state.SkipWithError("no working folder");
    bench::ServerProcess server(plan.serve_flag, folder.path());
    const auto fail = [&](const char* why) { state.SkipWithError(why); };
    if (server.port() == 0) return fail("the service did not start");
    const pid_t pid = server.pid();

    for (auto _ : state) {
        {
            // The service has answered once before it is measured.
            const int fd = bench::connectLoopback(server.port());
            std::string buffer;
            const bool ok = fd >= 0 &&
                            exchange(fd, gatewayRequest(kCachedVersion, false), buffer) &&
                            carries(buffer, kCachedAddresses);
            if (fd >= 0) ::close(fd);
            if (!ok) return fail("the cached version is not answered");
        }
        const auto rss_start = bench::residentMegabytes(pid);
        const auto cpu_start = bench::cpuSeconds(pid);
        const auto faults_start = bench::minorFaults(pid);
        const double allocator_start = bench::threadsCpuSeconds(pid, kAllocatorThread);
        const auto threads_start = bench::threadCount(pid);
        const auto fds_start = bench::openDescriptors(pid);
        if (!rss_start || !cpu_start || !faults_start || !threads_start || !fds_start)
            return fail("the service's usage is unknown");

        bench::ReplacementCount rewrites(folder.hotfixFile());
        bench::ProcessSampler sampler(pid, kSamplePeriod, &rewrites);
        std::atomic<bool> settled{false};
        CachedProbe probe;
        std::thread prober([&] { probe.run(server.port(), settled); });

        Flood flood;
        flood.run(server.port(), plan.answer);
        std::this_thread::sleep_until(flood.last_answered + kSettle);
        settled = true;
        const auto rss_settled = bench::residentMegabytes(pid);
        prober.join();
        const int flood_entries = folder.floodEntries();
        std::this_thread::sleep_until(flood.last_answered + kRest);
        const auto rss_after = bench::residentMegabytes(pid);
        const auto cpu_end = bench::cpuSeconds(pid);
        const auto faults_end = bench::minorFaults(pid);
        const double allocator_end = bench::threadsCpuSeconds(pid, kAllocatorThread);
        const bench::ProcessPeaks peaks = sampler.finish();

        if (flood.error != nullptr) return fail(flood.error);
        if (probe.failed) return fail("a cached answer failed");
        if (!rss_settled || !rss_after || !cpu_end || !faults_end)
            return fail("the service's usage is unknown");

        auto& times = flood.latencies;
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        state.SetIterationTime(seconds(flood.last_answered - flood.first_sent));
        state.counters["answer_max_s"] = times.back();
        state.counters["answer_median_s"] = (times[middle - 1] + times[middle]) / 2;
        state.counters["cached_max_ms"] = probe.slowestFrom(Clock::time_point::min()) * 1000;
        state.counters["cached_after_max_ms"] = probe.slowestFrom(flood.last_answered) * 1000;
        state.counters["cached_answers"] = static_cast<double>(probe.answers.size());
        state.counters["server_cpu_s"] = *cpu_end - *cpu_start;
        state.counters["allocator_thread_cpu_s"] = allocator_end - allocator_start;
        state.counters["minor_faults"] = *faults_end - *faults_start;
        state.counters["rss_start_mb"] = *rss_start;
        state.counters["rss_peak_mb"] = std::max(peaks.resident_mb, *rss_settled);
        state.counters["rss_settled_mb"] = *rss_settled;
        state.counters["rss_after_mb"] = *rss_after;
        state.counters["threads_start"] = *threads_start;
        state.counters["threads_peak"] = peaks.threads;
        state.counters["fds_start"] = *fds_start;
        state.counters["fds_peak"] = peaks.descriptors;
        state.counters["rewrites_min"] = rewrites.count();
        state.counters["flood_entries"] = flood_entries;
        if (plan.host_connections)
            state.counters["host_connections"] = static_cast<double>(plan.host_connections());
    }
}

std::string loopbackHost(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// The official host accepts the fetches' connections and never answers; the
// service runs with its default attempt deadline.
void BM_GatewayMissesOnSilentHost(benchmark::State& state) {
    bench::SilentHost host;
    if (host.port() == 0) return state.SkipWithError("the silent host could not listen");
    runGatewayFlood(state, {.official_host = loopbackHost(host.port()),
                            .host_connections = [&] { return host.connections(); }});
}

// The official host answers every fetch at once, so every miss lands: each
// is answered with the host's addresses and kept in the cache file, which
// holds kCachedVersion alone at the start.
void BM_GatewayLandingsOnAnsweringHost(benchmark::State& state) {
    const bench::ScratchCertificates certificates;
    if (certificates.certificate().empty())
        return state.SkipWithError("the certificates could not be made");
    bench::AnsweringHost host(certificates.certificate(), certificates.key(),
                              officialAnswer(kLandedAddresses));
    if (host.port() == 0) return state.SkipWithError("the answering host could not listen");
    runGatewayFlood(state, {.official_host = loopbackHost(host.port()),
                            .answer = kLandedAddresses,
                            .host_connections = [&] { return host.connections(); }});
}

// The silent host again, beside a cache file of about 2 350 entries just
// under the size the service reads.
void BM_GatewayMissesBesideANearlyFullCache(benchmark::State& state) {
    bench::SilentHost host;
    if (host.port() == 0) return state.SkipWithError("the silent host could not listen");
    runGatewayFlood(state, {.official_host = loopbackHost(host.port()),
                            .hotfix_text = hotfixText(kNearlyFullCacheBytes),
                            .host_connections = [&] { return host.connections(); }});
}

// The official host goes by a name whose lookup never answers (the service's
// lookup is hangingLookup), so no attempt gets as far as a connection.
void BM_GatewayMissesOnAHangingLookup(benchmark::State& state) {
    runGatewayFlood(state, {.official_host = std::string(kHangingHostName),
                            .serve_flag = kServeHangingLookupFlag,
                            // No attempt gets a host to connect to.
                            .host_connections = {}});
}

BENCHMARK(BM_KeptAliveConnection)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();
BENCHMARK(BM_KeptAliveWithSlowConnections)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();
BENCHMARK(BM_NewConnectionEachRequest)->Threads(4)->UseRealTime();
// One flood takes about fifteen seconds by design, so each runs once even
// where the command line asks for repetitions.
void floodOnce(benchmark::internal::Benchmark* flood) {
    flood->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_GatewayMissesOnSilentHost)->Apply(floodOnce);
BENCHMARK(BM_GatewayLandingsOnAnsweringHost)->Apply(floodOnce);
BENCHMARK(BM_GatewayMissesBesideANearlyFullCache)->Apply(floodOnce);
BENCHMARK(BM_GatewayMissesOnAHangingLookup)->Apply(floodOnce);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (argv[1] == kServeFlag || argv[1] == kServeHangingLookupFlag))
        return serveDispatch(argv[1], argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
