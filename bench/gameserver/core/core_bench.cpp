// Round trips of empty-answer requests over loopback, next to a minimal echo
// server that uses the same listening socket and connection settings: the
// difference is what reading, checking and dispatching a frame costs.
#include "bench/support/loopback.hpp"
#include "common/log.hpp"
#include "gameserver/src/globals.hpp"
#include "gameserver/src/main.hpp"
#include "gameserver/src/network.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <thread>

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

void BM_GameServerEmptyAnswer(benchmark::State& state) {
    log::setSink([](std::string_view) {});
    // Empty answers read nothing of the game data.
    GameGlobals globals{"."};
    auto server = GameServer::listen(Options{"127.0.0.1", 0, "."}, globals);
    if (!server) {
        state.SkipWithError("listen failed");
        return;
    }
    (*server)->start();
    runClient(state, (*server)->port());
    (*server)->stop();
    log::setSink({});
}
BENCHMARK(BM_GameServerEmptyAnswer)->UseRealTime();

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
