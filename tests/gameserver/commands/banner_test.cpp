/*
 * Runs the /test, /node and /set chat commands through a direct client against an in-process
 * server. It checks both the reply lines and the banner and challenge-node state held in the
 * server's globals.
 */
#include "tests/support/chat.hpp"
#include "tests/support/direct_client.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;

namespace {

using Lines = std::vector<std::string>;

TEST(BannerCommandsTest, TestAndNode) {
    DirectServer server;
    DirectClient client(server);
    EXPECT_EQ(command(client, "/test anything"), Lines{"Test Command for Chat\n"});
    // /node toggles the stored challenge node between 0 and 1, and its reply names one more than
    // the new value: from 0 it stores 1 and reports node 2.
    EXPECT_EQ(command(client, "/node"), Lines{"Change Challenge Node 2\n"});
    EXPECT_EQ(server.globals().custom_mode_state.challenge_node, 1u);
    EXPECT_EQ(command(client, "/node"), Lines{"Change Challenge Node 1\n"});
    EXPECT_EQ(server.globals().custom_mode_state.challenge_node, 0u);
}

// Every bad line is answered with one error and changes no banner; a good
// one replaces its banner only.
TEST(BannerCommandsTest, SetBanners) {
    DirectServer server;
    DirectClient client(server);
    // A reference, so the checks below see each command's effect; the copies that follow hold the
    // values every refused line must leave untouched.
    const auto& banner = server.globals().banner_state;
    const auto standard = banner.standard_banner;
    const auto rate_up = banner.rate_up;
    const auto four = banner.rate_up_four_stars;

    const std::string invalid_number =
        "Error: Invalid avatar ID. Please provide a valid unsigned 32-bit integer.";
    const std::string bad_format = "Error: Invalid Avatar ID format.";
    const std::string six = "Error: You must provide exactly 6 avatar IDs.";
    const std::string three = "Error: You must provide exactly 3 avatar IDs.";
    // The subcommand is case-sensitive and counts are strict: a trailing space or a doubled space
    // between ids breaks the count of six. A tab instead of a space makes a field fail as a
    // number, as does a value above 32 bits, while 999 and 10000 parse but fail the format check.
    const std::pair<const char*, std::string> refused[] = {
        {"/set", "Error: Missing sub-command. Usage: /set <sub-command> [arguments]"},
        {"/set Standard 1001",
         "Error: Unknown sub-command. Available: standard, rateup 5, rateup 4"},
        {"/set rateup", "Error: Missing number for rateup. Usage: /set rateup <number>"},
        {"/set rateup 3 1001",
         "Error: Invalid rateup number. Please use 4 (four stars) or 5 (5 stars)."},
        {"/set rateup ", "Error: Invalid rateup number. Please use 4 (four stars) or 5 (5 stars)."},
        {"/set rateup 5", "Error: You must provide a rate-up avatar ID."},
        {"/set rateup 5 1001 1002", "Error: Only one rate-up avatar ID is allowed."},
        {"/set rateup 5 10000", bad_format},
        {"/set rateup 4 1001 1002", three},
        {"/set rateup 4 1001 1002 1003 1004", three},
        {"/set standard 1001 1002 1003 1004 1005 1006 ", six},
        {"/set standard 1001 1002  1003 1004 1005 1006", six},
        {"/set standard 1001 1002 1003 1004 1005", six},
        {"/set standard 1001 999", bad_format},
        {"/set standard 1001 4294967296", invalid_number},
        {"/set standard 1001 abc", invalid_number},
        {"/set standard 1001\t1002 1003 1004 1005 1006", invalid_number},
    };
    for (const auto& [line, reply] : refused) {
        EXPECT_EQ(command(client, line), Lines{reply}) << line;
        EXPECT_EQ(banner.standard_banner, standard) << line;
        EXPECT_EQ(banner.rate_up, rate_up) << line;
        EXPECT_EQ(banner.rate_up_four_stars, four) << line;
    }

    // Once the count is right, ids are read leniently: a doubled space before the subcommand, an
    // underscore between digits and a leading plus are all taken, and 1000 and 9999 pass the
    // format check.
    EXPECT_EQ(command(client, "/set  standard 1000 9999 1_001 +1002 1003 1004"),
              Lines{"Set standard banner ID to: 1000, 9999, 1001, 1002, 1003, 1004"});
    EXPECT_EQ(banner.standard_banner,
              (std::array<std::uint32_t, 6>{1000, 9999, 1001, 1002, 1003, 1004}));
    EXPECT_EQ(banner.rate_up, rate_up);
    EXPECT_EQ(command(client, "/set rateup 5 1309"), Lines{"Set rate up ID to: 1309"});
    EXPECT_EQ(banner.rate_up[0], 1309u);
    EXPECT_EQ(command(client, "/set rateup 4 1101 1102 1103"),
              Lines{"Set 4 star rate up ID to: 1101, 1102, 1103"});
    EXPECT_EQ(banner.rate_up_four_stars, (std::array<std::uint32_t, 3>{1101, 1102, 1103}));
}

} // namespace
