#include "gameserver/src/commands/command.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/command_run.hpp"
#include "tests/support/direct_session.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Lines = std::vector<std::string>;

// The sample's PF and AS challenges have no floor; give the PF one floor 1 so
// its stage information can be asked for.
void pfWithFloor(SampleSet& folder) {
    std::ifstream in(folder.path() / "resources" / "ChallengeMazeConfig.json");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string pf = R"("GroupID": 2001,)";
    text.replace(text.find(pf), pf.size(), pf + R"( "Floor": 1,)");
    folder.write("resources/ChallengeMazeConfig.json", text);
}

TEST(ChallengeSelectTest, ArgumentErrorsChangeNothingButTheNodeOnceValid) {
    DirectSession s;
    const auto& custom = s.globals->custom_mode_state;
    const std::pair<const char*, std::string> cases[] = {
        {"/id", "Error: Missing command arguments."},
        {"/id info more", "Error: Usage: /id <group_id> floor <n> node <1|2>"},
        {"/id 1001 floor 1 node", "Error: Usage: /id <group_id> floor <n> node <1|2>"},
        {"/id x floor 1 node 1", "Error: Invalid group ID."},
        {"/id 1001 flor 1 node 1", "Error: Expected 'floor' keyword."},
        {"/id 1001 floor one node 1", "Error: Invalid floor number."},
        {"/id 1001 floor 1 nod 1", "Error: Expected 'node' keyword."},
        {"/id 1001 floor 1 node 256", "Error: Invalid node number."},
        {"/id 1001 floor 1 node 3", "Error: Node must be 1 or 2."},
        {"/id 1001\tfloor 1 node 1", "Error: Usage: /id <group_id> floor <n> node <1|2>"},
    };
    for (const auto& [line, reply] : cases) {
        EXPECT_EQ(commandLines(s, line), Lines{reply}) << line;
        EXPECT_EQ(custom.challenge_node, 0u) << line;
        EXPECT_FALSE(custom.custom_mode) << line;
    }
    // No record for the group and floor: the node typed is in force all the same.
    EXPECT_EQ(commandLines(s, "/id 1001 floor 9 node 2"),
              (Lines{"Challenge mode: MoC", "Error: Could not find matching challenge ID."}));
    EXPECT_EQ(custom.challenge_node, 1u);
    EXPECT_FALSE(custom.custom_mode);
}

TEST(ChallengeSelectTest, InfoOffAndMocSelection) {
    DirectSession s;
    const auto& custom = s.globals->custom_mode_state;
    for (auto line : {"/id info", "/id   INFO  "})
        EXPECT_EQ(commandLines(s, line),
                  Lines{"Current Challenge IDs: MoC: 1001, PF: 2001, AS: 3001"});

    EXPECT_EQ(commandLines(s, "/id 1001 FLOOR 2 Node 1"),
              (Lines{"Challenge mode: MoC", "Selected MoC Challenge ID: 1012"}));
    EXPECT_TRUE(custom.custom_mode);
    EXPECT_EQ(custom.selected_challenge_id, 1012u);
    EXPECT_EQ(custom.selected_buff_id, 0u);

    EXPECT_EQ(commandLines(s, "/id OFF and more"), Lines{"Custom mode OFF."});
    EXPECT_FALSE(custom.custom_mode);
    EXPECT_EQ(custom.selected_challenge_id, 1012u);

    // Node 2 of floor 2 has no events: only "set" selects it.
    EXPECT_EQ(commandLines(s, "/id 1001 floor 2 node 2"),
              (Lines{"Challenge mode: MoC", "Error: Could not find matching EventID."}));
    EXPECT_FALSE(custom.custom_mode);
    EXPECT_EQ(commandLines(s, "/id 1001 floor 2 node 2 set"),
              (Lines{"Challenge mode: MoC", "Selected MoC Challenge ID: 1012"}));
    EXPECT_TRUE(custom.custom_mode);
    EXPECT_EQ(custom.challenge_node, 1u);
}

TEST(ChallengeSelectTest, StagesAndBlessings) {
    DirectSession s(pfWithFloor);
    const auto& custom = s.globals->custom_mode_state;
    EXPECT_EQ(commandLines(s, "/id 2001 floor 1 node 1"),
              (Lines{"Challenge mode: PF", "GroupID: 2001, Floor: 1, Node: 1, StageID: 30020111",
                     "wave 1: 3013020, 3013020, 3013020,"}));
    EXPECT_FALSE(custom.custom_mode);
    EXPECT_EQ(commandLines(s, "/id 2001 floor 1 node 1 set"),
              (Lines{"Challenge mode: PF",
                     "Error: Unexpected 'set' command. Did you mean 'buff <index> set' ?"}));
    EXPECT_EQ(
        commandLines(s, "/id 2001 floor 1 node 1 buff info"),
        (Lines{"Challenge mode: PF", "id: 3100101 - Story Surge", "id: 3100102 - Story Echo"}));

    const std::pair<const char*, std::string> refused[] = {
        {"/id 2001 floor 1 node 1 buff", "Error: Missing buff sub-command (info/set <index>)."},
        {"/id 2001 floor 1 node 1 buff set", "Error: Missing buff index for 'set' command."},
        {"/id 2001 floor 1 node 1 buff two set", "Error: Invalid buff index."},
        {"/id 2001 floor 1 node 1 buff 2", "Error: Expected 'set' after buff index."},
        {"/id 2001 floor 1 node 1 buff 0 set", "Error: Buff index out of range."},
        {"/id 2001 floor 1 node 1 buff 3 set", "Error: Buff index out of range."},
    };
    for (const auto& [line, reply] : refused) {
        EXPECT_EQ(commandLines(s, line), (Lines{"Challenge mode: PF", reply})) << line;
        EXPECT_FALSE(custom.custom_mode) << line;
    }
    EXPECT_EQ(commandLines(s, "/id 2001 floor 1 node 1 buff 2 SET"),
              (Lines{"Challenge mode: PF",
                     "Selected Challenge ID: 20011, Buff ID: 3100102 - Story Echo"}));
    EXPECT_TRUE(custom.custom_mode);
    EXPECT_EQ(custom.selected_challenge_id, 20011u);
    EXPECT_EQ(custom.selected_buff_id, 3100102u);
}

} // namespace
