// Every file the servers read, replaced by a hostile one: a member nested far
// too deep, or a FIFO that no one writes. Each is refused by name through its
// own failure path, without waiting on the FIFO, and the server goes on
// answering.

#include "protocol/login_service.pb.hpp"
#include "tests/support/chat.hpp"
#include "tests/support/dispatch_service.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/port_holder.hpp"
#include "tests/support/raw_client.hpp"
#include "tests/support/session_steps.hpp"
#include "tests/support/stand_in_fifo.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <optional>
#include <string>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using namespace std::chrono_literals;
using protocol::CmdID;
using test_support::RunningDispatch;
using test_support::StandInFifo;

namespace {

// Who reads the file, and so how its failure shows.
enum class Reader {
    start,    // the game server's start: the data is not built
    itemList, // the first item lookup: the item is unknown
    save,     // the login: it fails and ends that session
    gateway,  // the gateway request: answered without the cache
    hosts,    // the dispatch's start: the placeholder hosts are used
};

enum class Hostile { deep, fifo };

struct Case {
    const char* file;
    Reader reader;
    Hostile hostile;
    // The line that names the failure; {} is the working folder.
    const char* line;
};

// A member 100 000 levels deep followed by another member.
std::string deepDocument() {
    constexpr std::size_t kLevels = 100000;
    std::string text = "{\"deep\": ";
    for (std::size_t i = 0; i < kLevels; ++i)
        text += "{\"a\": ";
    text += "1";
    text.append(kLevels, '}');
    return text + ", \"next\": 1}";
}

const Case kCases[] = {
    {"config.json", Reader::start, Hostile::deep, "error: config.json: TooDeep\n"},
    {"config.json", Reader::start, Hostile::fifo, "error: config.json: NotAFile\n"},
    {"misc.json", Reader::start, Hostile::deep, "error: misc.json: TooDeep\n"},
    {"misc.json", Reader::start, Hostile::fifo, "error: misc.json: NotAFile\n"},
    {"resources/StageConfig.json", Reader::start, Hostile::deep,
     "error: resources/StageConfig.json: TooDeep\n"},
    {"resources/StageConfig.json", Reader::start, Hostile::fifo,
     "error: resources/StageConfig.json: NotAFile\n"},
    {"velbrook-data.json", Reader::start, Hostile::deep, "error: velbrook-data.json: TooDeep\n"},
    {"velbrook-data.json", Reader::start, Hostile::fifo, "error: velbrook-data.json: NotAFile\n"},
    {"resources/items.json", Reader::itemList, Hostile::deep,
     "warning(item_db): resources/items.json not loaded: error.TooDeep\n"},
    {"resources/items.json", Reader::itemList, Hostile::fifo,
     "warning(item_db): resources/items.json not loaded: error.NotAFile\n"},
    {"saves/1.json", Reader::save, Hostile::deep, "error: saves/1.json: TooDeep\n"},
    {"saves/1.json", Reader::save, Hostile::fifo, "error: saves/1.json: NotAFile\n"},
    {"hotfix.json", Reader::gateway, Hostile::deep,
     "warning: [Dispatch] hotfix.json not used: error.TooDeep\n"},
    {"hotfix.json", Reader::gateway, Hostile::fifo,
     "warning: [Dispatch] hotfix.json not used: error.NotAFile\n"},
    {"dispatch_hosts.json", Reader::hosts, Hostile::deep,
     "warning: [Dispatch] {}/dispatch_hosts.json ignored: TooDeep; using the placeholder "
     "hosts\n"},
    {"dispatch_hosts.json", Reader::hosts, Hostile::fifo,
     "warning: [Dispatch] {}/dispatch_hosts.json cannot be read: NotAFile; using the "
     "placeholder hosts\n"},
};

bool answered200(std::uint16_t port, const std::string& target) {
    return httpGet(port, target).starts_with("HTTP/1.1 200");
}

// The game server still serves a new client: it answers the token request.
void expectServing(std::uint16_t port) {
    GameClient client(port);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdPlayerGetTokenCsReq));
    auto token = client.receiveFrame();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->cmd_id, CmdID::CmdPlayerGetTokenScRsp);
}

// Puts the hostile file in place; a FIFO is made in `fifo`, which must live
// until the reading is over.
void plant(const std::filesystem::path& folder, const Case& c, std::optional<StandInFifo>& fifo) {
    if (c.hostile == Hostile::fifo) {
        fifo.emplace(folder / c.file);
        return;
    }
    std::filesystem::create_directories((folder / c.file).parent_path());
    std::ofstream(folder / c.file, std::ios::binary) << deepDocument();
}

TEST(HostileFilesTest, EveryFileIsRefusedByNameAndServingGoesOn) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(fmt::format("{} {}", c.file, c.hostile == Hostile::deep ? "deep" : "FIFO"));
        LogCapture log;
        std::string line;
        std::optional<StandInFifo> fifo;
        switch (c.reader) {
        case Reader::start: {
            SampleSet folder;
            line = fmt::format(fmt::runtime(c.line), folder.path().string());
            plant(folder.path(), c, fifo);
            auto globals = initGameGlobals(folder.path());
            if (fifo) fifo->done();
            const std::string_view expected = c.hostile == Hostile::deep ? "TooDeep" : "NotAFile";
            EXPECT_EQ(globals ? "(started)" : name(globals.error()), expected);
            break;
        }
        case Reader::itemList: {
            GameServerFixture game;
            line = c.line;
            plant(game.folder.path(), c, fifo);
            GameClient client(game.port());
            login(client);
            auto replies = chatReplies(client, chatBody("/give 101 1"));
            if (fifo) fifo->done();
            EXPECT_EQ(replies.size(), 1u);
            // The same session goes on.
            settle(client);
            break;
        }
        case Reader::save: {
            GameServerFixture game;
            line = c.line;
            plant(game.folder.path(), c, fifo);
            {
                GameClient client(game.port());
                proto::PlayerLoginCsReq request;
                ASSERT_TRUE(client.send(request));
                EXPECT_TRUE(log.waitFor(line));
            }
            if (fifo) fifo->done();
            expectServing(game.port());
            break;
        }
        case Reader::gateway: {
            test_support::TempFolder folder;
            line = c.line;
            // The fetch that follows a cache miss is refused at once.
            std::uint16_t closed_port = test_support::PortHolder().port();
            folder.write("dispatch_hosts.json",
                         fmt::format("{{\"OSPROD\": \"127.0.0.1:{}\"}}", closed_port));
            plant(folder.path(), c, fifo);
            RunningDispatch dispatch(folder.path(), 400ms);
            EXPECT_TRUE(answered200(dispatch.port(), "/query_gateway?version=OSPRODWin1.0"));
            if (fifo) fifo->done();
            EXPECT_TRUE(answered200(dispatch.port(), "/query_dispatch"));
            break;
        }
        case Reader::hosts: {
            test_support::TempFolder folder;
            line = fmt::format(fmt::runtime(c.line), folder.path().string());
            plant(folder.path(), c, fifo);
            RunningDispatch dispatch(folder.path());
            if (fifo) fifo->done();
            EXPECT_TRUE(answered200(dispatch.port(), "/query_dispatch"));
            break;
        }
        }
        if (fifo) {
            EXPECT_FALSE(fifo->released()) << "a reader waited on the FIFO";
        }
        EXPECT_EQ(log.count(line), 1u) << log.text();
    }
}

} // namespace
