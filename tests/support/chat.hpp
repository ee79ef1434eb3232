#pragma once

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

// What a command sent back: the texts of its chat lines, and every other
// frame, each in the order sent.
struct CommandReply {
    std::vector<std::string> texts;
    std::vector<Frame> others;
};

// Files one frame of a command's reply: a chat line by its text, anything else
// among the others.
inline void addReplyFrame(CommandReply& reply, Frame frame) {
    if (frame.cmd_id != protocol::CmdID::CmdRevcMsgScNotify) {
        reply.others.push_back(std::move(frame));
        return;
    }
    auto line = proto::decode<proto::RevcMsgScNotify>(frame.body);
    EXPECT_TRUE(line) << "a chat line that does not decode";
    if (line) reply.texts.push_back(line->message_text);
}

// Sends a chat body and collects what comes back up to the closing answer:
// the texts of the chat lines, and every other frame in `others` (in order);
// without `others`, any other frame fails the test.
inline std::vector<std::string> chatReplies(GameClient& client, const Bytes& body,
                                            std::vector<Frame>* others = nullptr) {
    CommandReply reply;
    EXPECT_TRUE(client.sendRaw(protocol::CmdID::CmdSendMsgCsReq, body));
    for (;;) {
        auto frame = client.receiveFrame();
        if (!frame) {
            ADD_FAILURE() << "no closing answer";
            break;
        }
        if (frame->cmd_id == protocol::CmdID::CmdSendMsgScRsp) {
            EXPECT_TRUE(frame->body.empty());
            break;
        }
        addReplyFrame(reply, std::move(*frame));
    }
    for (auto& f : reply.others) {
        if (others)
            others->push_back(std::move(f));
        else
            ADD_FAILURE() << "unexpected " << protocol::cmdText(f.cmd_id);
    }
    return reply.texts;
}

// One command line typed into the chat.
inline std::vector<std::string> command(GameClient& client, std::string_view line,
                                        std::vector<Frame>* others = nullptr) {
    return chatReplies(client, chatBody(line), others);
}

} // namespace brisvane::gameserver::testing
