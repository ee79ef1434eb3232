#pragma once

#include "protocol/mail_service.pb.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

namespace brisvane::gameserver::testing {

// The mailbox answer's body (GetMailScRsp): the one built-in mail, unread,
// with its three attachments, each a plain item. Every player's mailbox is
// this, also after the attachments were taken. Call it under
// ASSERT_NO_FATAL_FAILURE where the test must stop at a mailbox of another
// shape.
inline void expectBuiltInMailbox(std::span<const std::uint8_t> body) {
    auto box = proto::decode<proto::GetMailScRsp>(body);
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
}

} // namespace brisvane::gameserver::testing
