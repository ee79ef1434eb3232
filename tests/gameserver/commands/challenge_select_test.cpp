/*
 * Drives the /id chat command through a DirectSession and checks both the reply lines and the
 * custom-mode state left in the session globals. Table helpers rewrite the sample's
 * ChallengeMazeConfig.json before the session loads it: pfWithFloor splices text into it, and
 * challengeGroups rebuilds the record array. The tests cover argument errors, the info and off
 * words, how a group's thousand names its mode, MoC selection by challenge id, and PF stage and
 * blessing selection.
 */
#include "gameserver/src/commands/command.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/command_run.hpp"
#include "tests/support/direct_session.hpp"
#include "tests/support/json_file.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Lines = std::vector<std::string>;

// The sample's PF and AS challenges have no floor; give the PF one floor 1 so
// its stage information can be asked for.
void pfWithFloor(SampleSet& folder) {
    // The key is spliced in as text after the PF group entry, so the file must contain exactly
    // that spelling. If find returns npos, std::string::replace throws std::out_of_range and the
    // session set-up fails.
    std::string text =
        test_support::readTextFile(folder.path() / "resources" / "ChallengeMazeConfig.json");
    const std::string pf = R"("GroupID": 2001,)";
    text.replace(text.find(pf), pf.size(), pf + R"( "Floor": 1,)");
    folder.write("resources/ChallengeMazeConfig.json", text);
}

TEST(ChallengeSelectTest, ArgumentErrorsChangeNothingButTheNodeOnceValid) {
    DirectSession s;
    const auto& custom = s.globals->custom_mode_state;
    // Each malformed line yields exactly one error line and must leave challenge_node at 0 and
    // custom mode off. The tab case shows that tabs are not separators: "1001\tfloor" is one word,
    // so the word-count check fires before any keyword check. Node 256 fails as a number
    // altogether, while 3 parses but falls outside the 1-2 range.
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
    // The stored node is zero-based: node 2 as typed is held as 1, and it is kept even though no
    // challenge record matched.
    EXPECT_EQ(custom.challenge_node, 1u);
    EXPECT_FALSE(custom.custom_mode);
}

TEST(ChallengeSelectTest, InfoOffAndMocSelection) {
    DirectSession s;
    const auto& custom = s.globals->custom_mode_state;
    // The info word is matched ignoring letter case and the blanks around it.
    for (auto line : {"/id info", "/id   INFO  "})
        EXPECT_EQ(commandLines(s, line),
                  Lines{"Current Challenge IDs: MoC: 1001, PF: 2001, AS: 3001"});

    // Keywords match in any letter case too. Group 1001, floor 2, node 1 resolves to challenge
    // 1012 in the sample table, and a MoC selection sets no blessing.
    EXPECT_EQ(commandLines(s, "/id 1001 FLOOR 2 Node 1"),
              (Lines{"Challenge mode: MoC", "Selected MoC Challenge ID: 1012"}));
    EXPECT_TRUE(custom.custom_mode);
    EXPECT_EQ(custom.selected_challenge_id, 1012u);
    EXPECT_EQ(custom.selected_buff_id, 0u);

    // Off ignores trailing words and switches custom mode off without clearing the last selected
    // id.
    EXPECT_EQ(commandLines(s, "/id OFF and more"), Lines{"Custom mode OFF."});
    EXPECT_FALSE(custom.custom_mode);
    EXPECT_EQ(custom.selected_challenge_id, 1012u);

    // Node 2 of floor 2 has no events: only "set" selects it.
    EXPECT_EQ(commandLines(s, "/id 1001 floor 2 node 2"),
              (Lines{"Challenge mode: MoC", "Error: Could not find matching EventID."}));
    EXPECT_FALSE(custom.custom_mode);
    // The trailing set forces the selection despite the missing events, and challenge_node 1
    // confirms that node 2 was recorded.
    EXPECT_EQ(commandLines(s, "/id 1001 floor 2 node 2 set"),
              (Lines{"Challenge mode: MoC", "Selected MoC Challenge ID: 1012"}));
    EXPECT_TRUE(custom.custom_mode);
    EXPECT_EQ(custom.challenge_node, 1u);
}

// A challenge table of records made from the sample's first one, one per
// group id given.
std::function<void(SampleSet&)> challengeGroups(std::vector<std::uint32_t> groups) {
    // The group list is captured by value, so the returned set-up can run after the caller's
    // vector is gone. The first record is copied into model before the array is replaced, because
    // records refers into the same table; an empty table makes at(0) throw. Ids run 90001, 90002
    // and so on, in the order the groups are given.
    return [groups](SampleSet& folder) {
        auto table =
            test_support::readJsonFile(folder.path() / "resources/ChallengeMazeConfig.json");
        const auto model = table["challenge_config"].at(0);
        auto& records = table["challenge_config"];
        records = nlohmann::json::array();
        std::uint32_t id = 90000;
        for (auto group : groups) {
            auto record = model;
            record["ID"] = ++id;
            record["GroupID"] = group;
            records.push_back(record);
        }
        folder.write("resources/ChallengeMazeConfig.json", table.dump(2));
    };
}

