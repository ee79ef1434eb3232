// Requests full of random values of the right types, all in one session: every
// answer must come in the listed order and decode, and the server must go on
// serving. The values come from the python reference of the schema
// (tests/protocol/oracle.py fill-random) with a fixed seed, so every run sends
// the same bytes.
//
// A service adds its requests by adding rows to kRequests: the request id, the
// request message's name (empty for a request whose body is never read) and
// the answers in the order they come, `sometimes(...)` for one that depends on
// the values (a bag that only a successful item use sends, say).
#include "protocol/avatar_service.pb.hpp"
#include "protocol/item_service.pb.hpp"
#include "protocol/lineup.pb.hpp"
#include "protocol/lineup_service.pb.hpp"
#include "protocol/login_service.pb.hpp"
#include "protocol/player_sync.pb.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

constexpr std::string_view kSeed = "brisvane-random-requests-1";
constexpr int kInstancesPerRequest = 20;

struct Answer {
    CmdID id{};
    Status (*check)(std::span<const std::uint8_t> body) = nullptr;
    bool optional = false;
};

template <typename T> Status decodes(std::span<const std::uint8_t> body) {
    auto message = proto::decode<T>(body);
    if (!message) return fail(message.error());
    return {};
}

Status isEmpty(std::span<const std::uint8_t> body) {
    if (!body.empty()) return fail(Error::InvalidInput);
    return {};
}

template <typename T> Answer answer() {
    return {proto::MessageCmd<T>::id, &decodes<T>};
}
template <typename T> Answer answerAs(CmdID id) {
    return {id, &decodes<T>};
}
Answer empty(CmdID id) {
    return {id, &isEmpty};
}
Answer sometimes(Answer a) {
    a.optional = true;
    return a;
}

struct RandomRequest {
    CmdID id{};
    std::string_view type; // empty: sent without a body
    std::vector<Answer> answers;
};

