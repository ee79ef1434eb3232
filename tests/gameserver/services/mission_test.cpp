/*
 * Tests of the mission, tutorial and quest handlers. The fixture writes its own resource tables
 * and restarts the server, and each test compares an answer with those tables. Guides, tutorials
 * and main missions come back finished, in table order and with repeats kept. Quests come back
 * finished or closed depending on their id. Unlock requests write a trace line and talk requests
 * are echoed. A separate test with no fixture checks an empty quest table.
 */
#include "protocol/mission_service.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Ids = std::vector<std::uint32_t>;

// A server over small tables with repeats and the quest ids around the
// finished range.
class MissionTest : public ::testing::Test {
protected:
    // Writes all four tables before the restart. The ids are repeated and out of ascending order
    // so that the answers can show whether the server keeps table order and duplicates, or sorts
    // and de-duplicates them.
    void SetUp() override {
        server.folder.write("resources/TutorialGuideGroup.json",
                            R"({"tutorial_guide_config": [{"GroupID": 9}, {"GroupID": 9},
                                {"GroupID": 2}]})");
        server.folder.write("resources/TutorialData.json",
                            R"({"tutorial_config": [{"TutorialID": 3}, {"TutorialID": 1}]})");
        server.folder.write("resources/MainMission.json",
                            R"({"main_mission_config": [{"MainMissionID": 30},
                                {"MainMissionID": 10}, {"MainMissionID": 30}]})");
        server.folder.write("resources/QuestData.json",
                            R"({"quest_config": [{"QuestID": 2200502}, {"QuestID": 2200503},
                                {"QuestID": 2200506}, {"QuestID": 2200507}, {"QuestID": 7}]})");
        // Restarts so that the tables written above are the ones the server answers from.
        server.restart();
    }

    DirectServer server;
};

// Guide 9 comes back twice and tutorials come back as 3 then 1, which matches the table rather
// than a sorted or de-duplicated list.
TEST_F(MissionTest, TutorialsAndGuidesAreAllFinishedInTableOrder) {
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetTutorialGuideCsReq));
    std::vector<std::tuple<std::uint32_t, proto::TutorialStatus>> guides;
    for (const auto& g : client.receive<proto::GetTutorialGuideScRsp>().tutorial_guide_list)
        guides.emplace_back(g.id, g.status);
    constexpr auto finish = proto::TutorialStatus::TUTORIAL_FINISH;
    EXPECT_EQ(guides, (std::vector<std::tuple<std::uint32_t, proto::TutorialStatus>>{
                          {9, finish}, {9, finish}, {2, finish}}));

    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetTutorialCsReq));
    std::vector<std::tuple<std::uint32_t, proto::TutorialStatus>> tutorials;
    for (const auto& t : client.receive<proto::GetTutorialScRsp>().tutorial_list)
        tutorials.emplace_back(t.id, t.status);
    EXPECT_EQ(tutorials, (std::vector<std::tuple<std::uint32_t, proto::TutorialStatus>>{
                             {3, finish}, {1, finish}}));
}

// Every main mission of the table is finished, in both lists; the requested
// sub missions come back finished with progress 1, in request order with
// repeats, and the requested main missions change nothing.
TEST_F(MissionTest, MissionStatusFinishesTheTableAndTheRequestedSubMissions) {
    DirectClient client(server);
    struct Case {
        const char* what;
        Ids sub, main;
        Ids expected_sub;
    };
    // The second case sends main mission ids 5 and 6, which are not in the table; they add nothing
    // to either main list and produce no sub-mission entries.
    const Case cases[] = {
        {"sub missions with a repeat", {1, 2, 1}, {}, {1, 2, 1}},
        {"main missions only", {}, {5, 6}, {}},
    };
    for (const auto& c : cases) {
        proto::GetMissionStatusCsReq request;
        request.sub_mission_id_list = c.sub;
        request.main_mission_id_list = c.main;
        ASSERT_TRUE(client.send(request)) << c.what;
        auto answer = client.receive<proto::GetMissionStatusScRsp>();
        // Both finished lists equal the main-mission table, 30, 10, 30, duplicate included,
        // whatever the request contains.
        EXPECT_EQ(answer.finished_main_mission_id_list, (Ids{30, 10, 30})) << c.what;
        EXPECT_EQ(answer.curversion_finished_main_mission_id_list, (Ids{30, 10, 30})) << c.what;
        EXPECT_TRUE(answer.unfinished_main_mission_id_list.empty()) << c.what;
        EXPECT_TRUE(answer.disabled_main_mission_id_list.empty()) << c.what;
        EXPECT_TRUE(answer.main_mission_mcv_list.empty()) << c.what;
        EXPECT_EQ(answer.retcode, 0u) << c.what;
        Ids sub;
        for (const auto& m : answer.sub_mission_status_list) {
            sub.push_back(m.id);
            EXPECT_EQ(m.status, proto::MissionStatus::MISSION_FINISH) << c.what;
            EXPECT_EQ(m.progress, 1u) << c.what;
        }
        // The ids are compared as a sequence, so {1, 2, 1} coming back unchanged shows that both
        // the request order and the repeat are kept.
        EXPECT_EQ(sub, c.expected_sub) << c.what;
    }
    // A sub-mission list sent one value per tag reads the same.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetMissionStatusCsReq, Bytes{0x38, 0x04, 0x38, 0x04}));
    EXPECT_EQ(client.receive<proto::GetMissionStatusScRsp>().sub_mission_status_list.size(), 2u);
}