// The info listing keeps, per mode, the largest group of its thousand,
// wherever it stands in the table; groups of no mode count nowhere.
TEST(ChallengeSelectTest, InfoListsTheLargestGroupOfEachMode) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> groups;
        std::string reply;
    };
    // Worked case: for {1001, 1500, 1200, 2999, 2001, 3000}, MoC keeps 1500 over the later 1200,
    // PF keeps 2999 and AS keeps 3000. With no records each mode prints 0, and 999, 4000 and 65535
    // fall in no mode and change nothing.
    const Case cases[] = {
        {"no records", {}, "Current Challenge IDs: MoC: 0, PF: 0, AS: 0"},
        {"the largest wherever it stands",
         {1001, 1500, 1200, 2999, 2001, 3000},
         "Current Challenge IDs: MoC: 1500, PF: 2999, AS: 3000"},
        {"the first group of each thousand",
         {1000, 2000, 3000},
         "Current Challenge IDs: MoC: 1000, PF: 2000, AS: 3000"},
        {"groups of no mode",
         {999, 4000, 4001, 1999, 3999, 65535},
         "Current Challenge IDs: MoC: 1999, PF: 0, AS: 3999"},
    };
    for (const auto& c : cases) {
        DirectSession s(challengeGroups(c.groups));
        EXPECT_EQ(commandLines(s, "/id info"), Lines{c.reply}) << c.what;
    }
}

// The mode follows the group's thousand: 1 MoC, 2 PF, 3 AS, anything else
// Unknown.
TEST(ChallengeSelectTest, ModeOfAGroup) {
    DirectSession s;
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1000, "MoC"},     {1999, "MoC"},  {2000, "PF"},       {2999, "PF"},
        {3000, "AS"},      {3999, "AS"},   {999, "Unknown"},   {4000, "Unknown"},
        {4001, "Unknown"}, {0, "Unknown"}, {12001, "Unknown"},
    };
    for (auto [group, mode] : cases) {
        // Floor 99 has no record in the sample, so each line stops right after naming the mode.
        // The 12001 case shows that only the thousands 1 to 3 name a mode.
        EXPECT_EQ(commandLines(s, "/id " + std::to_string(group) + " floor 99 node 1"),
                  (Lines{std::string("Challenge mode: ") + mode,
                         "Error: Could not find matching challenge ID."}))
            << group;
    }
}

TEST(ChallengeSelectTest, StagesAndBlessings) {
    // pfWithFloor gives group 2001 a floor 1, so node 1 can report its stage and waves. Looking
    // only prints, and custom mode stays off.
    DirectSession s(pfWithFloor);
    const auto& custom = s.globals->custom_mode_state;
    EXPECT_EQ(commandLines(s, "/id 2001 floor 1 node 1"),
              (Lines{"Challenge mode: PF", "GroupID: 2001, Floor: 1, Node: 1, StageID: 30020111",
                     "wave 1: 3013020, 3013020, 3013020,"}));
    EXPECT_FALSE(custom.custom_mode);
    // For PF a bare set is refused; selection has to go through buff <index> set.
    EXPECT_EQ(commandLines(s, "/id 2001 floor 1 node 1 set"),
              (Lines{"Challenge mode: PF",
                     "Error: Unexpected 'set' command. Did you mean 'buff <index> set' ?"}));
    EXPECT_EQ(
        commandLines(s, "/id 2001 floor 1 node 1 buff info"),
        (Lines{"Challenge mode: PF", "id: 3100101 - Story Surge", "id: 3100102 - Story Echo"}));

    // Buff indexes are one-based over the two blessings listed above, so 0 and 3 are out of range.
    // Every refusal still prints the mode line first and leaves custom mode off.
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
    // Index 2 picks the second blessing, 3100102, and set matches in any letter case. The selected
    // challenge becomes 20011, with that buff.
    EXPECT_EQ(commandLines(s, "/id 2001 floor 1 node 1 buff 2 SET"),
              (Lines{"Challenge mode: PF",
                     "Selected Challenge ID: 20011, Buff ID: 3100102 - Story Echo"}));
    EXPECT_TRUE(custom.custom_mode);
    EXPECT_EQ(custom.selected_challenge_id, 20011u);
    EXPECT_EQ(custom.selected_buff_id, 3100102u);
}

} // namespace