const std::vector<RandomRequest>& requests() {
    using namespace proto;
    static const std::vector<RandomRequest> kRequests = {
        // Login and session start.
        {CmdID::CmdPlayerGetTokenCsReq,
         "",
         {answerAs<PlayerGetTokenScRsp>(CmdID::CmdPlayerGetTokenScRsp)}},
        {CmdID::CmdPlayerLoginCsReq, "PlayerLoginCsReq", {answer<PlayerLoginScRsp>()}},
        {CmdID::CmdPlayerLoginFinishCsReq,
         "",
         {answer<ContentPackageSyncDataScNotify>(), empty(CmdID::CmdPlayerLoginFinishScRsp)}},
        {CmdID::CmdContentPackageGetDataCsReq, "", {answer<ContentPackageGetDataScRsp>()}},
        {CmdID::CmdSetClientPausedCsReq, "SetClientPausedCsReq", {answer<SetClientPausedScRsp>()}},
        {CmdID::CmdGetArchiveDataCsReq, "", {answer<GetArchiveDataScRsp>()}},
        {CmdID::CmdGetUpdatedArchiveDataCsReq, "", {answer<GetUpdatedArchiveDataScRsp>()}},
        // Heartbeat.
        {CmdID::CmdPlayerHeartBeatCsReq, "PlayerHeartBeatCsReq", {answer<PlayerHeartBeatScRsp>()}},
        // Avatars and paths.
        {CmdID::CmdGetAvatarDataCsReq, "GetAvatarDataCsReq", {answer<GetAvatarDataScRsp>()}},
        {CmdID::CmdSetAvatarPathCsReq,
         "SetAvatarPathCsReq",
         {answer<AvatarPathChangedNotify>(), answer<PlayerSyncScNotify>(),
          answer<SyncLineupNotify>(), answer<SetAvatarPathScRsp>()}},
        {CmdID::CmdGetBasicInfoCsReq, "", {answer<GetBasicInfoScRsp>()}},
        {CmdID::CmdTakeOffAvatarSkinCsReq,
         "TakeOffAvatarSkinCsReq",
         {answer<PlayerSyncScNotify>(), empty(CmdID::CmdTakeOffAvatarSkinScRsp)}},
        {CmdID::CmdDressAvatarSkinCsReq,
         "DressAvatarSkinCsReq",
         {answer<PlayerSyncScNotify>(), empty(CmdID::CmdDressAvatarSkinScRsp)}},
        {CmdID::CmdGetBigDataAllRecommendCsReq,
         "GetBigDataAllRecommendCsReq",
         {answer<GetBigDataAllRecommendScRsp>()}},
        {CmdID::CmdGetBigDataRecommendCsReq,
         "GetBigDataRecommendCsReq",
         {answer<GetBigDataRecommendScRsp>()}},
        {CmdID::CmdGetPreAvatarGrowthInfoCsReq, "", {empty(CmdID::CmdGetPreAvatarGrowthInfoScRsp)}},
        {CmdID::CmdSetPlayerOutfitCsReq,
         "SetPlayerOutfitCsReq",
         {answer<PlayerSyncScNotify>(), empty(CmdID::CmdSetPlayerOutfitScRsp)}},
        {CmdID::CmdSetAvatarEnhancedIdCsReq,
         "SetAvatarEnhancedIdCsReq",
         {answer<PlayerSyncScNotify>(), answer<SetAvatarEnhancedIdScRsp>()}},
        // Lineups.
        {CmdID::CmdGetCurLineupDataCsReq, "", {answer<GetCurLineupDataScRsp>()}},
        {CmdID::CmdReplaceLineupCsReq,
         "ReplaceLineupCsReq",
         {answer<SyncLineupNotify>(), empty(CmdID::CmdReplaceLineupScRsp)}},
        {CmdID::CmdChangeLineupLeaderCsReq,
         "ChangeLineupLeaderCsReq",
         {answer<ChangeLineupLeaderScRsp>()}},
        // Bag and items.
        {CmdID::CmdGetBagCsReq, "", {answer<GetBagScRsp>()}},
        {CmdID::CmdUseItemCsReq,
         "UseItemCsReq",
         {sometimes(answer<GetBagScRsp>()), answer<SyncLineupNotify>(), answer<UseItemScRsp>()}},
    };
    return kRequests;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RandomRequestsTest : public ::testing::Test {
protected:
    // The random instances of every request type, written once by the
    // python reference.
    static void SetUpTestSuite() {
        folder_ = new test_support::TempFolder();
        std::string command = std::string(BRISVANE_SCHEMA_PYTHON3) +
                              " " BRISVANE_SOURCE_DIR
                              "/tests/protocol/oracle.py --modules " BRISVANE_SCHEMA_PYTHON_DIR
                              " fill-random " +
                              std::string(kSeed) + " " + std::to_string(kInstancesPerRequest) +
                              " " + folder_->path().string();
        for (const auto& r : requests())
            if (!r.type.empty()) command += " " + std::string(r.type);
        generated_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    static Bytes instance(const RandomRequest& r, int n) {
        if (r.type.empty()) return {};
        return readFile(folder_->path() / (std::string(r.type) + "." + std::to_string(n) + ".bin"));
    }

    static inline test_support::TempFolder* folder_ = nullptr;
    static inline bool generated_ = false;
};

// The answers of one request, in order, then nothing before the fence: a
// heartbeat's answer must be the next frame.
void expectAnswers(GameClient& client, const RandomRequest& r, int n) {
    SCOPED_TRACE(std::string(protocol::cmdText(r.id)) + " #" + std::to_string(n));
    auto frame = client.receiveFrame();
    for (const auto& expected : r.answers) {
        ASSERT_TRUE(frame) << "no frame came; expected " << protocol::cmdText(expected.id);
        if (frame->cmd_id != expected.id) {
            ASSERT_TRUE(expected.optional) << "got " << protocol::cmdText(frame->cmd_id)
                                           << ", expected " << protocol::cmdText(expected.id);
            continue;
        }
        auto checked = expected.check(frame->body);
        EXPECT_TRUE(checked) << protocol::cmdText(expected.id) << ": "
                             << (checked ? "" : name(checked.error()));
        frame = client.receiveFrame();
    }
    ASSERT_TRUE(frame) << "no answer to the fence";
    EXPECT_EQ(frame->cmd_id, CmdID::CmdPlayerHeartBeatScRsp)
        << "unexpected " << protocol::cmdText(frame->cmd_id);
}

TEST_F(RandomRequestsTest, EveryAnswerDecodesAndTheServerLives) {
    ASSERT_TRUE(generated_) << "the python reference could not write the random requests";
    GameServerFixture server;
    GameClient client(server.port());
    ASSERT_TRUE(client.connected());
    for (int n = 0; n < kInstancesPerRequest; ++n) {
        for (const auto& r : requests()) {
            ASSERT_TRUE(client.sendRaw(r.id, instance(r, n)));
            // The fence goes out at once; it is read after the answers.
            proto::PlayerHeartBeatCsReq fence;
            fence.client_time_ms = 1;
            ASSERT_TRUE(client.send(fence));
            expectAnswers(client, r, n);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // The process lives and serves the next client.
    client.raw().close();
    GameClient next(server.port());
    next.sendRaw(CmdID::CmdGetBasicInfoCsReq);
    next.receive<proto::GetBasicInfoScRsp>();
}

} // namespace
