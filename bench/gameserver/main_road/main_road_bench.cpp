// Sessions of the main road, login to bag, over loopback, next to a server
// that answers every request with stored frames of the same sizes: the
// difference is what building and encoding the answers (and loading the save)
// costs on top of the transport.
#include "bench/support/game_frame.hpp"
#include "bench/support/loopback.hpp"
#include "common/log.hpp"
#include "gameserver/src/net/game_server.hpp"
#include "gameserver/src/net/network.hpp"
#include "gameserver/src/services/service_routes.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/avatar_service.pb.hpp"
#include "protocol/login_service.pb.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using protocol::CmdID;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Step {
    Bytes request; // one whole frame
    int answers;   // frames that come back
};

template <typename T> Bytes frameOf(CmdID id, const T& message) {
    Bytes body;
    encode(message, body);
    return bench::requestFrame(id, body);
}

// Token, login, login finish, content packages, basic info, roster, bag.
std::vector<Step> mainRoad() {
    proto::PlayerLoginCsReq login;
    login.login_random = 0x1234567890ull;
    login.client_version = "OSPRODWin3.2.0";
    proto::GetAvatarDataCsReq roster;
    roster.is_get_all = true;
    return {
        {bench::requestFrame(CmdID::CmdPlayerGetTokenCsReq), 1},
        {frameOf(CmdID::CmdPlayerLoginCsReq, login), 1},
        {bench::requestFrame(CmdID::CmdPlayerLoginFinishCsReq), 2},
        {bench::requestFrame(CmdID::CmdContentPackageGetDataCsReq), 1},
        {bench::requestFrame(CmdID::CmdGetBasicInfoCsReq), 1},
        {frameOf(CmdID::CmdGetAvatarDataCsReq, roster), 1},
        {bench::requestFrame(CmdID::CmdGetBagCsReq), 1},
    };
}

// One whole frame; none when the connection ends.
std::optional<Bytes> readFrame(int fd) {
    Bytes frame;
    if (!bench::readFrame(fd, frame)) return std::nullopt;
    return frame;
}

// One session of the client: every request, every answer read whole. The
// answers are kept in `record` when it is given.
bool runSession(std::uint16_t port, const std::vector<Step>& steps,
                std::vector<std::vector<Bytes>>* record = nullptr) {
    int fd = bench::connectLoopback(port);
    if (fd < 0) return false;
    bool ok = true;
    for (const auto& step : steps) {
        if (::send(fd, step.request.data(), step.request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(step.request.size())) {
            ok = false;
            break;
        }
        std::vector<Bytes> answers;
        for (int i = 0; ok && i < step.answers; ++i) {
            auto frame = readFrame(fd);
            if (!frame)
                ok = false;
            else if (record)
                answers.push_back(std::move(*frame));
        }
        if (!ok) break;
        if (record) record->push_back(std::move(answers));
    }
    ::close(fd);
    return ok;
}

// A temporary copy of the sample data set.
class SampleFolder {
public:
    SampleFolder() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "brisvane-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        const fs::path root = BRISVANE_SOURCE_DIR;
        fs::copy_file(root / "config.json", path_ / "config.json");
        fs::copy_file(root / "misc.json", path_ / "misc.json");
        fs::copy(root / "resources", path_ / "resources", fs::copy_options::recursive);
    }
    ~SampleFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The real server over the sample data; one session records its answers for
// the stored-answer server.
struct RealServer {
    SampleFolder folder;
    std::unique_ptr<GameGlobals> globals;
    std::unique_ptr<GameServer> server;
    std::vector<std::vector<Bytes>> answers;

    bool start() {
        auto g = initGameGlobals(folder.path());
        if (!g) return false;
        globals = std::move(*g);
        auto s = GameServer::listen(Options{"127.0.0.1", 0, folder.path()}, *globals,
                                    handlers::HandlerTable(services::serviceRoutes()));
        if (!s) return false;
        server = std::move(*s);
        server->start();
        // The first login creates the save; every later one reads it, as the
        // measured sessions do.
        return runSession(server->port(), mainRoad()) &&
               runSession(server->port(), mainRoad(), &answers);
    }
    ~RealServer() {
        if (server) server->stop();
    }
};

void runSessions(benchmark::State& state, std::uint16_t port) {
    const auto steps = mainRoad();
    for (auto _ : state) {
        if (!runSession(port, steps)) {
            state.SkipWithError("session failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MainRoad(benchmark::State& state) {
    log::setSink([](std::string_view) {});
    {
        RealServer real;
        if (real.start())
            runSessions(state, real.server->port());
        else
            state.SkipWithError("server failed");
    }
    log::setSink({});
}
BENCHMARK(BM_MainRoad)->UseRealTime()->Iterations(300);

// Reads each request whole and writes the real server's answers to it, one
// write per frame as the real server does; same listening socket and
// connection settings.
void BM_StoredAnswers(benchmark::State& state) {
    std::vector<std::vector<Bytes>> answers;
    bool started = false;
    log::setSink([](std::string_view) {});
    {
        RealServer real;
        started = real.start();
        answers = real.answers;
    }
    log::setSink({});
    if (!started) {
        state.SkipWithError("server failed");
        return;
    }
    auto listener = network::Listener::open("127.0.0.1", 0);
    if (!listener) {
        state.SkipWithError("listen failed");
        return;
    }
    std::thread stored([&] {
        for (;;) {
            auto accepted = listener->accept();
            if (!accepted) return;
            const int fd = accepted->socket.fd();
            for (const auto& step_answers : answers) {
                if (!readFrame(fd)) break;
                for (const auto& frame : step_answers)
                    if (!network::writeAll(fd, frame)) break;
            }
        }
    });
    runSessions(state, listener->address().port);
    listener->shutdown();
    stored.join();
}
BENCHMARK(BM_StoredAnswers)->UseRealTime()->Iterations(300);

} // namespace

BENCHMARK_MAIN();