TEST_F(MissionTest, QuestsInTheFinishedRangeAreFinishedOthersClosed) {
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetQuestDataCsReq));
    constexpr auto finish = proto::QuestStatus::QUEST_FINISH;
    constexpr auto close = proto::QuestStatus::QUEST_CLOSE;
    std::vector<std::tuple<std::uint32_t, proto::QuestStatus>> quests;
    // Every quest has the same progress of 200, no finish time and an empty OPILKMPMEAE list,
    // whether it is finished or closed.
    for (const auto& q : client.receive<proto::GetQuestDataScRsp>().quest_list) {
        quests.emplace_back(q.id, q.status);
        EXPECT_EQ(q.progress, 200u);
        EXPECT_EQ(q.finish_time, 0);
        EXPECT_TRUE(q.OPILKMPMEAE.empty());
    }
    // Only 2200503 and 2200506 are finished. 2200502 and 2200507 sit just outside them and 7 is
    // far below, and all three are closed, which bounds the finished range on both sides.
    EXPECT_EQ(
        quests,
        (std::vector<std::tuple<std::uint32_t, proto::QuestStatus>>{
            {2200502, close}, {2200503, finish}, {2200506, finish}, {2200507, close}, {7, close}}));
}

// Unlocks write their trace line first and answer with an empty body,
// whatever they ask for.
TEST_F(MissionTest, UnlocksTraceAndAnswerEmpty) {
    DirectClient client(server);
    LogCapture log;
    // A request with no body is still traced, with id 0, and still gets an empty answer.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdUnlockTutorialGuideCsReq));
    client.expectEmpty(CmdID::CmdUnlockTutorialGuideScRsp);
    proto::UnlockTutorialGuideCsReq guide;
    guide.group_id = 1101;
    ASSERT_TRUE(client.send(guide));
    client.expectEmpty(CmdID::CmdUnlockTutorialGuideScRsp);
    proto::UnlockTutorialCsReq tutorial;
    tutorial.tutorial_id = 2001;
    ASSERT_TRUE(client.send(tutorial));
    client.expectEmpty(CmdID::CmdUnlockTutorialScRsp);
    EXPECT_EQ(log.traces(), (std::vector<std::string>{"UNLOCK TUTORIAL GUIDE ID: 0\n",
                                                      "UNLOCK TUTORIAL GUIDE ID: 1101\n",
                                                      "UNLOCK TUTORIAL ID: 2001\n"}));
}

// The finished talk comes back whole: the talk text, every custom value with
// its three fields in request order, the sub-mission id.
TEST_F(MissionTest, FinishedTalkIsEchoed) {
    DirectClient client(server);
    // sub_mission_id 13 = 9; custom_value_list 7 = {index 2, custom_value 5,
    // NJCEOHLHJDP "x"}, {index 1}; talk_str 5 empty.
    const Bytes request = {0x68, 0x09, 0x3A, 0x07, 0x08, 0x02, 0x20, 0x05, 0x7A,
                           0x01, 'x',  0x3A, 0x02, 0x08, 0x01, 0x2A, 0x00};
    // talk_str 3 (empty, left out), custom_value_list 4 with each element in
    // the order custom_value, NJCEOHLHJDP, index; sub_mission_id 14.
    const Bytes expected = {0x22, 0x07, 0x20, 0x05, 0x7A, 0x01, 'x', 0x08,
                            0x02, 0x22, 0x02, 0x08, 0x01, 0x70, 0x09};
    // The request is sent raw to control the exact custom-value bytes. The bytes of the answer are
    // compared so that the changed field numbers and the changed field order inside each element
    // are both checked.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdFinishTalkMissionCsReq, request));
    auto frame = client.receiveFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cmd_id, CmdID::CmdFinishTalkMissionScRsp);
    EXPECT_EQ(frame->body, expected);

    // A talk string set through the typed message is echoed unchanged as well.
    proto::FinishTalkMissionCsReq talk;
    talk.talk_str = "done";
    ASSERT_TRUE(client.send(talk));
    EXPECT_EQ(client.receive<proto::FinishTalkMissionScRsp>().talk_str, "done");
}

TEST(MissionTableTest, EmptyQuestTableGivesAnEmptyAnswer) {
    DirectServer server;
    // An empty quest_config makes the quest list empty, and an empty list encodes to no bytes, so
    // the answer body is empty.
    server.folder.write("resources/QuestData.json", R"({"quest_config": []})");
    server.restart();
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetQuestDataCsReq));
    client.expectEmpty(CmdID::CmdGetQuestDataScRsp);
}

} // namespace
