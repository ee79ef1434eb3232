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

// Sends a chat body and collects what comes back up to the closing answer:
// the texts of the chat lines, and every other frame in `others` (in order).
inline std::vector<std::string> chatReplies(GameClient& client, const Bytes& body,
                                            std::vector<Frame>* others = nullptr) {
    std::vector<std::string> texts;
    EXPECT_TRUE(client.sendRaw(protocol::CmdID::CmdSendMsgCsReq, body));
    for (;;) {
        auto frame = client.receiveFrame();
        if (!frame) {
            ADD_FAILURE() << "no closing answer";
            return texts;
        }
        if (frame->cmd_id == protocol::CmdID::CmdSendMsgScRsp) {
            EXPECT_TRUE(frame->body.empty());
            return texts;
        }
        if (frame->cmd_id != protocol::CmdID::CmdRevcMsgScNotify) {
            if (others)
                others->push_back(*frame);
            else
                ADD_FAILURE() << "unexpected " << protocol::cmdText(frame->cmd_id);
            continue;
        }
        auto line = proto::decode<proto::RevcMsgScNotify>(frame->body);
        EXPECT_TRUE(line);
        if (line) texts.push_back(line->message_text);
    }
}

// One command line typed into the chat.
inline std::vector<std::string> command(GameClient& client, std::string_view line,
                                        std::vector<Frame>* others = nullptr) {
    return chatReplies(client, chatBody(line), others);
}

} // namespace brisvane::gameserver::testing
