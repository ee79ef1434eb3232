// Round trips of empty-answer requests over loopback, next to a minimal echo
// server that uses the same listening socket and connection settings: the
// difference is what reading, checking and dispatching a frame costs. Next to
// them, the process's CPU time for an empty answer and for a ten-draw.
#include "bench/support/game_frame.hpp"
#include "bench/support/loopback.hpp"
#include "common/log.hpp"
#include "gameserver/src/net/game_server.hpp"
#include "gameserver/src/net/network.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/gacha_service.pb.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;

namespace {

constexpr std::array<std::uint8_t, 16> request = {0x9D, 0x74, 0xC7, 0x14, 0x00, 0x12, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0xD7, 0xA1, 0x52, 0xC8};

bool roundTrip(int fd) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != 16) return false;
    std::array<std::uint8_t, 16> answer;
    std::size_t got = 0;
    while (got < answer.size()) {
        ssize_t n = ::recv(fd, answer.data() + got, answer.size() - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void runClient(benchmark::State& state, std::uint16_t port) {
    int fd = bench::connectLoopback(port);
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) {
        if (!roundTrip(fd)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

// Runs `client` against a game server on a free port, its log silenced.
// The game data is that of the working folder (the sample set in the
// repository root); an empty answer reads none of it.
template <typename Client> void withServer(benchmark::State& state, Client client) {
    log::setSink([](std::string_view) {});
    GameGlobals globals{"."};
    auto server = GameServer::listen(Options{"127.0.0.1", 0, "."}, globals,
                                     handlers::HandlerTable(services::serviceRoutes()));
    if (!server) {
        state.SkipWithError("listen failed");
    } else {
        (*server)->start();
        client((*server)->port());
        (*server)->stop();
    }
    log::setSink({});
}

void BM_GameServerEmptyAnswer(benchmark::State& state) {
    withServer(state, [&](std::uint16_t port) { runClient(state, port); });
}
BENCHMARK(BM_GameServerEmptyAnswer)->UseRealTime();

// The same server's whole CPU time per request, client included, for an empty
// answer and for a ten-draw: the client's share is the same on both sides,
// so the difference is what the draws and their answer cost the server.
void serverCpu(benchmark::State& state, std::span<const std::uint8_t> request) {
    withServer(state, [&](std::uint16_t port) {
        int fd = bench::connectLoopback(port);
        if (fd < 0) {
            state.SkipWithError("connect failed");
            return;
        }
        std::vector<std::uint8_t> frame;
        for (auto _ : state) {
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(request.size()) ||
                !bench::readFrame(fd, frame)) {
                state.SkipWithError("round trip failed");
                break;
            }
        }
        ::close(fd);
    });
}

void BM_EmptyAnswerCpu(benchmark::State& state) {
    serverCpu(state, request);
}
BENCHMARK(BM_EmptyAnswerCpu)->MeasureProcessCPUTime();

void BM_TenDrawCpu(benchmark::State& state) {
    proto::DoGachaCsReq draw;
    draw.gacha_id = 1001;
    draw.gacha_num = 10;
    std::vector<std::uint8_t> body;
    encode(draw, body);
    serverCpu(state, bench::requestFrame(protocol::CmdID::CmdDoGachaCsReq, body));
}
BENCHMARK(BM_TenDrawCpu)->MeasureProcessCPUTime();

// Answers every byte with itself: the cheapest server of the same shape.
void BM_EchoServer(benchmark::State& state) {
    auto listener = network::Listener::open("127.0.0.1", 0);
    if (!listener) {
        state.SkipWithError("listen failed");
        return;
    }
    std::thread echo([&] {
        auto accepted = listener->accept();
        if (!accepted) return;
        std::array<std::uint8_t, 16 * 1024> buffer;
        for (;;) {
            ssize_t n = ::recv(accepted->socket.fd(), buffer.data(), buffer.size(), 0);
            if (n <= 0) return;
            if (!network::writeAll(accepted->socket.fd(), std::span(buffer.data(), n))) return;
        }
    });
    runClient(state, listener->address().port);
    echo.join();
}
BENCHMARK(BM_EchoServer)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
