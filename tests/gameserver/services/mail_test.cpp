#include "protocol/mail_service.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/mailbox.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// The mailbox holds one unread mail with three attachments, and still does
// after its attachments were taken.
TEST(MailTest, MailboxHoldsTheBuiltInMailAlsoAfterTaking) {
    DirectServer server;
    DirectClient client(server);
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetMailCsReq));
    const Bytes first = client.receiveBody(CmdID::CmdGetMailScRsp);
    ASSERT_NO_FATAL_FAILURE(expectBuiltInMailbox(first));

    proto::TakeMailAttachmentCsReq take;
    take.mail_id_list = {1};
    ASSERT_TRUE(client.send(take));
    EXPECT_EQ(client.receive<proto::TakeMailAttachmentScRsp>().succ_mail_id_list,
              std::vector<std::uint32_t>{1});
    ASSERT_TRUE(client.sendRaw(CmdID::CmdGetMailCsReq));
    EXPECT_EQ(client.receiveBody(CmdID::CmdGetMailScRsp), first);
}

// Every requested id is reported taken, in the order given, written packed;
// nothing else is in the answer.
TEST(MailTest, TakingEchoesTheRequestedIds) {
    struct Case {
        const char* what;
        Bytes request_body, answer_body;
    };
    const Case cases[] = {
        {"ids that do not exist, packed", {0x2A, 0x02, 0x07, 0x09}, {0x42, 0x02, 0x07, 0x09}},
        {"one per tag, repeats and a reward id",
         {0x28, 0x03, 0x10, 0x05, 0x28, 0x01, 0x28, 0x03},
         {0x42, 0x03, 0x03, 0x01, 0x03}},
        {"no ids", {}, {}},
    };
    DirectServer server;
    DirectClient client(server);
    for (const auto& c : cases) {
        ASSERT_TRUE(client.sendRaw(CmdID::CmdTakeMailAttachmentCsReq, c.request_body)) << c.what;
        auto frame = client.receiveFrame();
        ASSERT_TRUE(frame) << c.what;
        EXPECT_EQ(frame->cmd_id, CmdID::CmdTakeMailAttachmentScRsp) << c.what;
        EXPECT_EQ(frame->body, c.answer_body) << c.what;
    }
    // Only the answers came: no item notification.
    EXPECT_TRUE(client.quiet());
}

} // namespace
