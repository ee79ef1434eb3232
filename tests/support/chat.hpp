#pragma once

#include "gameserver/src/commands/command.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/game_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brisvane::gameserver::testing {

// A chat body as the client lays it out: four bytes, the line, six bytes.
inline Bytes chatBody(std::string_view line) {
    Bytes body = {0x08, 0x01, 0x12, 0x00};
    body.insert(body.end(), line.begin(), line.end());
    body.insert(body.end(), {0x18, 0x01, 0x20, 0x01, 0x28, 0x01});
    return body;
}

// A frame other than a chat line as a sequence shows it: its command name in
// angle brackets, "<CmdSyncLineupNotify>".
inline std::string notice(protocol::CmdID id) {
    auto name = protocol::cmdName(id);
    return "<" + (name ? std::string(*name) : protocol::cmdText(id)) + ">";
}

// One frame as a sequence shows it: a chat line by its text, anything else by
// `notice`.
inline std::string shown(const Frame& frame) {
    if (frame.cmd_id != protocol::CmdID::CmdRevcMsgScNotify) return notice(frame.cmd_id);
    auto line = proto::decode<proto::RevcMsgScNotify>(frame.body);
    EXPECT_TRUE(line) << "a chat line that does not decode";
    return line ? line->message_text : std::string("<undecodable chat line>");
}

inline std::vector<std::string> shown(const std::vector<Frame>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames)
        out.push_back(shown(f));
    return out;
}

// What a command sent back: every frame in the order sent, and the same split
// in two for tests that look at one kind only: the texts of the chat lines,
// and the other frames.
struct CommandReply {
    std::vector<Frame> frames;
    std::vector<std::string> texts;
    std::vector<Frame> others;
};

// Files one frame of a command's reply.
inline void addReplyFrame(CommandReply& reply, Frame frame) {
    if (frame.cmd_id != protocol::CmdID::CmdRevcMsgScNotify)
        reply.others.push_back(frame);
    else
        reply.texts.push_back(shown(frame));
    reply.frames.push_back(std::move(frame));
}

// Sends a chat body and collects every frame that comes back before the
// closing answer, in order; the closing answer must come, with an empty body.
// `client` is a GameClient or a DirectClient.
template <typename Client> std::vector<Frame> chatFrames(Client& client, const Bytes& body) {
    std::vector<Frame> frames;
    EXPECT_TRUE(client.sendRaw(protocol::CmdID::CmdSendMsgCsReq, body));
    for (int count = 0; count < 10000; ++count) {
        auto frame = client.receiveFrame();
        if (!frame) {
            ADD_FAILURE() << "no closing answer";
            break;
        }
        if (frame->cmd_id == protocol::CmdID::CmdSendMsgScRsp) {
            EXPECT_TRUE(frame->body.empty());
            break;
        }
        frames.push_back(std::move(*frame));
    }
    return frames;
}

// One command line typed into the chat: every frame before the closing
// answer, in order.
template <typename Client> std::vector<Frame> commandFrames(Client& client, std::string_view line) {
    return chatFrames(client, chatBody(line));
}

// Sends a chat body and returns the texts of the chat lines that came back
// before the closing answer; every other frame goes to `others` (in order),
// and without `others` any other frame fails the test.
template <typename Client>
std::vector<std::string> chatReplies(Client& client, const Bytes& body,
                                     std::vector<Frame>* others = nullptr) {
    CommandReply reply;
    for (auto& f : chatFrames(client, body))
        addReplyFrame(reply, std::move(f));
    for (auto& f : reply.others) {
        if (others)
            others->push_back(std::move(f));
        else
            ADD_FAILURE() << "unexpected " << protocol::cmdText(f.cmd_id);
    }
    return reply.texts;
}

// The words of the command table, in the order of its search: the one list
// of the commands, so tests that need every word read it from here.
inline std::vector<std::string_view> commandWords() {
    std::vector<std::string_view> out;
    for (const auto& family : commands::commandFamilies())
        for (const auto& entry : family)
            out.push_back(entry.name);
    return out;
}

// One command line typed into the chat.
template <typename Client>
std::vector<std::string> command(Client& client, std::string_view line,
                                 std::vector<Frame>* others = nullptr) {
    return chatReplies(client, chatBody(line), others);
}

} // namespace brisvane::gameserver::testing
