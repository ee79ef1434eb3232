#include "protocol/avatar_service.pb.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

enum WireType : std::uint8_t { Varint = 0, Len = 2 };

Bytes tag(std::uint32_t field, WireType wire) {
    Bytes out;
    for (std::uint32_t v = field << 3 | wire;; v >>= 7) {
        if (v < 0x80) {
            out.push_back(static_cast<std::uint8_t>(v));
            return out;
        }
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
    }
}

Bytes cat(Bytes a, std::initializer_list<std::uint8_t> b) {
    a.insert(a.end(), b);
    return a;
}

// A field the request declares: cut short it is NotEnoughData, sent with
// another wire type InvalidInput.
struct DecodedField {
    CmdID request;
    std::uint32_t field;
    WireType wire;
};

const DecodedField kFields[] = {
    {CmdID::CmdPlayerLoginCsReq, 1, Varint},
    {CmdID::CmdPlayerLoginCsReq, 788, Len},
    {CmdID::CmdSetClientPausedCsReq, 14, Varint},
    {CmdID::CmdPlayerHeartBeatCsReq, 1, Varint},
    {CmdID::CmdPlayerHeartBeatCsReq, 5, Len},
    {CmdID::CmdGetAvatarDataCsReq, 1, Varint},
    {CmdID::CmdSetAvatarPathCsReq, 9, Varint},
    {CmdID::CmdTakeOffAvatarSkinCsReq, 5, Varint},
    {CmdID::CmdDressAvatarSkinCsReq, 13, Varint},
    {CmdID::CmdGetBigDataAllRecommendCsReq, 10, Varint},
    {CmdID::CmdGetBigDataRecommendCsReq, 5, Varint},
    {CmdID::CmdSetPlayerOutfitCsReq, 9, Len},
    {CmdID::CmdSetAvatarEnhancedIdCsReq, 3, Varint},
    {CmdID::CmdChangeLineupLeaderCsReq, 2, Varint},
    {CmdID::CmdReplaceLineupCsReq, 15, Len},
    {CmdID::CmdReplaceLineupCsReq, 9, Varint},
    {CmdID::CmdUseItemCsReq, 8, Varint},
    {CmdID::CmdUseItemCsReq, 6, Varint}, // decoded though never used
};

struct BadBody {
    CmdID request;
    Bytes body;
    Error error;
};

std::vector<BadBody> badBodies() {
    std::vector<BadBody> out;
    for (const auto& f : kFields) {
        if (f.wire == Varint) {
            out.push_back({f.request, cat(tag(f.field, Varint), {0x80}), Error::NotEnoughData});
            out.push_back({f.request, cat(tag(f.field, Len), {0x01, 0x00}), Error::InvalidInput});
        } else {
            out.push_back({f.request, cat(tag(f.field, Len), {0x05, 0x01}), Error::NotEnoughData});
            out.push_back({f.request, cat(tag(f.field, Varint), {0x01}), Error::InvalidInput});
        }
    }
    // A path below zero names no avatar: refused before anything changes,
    // also where a reader blind to the sign would find a real path in it:
    // -2147475644 is 0x80001F44, 8004 below the sign bit; the ten-byte value
    // 0xFFFFFFFF00001F44 is 8004 in its low 32 bits.
    for (Bytes path :
         {Bytes{0x48, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, Bytes{0x48, 0xC4, 0xBE, 0x80, 0x80, 0x08},
          Bytes{0x48, 0xC4, 0xBE, 0x80, 0x80, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}})
        out.push_back({CmdID::CmdSetAvatarPathCsReq, path, Error::InvalidInput});
    return out;
}

// Each bad body ends its own session with the decoder's error, named in the
// log with the command it was serving; the next client is served.
TEST(MalformedRequestsTest, EndOnlyTheirSession) {
    GameServerFixture server;
    LogCapture log;
    for (const auto& bad : badBodies()) {
        SCOPED_TRACE(protocol::cmdText(bad.request));
        GameClient client(server.port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.sendRaw(bad.request, bad.body));
        EXPECT_TRUE(client.raw().closedByServer());
        EXPECT_TRUE(log.waitFor(std::string("warning(handlers): packet ") +
                                protocol::cmdText(bad.request) + " failed: error." +
                                std::string(name(bad.error)) + "\n"));
    }
    // Nothing was changed by the refused paths: the main character is still
    // the defaults' female warrior, not the female knight 8004.
    GameClient next(server.port());
    proto::GetAvatarDataCsReq roster;
    ASSERT_TRUE(next.send(roster));
    auto answer = next.receive<proto::GetAvatarDataScRsp>();
    ASSERT_EQ(answer.cur_avatar_path.size(), 2u);
    EXPECT_EQ(answer.cur_avatar_path[1].second, proto::MultiPathAvatarType::GirlWarriorType);
}

} // namespace
