#pragma once

#include "gameserver/src/commands/command.hpp"
#include "tests/support/chat.hpp"
#include "tests/support/direct_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brisvane::gameserver::testing {

// Runs one command line straight on the session, as the chat entry does after
// the interpreter (no closing answer), expecting it to succeed.
inline CommandReply runCommand(DirectSession& s, std::string_view line) {
    EXPECT_TRUE(commands::handleCommand(*s.session, line)) << line;
    CommandReply reply;
    for (auto& f : s.frames())
        addReplyFrame(reply, std::move(f));
    return reply;
}

// The chat lines of a command that sends nothing else: any other frame fails
// the test.
inline std::vector<std::string> commandLines(DirectSession& s, std::string_view line) {
    auto reply = runCommand(s, line);
    for (const auto& f : reply.others)
        ADD_FAILURE() << line << ": unexpected " << protocol::cmdText(f.cmd_id);
    return reply.texts;
}

// The command ids of some frames, in order.
inline std::vector<protocol::CmdID> cmdIds(const std::vector<Frame>& frames) {
    std::vector<protocol::CmdID> ids;
    for (const auto& f : frames)
        ids.push_back(f.cmd_id);
    return ids;
}

} // namespace brisvane::gameserver::testing
