/*
 * Drives the login-time handlers of the game server through an in-process DirectServer and
 * DirectClient, and checks the player login answer byte for byte, a save that is read afresh on
 * every login, a save that cannot be read, the fixed archive answers, the content-package sync
 * sent ahead of the login-finish answer, and the heartbeat script. Each test builds its own server
 * and client, so tests share no state. Within a test, answers are read strictly in the order the
 * requests were sent, through receiveFrame, receive and expectEmpty.
 */
#include "protocol/login_service.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/session_steps.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

// basic_info (9) of the sample defaults: "Tamsiel", level 70, stamina 240,
// hcoin 16000, scoin 100000, world level 6 (mcoin 0 and exp 0 left out); then
// stamina (8) 240.
const Bytes kSampleLoginTail = {0x4A, 0x17, 0x0A, 0x07, 'T',  'a',  'm',  's',  'i',  'e',
                                'l',  0x10, 0x46, 0x20, 0xF0, 0x01, 0x30, 0x80, 0x7D, 0x38,
                                0xA0, 0x8D, 0x06, 0x40, 0x06, 0x40, 0xF0, 0x01};

// Sends a login request with the given login_random and returns the raw body of the next frame.
// When no frame arrives it returns an empty Bytes, so the caller's byte comparison fails instead
// of reading through a null frame. The command check is non-fatal, so a body under the wrong
// command is still returned and compared.
Bytes loginBody(DirectClient& client, std::uint64_t login_random) {
    proto::PlayerLoginCsReq request;
    request.login_random = login_random;
    EXPECT_TRUE(client.send(request));
    auto frame = client.receiveFrame();
    if (!frame) return {};
    EXPECT_EQ(frame->cmd_id, CmdID::CmdPlayerLoginScRsp);
    return frame->body;
}

TEST(PlayerLoginTest, NewPlayerAnswerBytes) {
    DirectServer server;
    DirectClient client(server);
    // With login_random 0 the field is left out of the answer, so the body is exactly the sample
    // tail.
    EXPECT_EQ(loginBody(client, 0), kSampleLoginTail); // no login_random (14)
    // With login_random 5 the answer gains two bytes, the field's tag and its one-byte value,
    // ahead of the same tail. This shows that field 14 is written before basic_info and stamina.
    Bytes with_random = {0x70, 0x05};
    with_random.insert(with_random.end(), kSampleLoginTail.begin(), kSampleLoginTail.end());
    EXPECT_EQ(loginBody(client, 5), with_random);
}

TEST(PlayerLoginTest, EachLoginReadsTheSaveAsItIsThen) {
    DirectServer server;
    DirectClient client(server);
    // The first login leaves saves/1.json holding the sample defaults, which the two patterns
    // below rely on finding.
    login(client);
    // Stamina 0 leaves out both stamina fields.
    std::string text = server.folder.read("saves/1.json");
    // The patterns match the save's exact key, colon, space and value text. If the server
    // formatted the save differently, nothing would be replaced and the level and stamina checks
    // below would fail.
    text = std::regex_replace(text, std::regex("\"stamina\": 240"), "\"stamina\": 0");
    text = std::regex_replace(text, std::regex("\"level\": 70"), "\"level\": 3");
    server.folder.write("saves/1.json", text);
    // The second login runs on the same connection, so the new values can only come from the
    // edited file on disk.
    auto again = login(client);
    ASSERT_TRUE(again.basic_info);
    EXPECT_EQ(again.basic_info->level, 3u);
    EXPECT_EQ(again.basic_info->stamina, 0u);
    EXPECT_EQ(again.stamina, 0u);
    // A third, raw login checks the wire form of the same state rather than the decoded fields.
    Bytes body = loginBody(client, 0);
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body[body.size() - 2], 0x40); // world_level closes basic_info, no stamina (8)
    EXPECT_EQ(server.folder.read("saves/1.json"), text); // logins never rewrite a save
}

// A save that does not read fails every login, answers nothing and is left
// as it is.
TEST(PlayerLoginTest, BrokenSaveFailsEveryLogin) {
    DirectServer server;
    LogCapture log;
    server.folder.write("saves/1.json", R"({"uid": 1})");
    // Each attempt uses a fresh client because the failed login ends its session. The second
    // attempt shows that the failure is repeated, not remembered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DirectClient client(server);
        proto::PlayerLoginCsReq request;
        ASSERT_TRUE(client.send(request));
        // The session is closed without any answer frame being sent.
        EXPECT_TRUE(client.ended());
        // The warning names the request command and the MissingField error raised by a save that
        // holds only a uid.
        EXPECT_TRUE(log.waitFor("warning(handlers): packet root.CmdID.CmdPlayerLoginCsReq failed: "
                                "error.MissingField\n"));
    }
    EXPECT_EQ(server.folder.read("saves/1.json"), R"({"uid": 1})");
}

