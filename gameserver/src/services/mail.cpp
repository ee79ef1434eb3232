#include "gameserver/src/services/mail.hpp"

#include "gameserver/src/net/session.hpp"
#include "protocol/mail_service.pb.hpp"

#include <array>
#include <cstdint>

namespace brisvane::gameserver::services::mail {
namespace {

struct Attachment {
    std::uint32_t item_id;
    std::uint32_t num;
};

constexpr std::array<Attachment, 3> kBuiltinMailAttachments{
    Attachment{1407, 1}, Attachment{1321, 1}, Attachment{1, 10000}};

// The one mail of the mailbox. It is built afresh each time and never becomes
// read or taken.
proto::ClientMail builtinMail() {
    proto::ItemList attachment;
    for (const auto& [item_id, num] : kBuiltinMailAttachments) {
        proto::Item& item = attachment.item_list.emplace_back();
        item.item_id = item_id;
        item.num = num;
    }
    proto::ClientMail mail;
    mail.id = 1;
    mail.mail_type = proto::MailType::MAIL_TYPE_STAR;
    mail.time = 1723334400;
    mail.expire_time = 17186330890;
    mail.sender = "Companion";
    mail.title = "Readme";
    mail.attachment = std::move(attachment);
    return mail;
}

Status onGetMail(Session& session, const proto::GetMailCsReq&) {
    proto::GetMailScRsp answer;
    answer.mail_list.push_back(builtinMail());
    answer.is_end = true;
    answer.total_num = 1;
    return session.send(answer);
}

// Every requested id is reported as taken, whether or not such a mail exists;
// nothing is granted.
Status onTakeMailAttachment(Session& session, const proto::TakeMailAttachmentCsReq& request) {
    proto::TakeMailAttachmentScRsp answer;
    answer.succ_mail_id_list = request.mail_id_list;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onGetMail>(),
        route<onTakeMailAttachment>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::mail
