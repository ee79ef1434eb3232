#include "protocol/mail_service.pb.hpp"
#include "tests/support/direct_client.hpp"

#include <gtest/gtest.h>

#include <tuple>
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
    auto box = proto::decode<proto::GetMailScRsp>(first);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->is_end);
    EXPECT_EQ(box->total_num, 1u);
    ASSERT_EQ(box->mail_list.size(), 1u);
    const proto::ClientMail& mail = box->mail_list[0];
    EXPECT_EQ(mail.id, 1u);
    EXPECT_EQ(mail.mail_type, proto::MailType::MAIL_TYPE_STAR);
    EXPECT_FALSE(mail.is_read);
    EXPECT_EQ(mail.template_id, 0u);
    EXPECT_EQ(mail.time, 1723334400);
    EXPECT_EQ(mail.expire_time, 17186330890);
    EXPECT_EQ(mail.sender, "Companion");
    EXPECT_EQ(mail.title, "Readme");
    EXPECT_TRUE(mail.content.empty());
    EXPECT_TRUE(mail.para_list.empty());
    ASSERT_TRUE(mail.attachment);
    std::vector<std::tuple<std::uint32_t, std::uint32_t>> items;
    for (const auto& item : mail.attachment->item_list) {
        items.emplace_back(item.item_id, item.num);
        EXPECT_EQ(
            std::tie(item.rank, item.promotion, item.level, item.unique_id, item.main_affix_id),
            std::make_tuple(0u, 0u, 0u, 0u, 0u));
    }
    EXPECT_EQ(items, (std::vector<std::tuple<std::uint32_t, std::uint32_t>>{
                         {1407, 1}, {1321, 1}, {1, 10000}}));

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