TEST(PlayerLoginTest, ArchivesAreFixed) {
    DirectServer server;
    DirectClient client(server);
    // archive_avatar_id_list (12) [1321], archive_missing_equipment_id_list (15) [23000].
    const Bytes archive = {0x62, 0x02, 0xA9, 0x0A, 0x7A, 0x03, 0xD8, 0xB3, 0x01};
    // One request and answer pair per case, plus the field tag under which that answer wraps the
    // archive.
    struct Case {
        CmdID request, answer;
        std::uint8_t tag;
    };
    for (auto c :
         {Case{CmdID::CmdGetArchiveDataCsReq, CmdID::CmdGetArchiveDataScRsp, 0x4A},
          Case{CmdID::CmdGetUpdatedArchiveDataCsReq, CmdID::CmdGetUpdatedArchiveDataScRsp, 0x1A}}) {
        // Both requests carry the same small body, and the answer does not depend on it.
        ASSERT_TRUE(client.sendRaw(c.request, Bytes{0x08, 0x01}));
        auto frame = client.receiveFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->cmd_id, c.answer);
        // The expected body is the answer's tag, then the archive length 9, which equals
        // archive.size(), then the archive bytes.
        Bytes expected = {c.tag, 0x09};
        expected.insert(expected.end(), archive.begin(), archive.end());
        EXPECT_EQ(frame->body, expected);
    }
}

// The content packages: 35 records of status 3, the first one 200001, each
// written as content_id (9) then status (6).
TEST(PlayerLoginTest, ContentPackagesBeforeTheLoginFinish) {
    DirectServer server;
    DirectClient client(server);
    // An empty login-finish request is sent. The content-package notification must arrive before
    // the finish answer, which is checked after it by expectEmpty.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdPlayerLoginFinishCsReq));
    auto notify = client.receiveFrame();
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->cmd_id, CmdID::CmdContentPackageSyncDataScNotify);
    const Bytes first_record = {0x5A, 0x06, 0x48, 0xC1, 0x9A, 0x0C, 0x30, 0x03};
    // The data field's length takes two bytes: 35 records of 8 bytes each make 280, which is past
    // the one-byte limit of 127. So the first record starts at offset 3 and ends at offset 11.
    ASSERT_GT(notify->body.size(), 3u);
    EXPECT_EQ(notify->body[0], 0x5A); // data (11)
    EXPECT_EQ(Bytes(notify->body.begin() + 3, notify->body.begin() + 11), first_record);
    client.expectEmpty(CmdID::CmdPlayerLoginFinishScRsp);

    // The content-package request must return the same records as the notification did.
    ASSERT_TRUE(client.sendRaw(CmdID::CmdContentPackageGetDataCsReq));
    auto answer = client.receiveFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->cmd_id, CmdID::CmdContentPackageGetDataScRsp);
    // Tags 11 and 15 both fit in one byte, so equal sizes together with equal bytes after the
    // first one show that the payload is identical and only the tag differs.
    ASSERT_EQ(answer->body.size(), notify->body.size());
    EXPECT_EQ(answer->body[0], 0x7A); // data (15)
    EXPECT_TRUE(std::equal(answer->body.begin() + 1, answer->body.end(), notify->body.begin() + 1));
}

TEST(HeartbeatTest, EveryAnswerCarriesTheScript) {
    DirectServer server;
    DirectClient client(server);
    std::string first_script;
    // Two rounds on one connection: one without a client time and one with 99.
    for (std::uint64_t client_time : {0ull, 99ull}) {
        proto::PlayerHeartBeatCsReq request;
        request.client_time_ms = client_time;
        ASSERT_TRUE(client.send(request));
        auto frame = client.receiveFrame();
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->cmd_id, CmdID::CmdPlayerHeartBeatScRsp);
        // Without a client time the answer starts with server_time_ms (4).
        EXPECT_EQ(frame->body[0], client_time == 0 ? 0x20 : 0x10);
        // The body is decoded as well as inspected raw, so that the fields inside download_data
        // can be checked.
        auto answer = proto::decode<proto::PlayerHeartBeatScRsp>(frame->body);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->client_time_ms, client_time);
        ASSERT_TRUE(answer->download_data);
        EXPECT_EQ(answer->download_data->version, 51u);
        EXPECT_EQ(answer->download_data->BFAJPPKEMBM, 0u);
        // The first round records the script, and the second round must repeat it unchanged, so
        // the script does not depend on the client time.
        if (first_script.empty()) first_script = answer->download_data->data;
        EXPECT_EQ(answer->download_data->data, first_script);
    }
    // This guards against an empty script, which would make the equality check above pass in both
    // rounds.
    EXPECT_FALSE(first_script.empty());
}

} // namespace
