/*
 * Tests of the pet handlers: the pet data answer, summon and recall requests with owned and
 * unowned ids, requests with no body, and a summon whose body is malformed. Trace lines are
 * checked through a LogCapture opened per request. The pet data body read before the requests is
 * compared byte for byte with the one read after, to show the requests changed nothing.
 */
#include "protocol/pet_service.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// A summon traces, notifies the change and then answers, all with the
// requested id, owned or not; a recall traces and answers. The pet data stays
// the same: three owned pets, 1003 current.
TEST(PetTest, SummonAndRecallAreEchoedAndChangeNothing) {
    DirectServer server;
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPetDataCsReq));
    // The raw body is kept so that the final answer can be compared byte for byte, which also
    // covers fields this test does not check one by one.
    const Bytes before = client.receiveBody(CmdID::CmdGetPetDataScRsp);
    auto data = proto::decode<proto::GetPetDataScRsp>(before);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->unlocked_pet_id, (std::vector<std::uint32_t>{251001, 251002, 251003}));
    EXPECT_EQ(data->cur_pet_id, 1003u);
    EXPECT_EQ(data->retcode, 0u);

    // 251002 is one of the unlocked pets and 42 is not; both get the same notification, answer and
    // trace, so the summon is answered the same whether or not the pet is owned.
    for (std::uint32_t pet : {251002u, 42u}) {
        // A new capture for each pet, expected to hold exactly the single trace line of that
        // summon.
        LogCapture log;
        proto::SummonPetCsReq summon;
        summon.summoned_pet_id = pet;
        ASSERT_TRUE(client.send(summon));
        EXPECT_EQ(client.receive<proto::CurPetChangedScNotify>().cur_pet_id, pet);
        auto answer = client.receive<proto::SummonPetScRsp>();
        EXPECT_EQ(answer.select_pet_id, pet);
        EXPECT_EQ(answer.cur_pet_id, pet);
        EXPECT_EQ(log.traces(),
                  std::vector<std::string>{"REQUEST SUMMON PET: " + std::to_string(pet) + "\n"});
    }
    {
        LogCapture log;
        proto::RecallPetCsReq recall;
        recall.summoned_pet_id = 251001;
        ASSERT_TRUE(client.send(recall));
        auto answer = client.receive<proto::RecallPetScRsp>();
        EXPECT_EQ(answer.cur_pet_id, 251001u);
        EXPECT_EQ(answer.select_pet_id, 251001u);
        EXPECT_EQ(log.traces(), std::vector<std::string>{"REQUEST RECALL PET: 251001\n"});
    }
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetPetDataCsReq));
    EXPECT_EQ(client.receiveBody(CmdID::CmdGetPetDataScRsp), before);
}

TEST(PetTest, RequestsWithoutAnIdTraceZeroAndAnswerEmpty) {
    DirectServer server;
    DirectClient client(server);
    LogCapture log;
    ASSERT_TRUE(client.sendRaw(CmdID::CmdSummonPetCsReq));
    // Even with no id, the change notification still comes before the summon answer, and both
    // bodies are empty.
    client.expectEmpty(CmdID::CmdCurPetChangedScNotify);
    client.expectEmpty(CmdID::CmdSummonPetScRsp);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdRecallPetCsReq));
    client.expectEmpty(CmdID::CmdRecallPetScRsp);
    EXPECT_EQ(log.traces(),
              (std::vector<std::string>{"REQUEST SUMMON PET: 0\n", "REQUEST RECALL PET: 0\n"}));
}

// A summon that does not decode ends the session before its trace line and
// before the notification.
TEST(PetTest, MalformedSummonSendsAndTracesNothing) {
    DirectServer server;
    LogCapture log;
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdSummonPetCsReq, Bytes{0x78}));
    // Neither the notification nor the answer arrives, and the session must be ended.
    EXPECT_FALSE(client.receiveFrame());
    EXPECT_TRUE(client.ended());
    // The capture was opened before the client, so any summon trace from this session would be
    // seen here.
    for (const auto& line : log.traces())
        EXPECT_EQ(line.find("REQUEST SUMMON PET"), std::string::npos) << line;
}

} // namespace
