// Requests full of random values of the right types, all in one session (a new
// one only after a request that ends it on purpose): every answer must come in
// the listed order and decode, and the server must go on serving. The values come from the python
// reference of the schema (tests/protocol/oracle.py fill-random) with a fixed seed, so every run
// sends the same bytes.
//
// A service adds its requests by adding rows to kRequests: the request id, the
// request message's name (empty for a request whose body is never read) and
// the answers in the order they come, `sometimes(...)` for one that depends on
// the values (a bag that only a successful item use sends, say), `repeated(...)`
// for one that comes any number of times (one per requested floor, say). A
// request the server refuses on purpose by ending the session names the
// bodies it refuses; the test then logs in again on a new connection.
//
// Chat rows carry command lines instead: a generator with a fixed seed picks
// command words (and unknown ones) with random arguments, and every frame up to
// the chat answer must decode as the message its command id names.
#include "gameserver/src/manager/gacha_mgr.hpp"
#include "protocol/activity_service.pb.hpp"
#include "protocol/avatar_service.pb.hpp"
#include "protocol/battle.pb.hpp"
#include "protocol/battle_service.pb.hpp"
#include "protocol/challenge.pb.hpp"
#include "protocol/challenge_service.pb.hpp"
#include "protocol/friend_service.pb.hpp"
#include "protocol/gacha_service.pb.hpp"
#include "protocol/item_service.pb.hpp"
#include "protocol/lineup.pb.hpp"
#include "protocol/lineup_service.pb.hpp"
#include "protocol/login_service.pb.hpp"
#include "protocol/mail_service.pb.hpp"
#include "protocol/mission_service.pb.hpp"
#include "protocol/motion.pb.hpp"
#include "protocol/pet_service.pb.hpp"
#include "protocol/player_sync.pb.hpp"
#include "protocol/profile_service.pb.hpp"
#include "protocol/scene.pb.hpp"
#include "protocol/scene_service.pb.hpp"
#include "protocol/social.pb.hpp"
#include "tests/support/chat.hpp"
#include "tests/support/game_client.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/json_file.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

constexpr std::string_view kSeed = "brisvane-random-requests-1";
constexpr int kInstancesPerRequest = 40;

struct Answer {
    CmdID id{};
    Status (*check)(std::span<const std::uint8_t> body) = nullptr;
    bool optional = false;
    bool repeated = false; // zero or more in a row
};

template <typename T> Status decodes(std::span<const std::uint8_t> body) {
    auto message = proto::decode<T>(body);
    if (!message) return fail(message.error());
    return {};
}

Status isEmpty(std::span<const std::uint8_t> body) {
    if (!body.empty()) return fail(Error::InvalidInput);
    return {};
}

template <typename T> Answer answer() {
    return {proto::MessageCmd<T>::id, &decodes<T>};
}
template <typename T> Answer answerAs(CmdID id) {
    return {id, &decodes<T>};
}
Answer empty(CmdID id) {
    return {id, &isEmpty};
}
Answer sometimes(Answer a) {
    a.optional = true;
    return a;
}
Answer repeated(Answer a) {
    a.repeated = true;
    return a;
}

// A body the server refuses on purpose by ending the session.
using EndsSession = bool (*)(std::span<const std::uint8_t> body);

// More draws than the client ever asks for at once end the session.
bool oversizedDraw(std::span<const std::uint8_t> body) {
    auto request = proto::decode<proto::DoGachaCsReq>(body);
    return request && request->gacha_num > gameserver::manager::kMaxGachaNum;
}

// Every other instance of some requests names what the sample data holds (a
// challenge, a peak, an entrance, a floor, a chest), so that the paths behind
// a known id run as well; the other fields keep their random values.
using Steer = Bytes (*)(const Bytes& body, int n);

template <typename T, void (*Set)(T&, std::size_t)> Bytes steered(const Bytes& body, int n) {
    if (n % 2 == 0) return body;
    auto request = proto::decode<T>(body);
    if (!request) return body;
    Set(*request, static_cast<std::size_t>(n / 2));
    Bytes out;
    encode(*request, out);
    return out;
}

template <std::size_t N> std::uint32_t known(const std::uint32_t (&ids)[N], std::size_t k) {
    return ids[k % N];
}

constexpr std::uint32_t kChallenges[] = {1011, 1012, 20011, 30011};
constexpr std::uint32_t kPeaks[] = {4001, 4002, 4003, 4004};
constexpr std::uint32_t kEntrances[] = {2042201, 2010101, 1000101};
constexpr std::uint32_t kFloors[] = {20422001, 20101001, 20501001};
// Chest openings with and without a source state, and two openings of other
// things.
constexpr std::uint32_t kInteractions[] = {100, 101, 102, 200, 201};

void knownChallenge(proto::StartChallengeCsReq& r, std::size_t k) {
    r.challenge_id = known(kChallenges, k);
}
void knownPeak(proto::StartChallengePeakCsReq& r, std::size_t k) {
    r.peak_id = known(kPeaks, k);
}
void knownPeaks(proto::SetChallengePeakMobLineupAvatarCsReq& r, std::size_t k) {
    for (auto& lineup : r.lineup_list)
        lineup.peak_id = known(kPeaks, k++);
}
void knownEntrance(proto::EnterSceneCsReq& r, std::size_t k) {
    r.entry_id = known(kEntrances, k);
}
void knownFloors(proto::GetSceneMapInfoCsReq& r, std::size_t k) {
    for (auto& floor : r.floor_id_list)
        floor = known(kFloors, k++);
}
void knownInteraction(proto::InteractPropCsReq& r, std::size_t k) {
    r.interact_id = known(kInteractions, k);
}
void drawsTheClientAsksFor(proto::DoGachaCsReq& r, std::size_t k) {
    r.gacha_num = static_cast<std::uint32_t>(k % (gameserver::manager::kMaxGachaNum + 1));
}

struct RandomRequest {
    CmdID id{};
    std::string_view type; // empty: sent without a body
    std::vector<Answer> answers;
    EndsSession ends_session = nullptr;
    bool chat_line = false; // a generated command line instead of a message
    Steer steer = nullptr;
};

// A chat row: its body is the next generated command line, its answers are
// whatever the command sends, then the chat answer.
RandomRequest chatLine() {
    RandomRequest r;
    r.id = CmdID::CmdSendMsgCsReq;
    r.chat_line = true;
    return r;
}

const std::vector<RandomRequest>& requests() {
    using namespace proto;
    static const std::vector<RandomRequest> kRequests = {
        // Login and session start.
        {CmdID::CmdPlayerGetTokenCsReq,
         "",
         {answerAs<PlayerGetTokenScRsp>(CmdID::CmdPlayerGetTokenScRsp)}},
        {CmdID::CmdPlayerLoginCsReq, "PlayerLoginCsReq", {answer<PlayerLoginScRsp>()}},
        {CmdID::CmdPlayerLoginFinishCsReq,
         "",
         {answer<ContentPackageSyncDataScNotify>(), empty(CmdID::CmdPlayerLoginFinishScRsp)}},
        {CmdID::CmdContentPackageGetDataCsReq, "", {answer<ContentPackageGetDataScRsp>()}},
        {CmdID::CmdSetClientPausedCsReq, "SetClientPausedCsReq", {answer<SetClientPausedScRsp>()}},
        {CmdID::CmdGetArchiveDataCsReq, "", {answer<GetArchiveDataScRsp>()}},
        {CmdID::CmdGetUpdatedArchiveDataCsReq, "", {answer<GetUpdatedArchiveDataScRsp>()}},
        // Heartbeat.
        {CmdID::CmdPlayerHeartBeatCsReq, "PlayerHeartBeatCsReq", {answer<PlayerHeartBeatScRsp>()}},
        // Avatars and paths.
        {CmdID::CmdGetAvatarDataCsReq, "GetAvatarDataCsReq", {answer<GetAvatarDataScRsp>()}},
        {CmdID::CmdSetAvatarPathCsReq,
         "SetAvatarPathCsReq",
         {answer<AvatarPathChangedNotify>(), answer<PlayerSyncScNotify>(),
          answer<SyncLineupNotify>(), answer<SetAvatarPathScRsp>()}},
        {CmdID::CmdGetBasicInfoCsReq, "", {answer<GetBasicInfoScRsp>()}},
        {CmdID::CmdTakeOffAvatarSkinCsReq,
         "TakeOffAvatarSkinCsReq",
         {answer<PlayerSyncScNotify>(), empty(CmdID::CmdTakeOffAvatarSkinScRsp)}},
        {CmdID::CmdDressAvatarSkinCsReq,
         "DressAvatarSkinCsReq",
         {answer<PlayerSyncScNotify>(), empty(CmdID::CmdDressAvatarSkinScRsp)}},
        {CmdID::CmdGetBigDataAllRecommendCsReq,
         "GetBigDataAllRecommendCsReq",
         {answer<GetBigDataAllRecommendScRsp>()}},
        {CmdID::CmdGetBigDataRecommendCsReq,
         "GetBigDataRecommendCsReq",
         {answer<GetBigDataRecommendScRsp>()}},
        {CmdID::CmdGetPreAvatarGrowthInfoCsReq, "", {empty(CmdID::CmdGetPreAvatarGrowthInfoScRsp)}},
        {CmdID::CmdSetPlayerOutfitCsReq,
         "SetPlayerOutfitCsReq",
         {answer<PlayerSyncScNotify>(), empty(CmdID::CmdSetPlayerOutfitScRsp)}},
        {CmdID::CmdSetAvatarEnhancedIdCsReq,
         "SetAvatarEnhancedIdCsReq",
         {answer<PlayerSyncScNotify>(), answer<SetAvatarEnhancedIdScRsp>()}},
        // Lineups.
        {CmdID::CmdGetCurLineupDataCsReq, "", {answer<GetCurLineupDataScRsp>()}},
        {CmdID::CmdReplaceLineupCsReq,
         "ReplaceLineupCsReq",
         {answer<SyncLineupNotify>(), empty(CmdID::CmdReplaceLineupScRsp)}},
        {CmdID::CmdChangeLineupLeaderCsReq,
         "ChangeLineupLeaderCsReq",
         {answer<ChangeLineupLeaderScRsp>()}},
        // Bag and items.
        {CmdID::CmdGetBagCsReq, "", {answer<GetBagScRsp>()}},
        {CmdID::CmdUseItemCsReq,
         "UseItemCsReq",
         {sometimes(answer<GetBagScRsp>()), answer<SyncLineupNotify>(), answer<UseItemScRsp>()}},
        chatLine(),
        chatLine(),
        // Scenes, movement and teleports.
        {CmdID::CmdGetCurSceneInfoCsReq, "", {answer<GetCurSceneInfoScRsp>()}},
        {.id = CmdID::CmdEnterSceneCsReq,
         .type = "EnterSceneCsReq",
         .answers = {answer<EnterSceneScRsp>(), answer<EnterSceneByServerScNotify>()},
         .steer = &steered<EnterSceneCsReq, knownEntrance>},
        {CmdID::CmdSceneEntityMoveCsReq, "SceneEntityMoveCsReq", {answer<SceneEntityMoveScRsp>()}},
        {CmdID::CmdGetUnlockTeleportCsReq, "", {answer<GetUnlockTeleportScRsp>()}},
        {.id = CmdID::CmdGetSceneMapInfoCsReq,
         .type = "GetSceneMapInfoCsReq",
         .answers = {repeated(answer<GetSceneMapInfoScRsp>())},
         .steer = &steered<GetSceneMapInfoCsReq, knownFloors>},
        {CmdID::CmdEnterSectionCsReq, "EnterSectionCsReq", {empty(CmdID::CmdEnterSectionScRsp)}},
        {CmdID::CmdSceneEntityTeleportCsReq,
         "SceneEntityTeleportCsReq",
         {answer<SceneEntityTeleportScRsp>()}},
        {CmdID::CmdGetEnteredSceneCsReq,
         "",
         {answer<EnteredSceneChangeScNotify>(), answer<GetEnteredSceneScRsp>()}},
        // NPCs, props and scene acknowledgements.
        {CmdID::CmdGetFirstTalkNpcCsReq, "GetFirstTalkNpcCsReq", {answer<GetFirstTalkNpcScRsp>()}},
        {CmdID::CmdGetFirstTalkByPerformanceNpcCsReq,
         "GetFirstTalkByPerformanceNpcCsReq",
         {answer<GetFirstTalkByPerformanceNpcScRsp>()}},
        {CmdID::CmdGetNpcTakenRewardCsReq,
         "GetNpcTakenRewardCsReq",
         {answer<GetNpcTakenRewardScRsp>()}},
        {CmdID::CmdUpdateGroupPropertyCsReq,
         "UpdateGroupPropertyCsReq",
         {answer<UpdateGroupPropertyScRsp>()}},
        {CmdID::CmdChangePropTimelineInfoCsReq,
         "ChangePropTimelineInfoCsReq",
         {answer<ChangePropTimelineInfoScRsp>()}},
        {CmdID::CmdDeactivateFarmElementCsReq,
         "DeactivateFarmElementCsReq",
         {answer<DeactivateFarmElementScRsp>()}},
        {CmdID::CmdChangeEraFlipperDataCsReq,
         "ChangeEraFlipperDataCsReq",
         {answer<ChangeEraFlipperDataScRsp>()}},
        {CmdID::CmdSetTrainWorldIdCsReq, "SetTrainWorldIdCsReq", {answer<SetTrainWorldIdScRsp>()}},
        // A chest's first opening grants its reward (saved, synchronised,
        // shown); any chest is then shown opened.
        {.id = CmdID::CmdInteractPropCsReq,
         .type = "InteractPropCsReq",
         .answers = {sometimes(answer<OpenChestScNotify>()),
                     sometimes(answer<PlayerSyncScNotify>()), sometimes(answer<GetBagScRsp>()),
                     sometimes(answer<SellItemScRsp>()),
                     sometimes(answer<SceneGroupRefreshScNotify>()), answer<InteractPropScRsp>()},
         .steer = &steered<InteractPropCsReq, knownInteraction>},
        chatLine(),
        // Battles.
        {CmdID::CmdStartCocoonStageCsReq,
         "StartCocoonStageCsReq",
         {answer<StartCocoonStageScRsp>()}},
        {CmdID::CmdQuickStartCocoonStageCsReq,
         "QuickStartCocoonStageCsReq",
         {answer<QuickStartCocoonStageScRsp>()}},
        {CmdID::CmdQuickStartFarmElementCsReq,
         "QuickStartFarmElementCsReq",
         {answer<QuickStartFarmElementScRsp>()}},
        {CmdID::CmdStartBattleCollegeCsReq,
         "StartBattleCollegeCsReq",
         {answer<StartBattleCollegeScRsp>()}},
        {CmdID::CmdGetCurBattleInfoCsReq, "", {answer<GetCurBattleInfoScRsp>()}},
        {CmdID::CmdSceneCastSkillCsReq, "SceneCastSkillCsReq", {answer<SceneCastSkillScRsp>()}},
        {CmdID::CmdSceneCastSkillCostMpCsReq,
         "SceneCastSkillCostMpCsReq",
         {answer<SceneCastSkillCostMpScRsp>()}},
        {CmdID::CmdPVEBattleResultCsReq, "PVEBattleResultCsReq", {answer<PVEBattleResultScRsp>()}},
        {CmdID::CmdSyncClientResVersionCsReq,
         "SyncClientResVersionCsReq",
         {answer<SyncClientResVersionScRsp>()}},
        // Challenges: the actors of a started challenge are moved to its
        // entry's anchor, one move each, when the entry has one.
        {CmdID::CmdGetChallengeCsReq, "", {answer<GetChallengeScRsp>()}},
        {CmdID::CmdGetChallengeGroupStatisticsCsReq,
         "GetChallengeGroupStatisticsCsReq",
         {answer<GetChallengeGroupStatisticsScRsp>()}},
        {.id = CmdID::CmdStartChallengeCsReq,
         .type = "StartChallengeCsReq",
         .answers = {answer<StartChallengeScRsp>(), repeated(answer<SceneEntityMoveScNotify>())},
         .steer = &steered<StartChallengeCsReq, knownChallenge>},
        {CmdID::CmdGetCurChallengeCsReq, "", {answer<GetCurChallengeScRsp>()}},
        {CmdID::CmdSceneCastSkillCsReq, "SceneCastSkillCsReq", {answer<SceneCastSkillScRsp>()}},
        {CmdID::CmdGetCurBattleInfoCsReq, "", {answer<GetCurBattleInfoScRsp>()}},
        {CmdID::CmdTakeChallengeRewardCsReq,
         "TakeChallengeRewardCsReq",
         {answer<TakeChallengeRewardScRsp>()}},
        {CmdID::CmdLeaveChallengeCsReq,
         "",
         {answer<QuitBattleScNotify>(), answer<EnterSceneByServerScNotify>(),
          answer<LeaveChallengeScRsp>()}},
        {CmdID::CmdGetFriendBattleRecordDetailCsReq,
         "GetFriendBattleRecordDetailCsReq",
         {answer<GetFriendBattleRecordDetailScRsp>()}},
        {CmdID::CmdGetChallengePeakDataCsReq, "", {answer<GetChallengePeakDataScRsp>()}},
        {.id = CmdID::CmdSetChallengePeakMobLineupAvatarCsReq,
         .type = "SetChallengePeakMobLineupAvatarCsReq",
         .answers = {answer<ChallengePeakGroupDataUpdateScNotify>(),
                     answer<SetChallengePeakMobLineupAvatarScRsp>()},
         .steer = &steered<SetChallengePeakMobLineupAvatarCsReq, knownPeaks>},
        {CmdID::CmdSetChallengePeakBossHardModeCsReq,
         "SetChallengePeakBossHardModeCsReq",
         {answer<SetChallengePeakBossHardModeScRsp>()}},
        {.id = CmdID::CmdStartChallengePeakCsReq,
         .type = "StartChallengePeakCsReq",
         .answers = {answer<EnterSceneByServerScNotify>(),
                     repeated(answer<SceneEntityMoveScNotify>()),
                     answer<StartChallengePeakScRsp>()},
         .steer = &steered<StartChallengePeakCsReq, knownPeak>},
        {CmdID::CmdGetCurChallengePeakCsReq, "", {answer<GetCurChallengePeakScRsp>()}},
        {CmdID::CmdReStartChallengePeakCsReq, "", {answer<ReStartChallengePeakScRsp>()}},
        {CmdID::CmdLeaveChallengePeakCsReq,
         "",
         {answer<QuitBattleScNotify>(), answer<EnterSceneByServerScNotify>(),
          answer<LeaveChallengePeakScRsp>()}},
        chatLine(),
        // Gacha and shop.
        {CmdID::CmdGetGachaInfoCsReq, "", {answer<GetGachaInfoScRsp>()}},
        {.id = CmdID::CmdDoGachaCsReq,
         .type = "DoGachaCsReq",
         .answers = {answer<DoGachaScRsp>()},
         .ends_session = &oversizedDraw,
         .steer = &steered<DoGachaCsReq, drawsTheClientAsksFor>},
        {CmdID::CmdBuyGoodsCsReq, "BuyGoodsCsReq", {answer<BuyGoodsScRsp>()}},
        {CmdID::CmdExchangeHcoinCsReq, "ExchangeHcoinCsReq", {answer<ExchangeHcoinScRsp>()}},
        // Profile and phone.
        {CmdID::CmdGetPlayerBoardDataCsReq, "", {answer<GetPlayerBoardDataScRsp>()}},
        {CmdID::CmdGetPhoneDataCsReq, "", {answer<GetPhoneDataScRsp>()}},
        {CmdID::CmdUpdatePlayerSettingCsReq,
         "UpdatePlayerSettingCsReq",
         {answer<UpdatePlayerSettingScRsp>()}},
        {CmdID::CmdSetGameplayBirthdayCsReq,
         "SetGameplayBirthdayCsReq",
         {answer<SetGameplayBirthdayScRsp>()}},
        {CmdID::CmdSetHeadIconCsReq, "SetHeadIconCsReq", {answer<SetHeadIconScRsp>()}},
        {CmdID::CmdSetAssistAvatarCsReq, "SetAssistAvatarCsReq", {answer<SetAssistAvatarScRsp>()}},
        {CmdID::CmdSetDisplayAvatarCsReq,
         "SetDisplayAvatarCsReq",
         {answer<SetDisplayAvatarScRsp>()}},
        {CmdID::CmdSetPersonalCardCsReq, "SetPersonalCardCsReq", {answer<SetPersonalCardScRsp>()}},
        {CmdID::CmdSetSignatureCsReq, "SetSignatureCsReq", {answer<SetSignatureScRsp>()}},
        {CmdID::CmdGetPlayerDetailInfoCsReq,
         "GetPlayerDetailInfoCsReq",
         {answer<GetPlayerDetailInfoScRsp>()}},
        {CmdID::CmdSelectPhoneThemeCsReq,
         "SelectPhoneThemeCsReq",
         {answer<SelectPhoneThemeScRsp>()}},
        {CmdID::CmdSelectChatBubbleCsReq,
         "SelectChatBubbleCsReq",
         {answer<SelectChatBubbleScRsp>()}},
        {CmdID::CmdSelectPhoneCaseCsReq, "SelectPhoneCaseCsReq", {answer<SelectPhoneCaseScRsp>()}},
        // Mail and pets.
        {CmdID::CmdGetMailCsReq, "", {answer<GetMailScRsp>()}},
        {CmdID::CmdTakeMailAttachmentCsReq,
         "TakeMailAttachmentCsReq",
         {answer<TakeMailAttachmentScRsp>()}},
        {CmdID::CmdGetPetDataCsReq, "", {answer<GetPetDataScRsp>()}},
        {CmdID::CmdRecallPetCsReq, "RecallPetCsReq", {answer<RecallPetScRsp>()}},
        {CmdID::CmdSummonPetCsReq,
         "SummonPetCsReq",
         {answer<CurPetChangedScNotify>(), answer<SummonPetScRsp>()}},
        // Activities and server preferences.
        {CmdID::CmdGetActivityScheduleConfigCsReq, "", {answer<GetActivityScheduleConfigScRsp>()}},
        {CmdID::CmdUpdateServerPrefsDataCsReq,
         "UpdateServerPrefsDataCsReq",
         {answer<UpdateServerPrefsDataScRsp>()}},
        // Missions and tutorials.
        {CmdID::CmdGetQuestDataCsReq, "", {answer<GetQuestDataScRsp>()}},
        {CmdID::CmdGetMissionStatusCsReq,
         "GetMissionStatusCsReq",
         {answer<GetMissionStatusScRsp>()}},
        {CmdID::CmdFinishTalkMissionCsReq,
         "FinishTalkMissionCsReq",
         {answer<FinishTalkMissionScRsp>()}},
        {CmdID::CmdGetTutorialGuideCsReq, "", {answer<GetTutorialGuideScRsp>()}},
        {CmdID::CmdGetTutorialCsReq, "", {answer<GetTutorialScRsp>()}},
        {CmdID::CmdUnlockTutorialGuideCsReq,
         "UnlockTutorialGuideCsReq",
         {empty(CmdID::CmdUnlockTutorialGuideScRsp)}},
        {CmdID::CmdUnlockTutorialCsReq,
         "UnlockTutorialCsReq",
         {empty(CmdID::CmdUnlockTutorialScRsp)}},
        // Friends and chat history.
        {CmdID::CmdGetFriendListInfoCsReq, "", {answer<GetFriendListInfoScRsp>()}},
        {CmdID::CmdGetPrivateChatHistoryCsReq, "", {answer<GetPrivateChatHistoryScRsp>()}},
        {CmdID::CmdGetChatEmojiListCsReq, "", {empty(CmdID::CmdGetChatEmojiListScRsp)}},
        chatLine(),
        chatLine(),
    };
    return kRequests;
}

// What the commands send besides their chat lines, by command id.
struct CommandMessage {
    CmdID id{};
    Status (*check)(std::span<const std::uint8_t> body) = nullptr;
};

const std::vector<CommandMessage>& commandMessages() {
    using namespace proto;
    static const std::vector<CommandMessage> kMessages = {
        {proto::MessageCmd<RevcMsgScNotify>::id, &decodes<RevcMsgScNotify>},
        {proto::MessageCmd<PlayerSyncScNotify>::id, &decodes<PlayerSyncScNotify>},
        {proto::MessageCmd<EnterSceneByServerScNotify>::id, &decodes<EnterSceneByServerScNotify>},
        {proto::MessageCmd<SyncLineupNotify>::id, &decodes<SyncLineupNotify>},
    };
    return kMessages;
}

// Command lines from a fixed seed: a word of the command table or an unknown
// one, then arguments of every kind, with blanks and tabs between; or a word
// with arguments of the shape it asks for, some of them out of range. Now and
// then a body that holds no command at all.
class CommandLines {
public:
    // The command line of the body (for traces) and the body.
    struct Line {
        std::string text;
        Bytes body;
    };

    Line next() {
        Line line;
        if (pick(12) == 0) {
            // No command: plain text, or bytes of any value, "/" at the
            // offset of a line now and then.
            if (pick(2) == 0) {
                line.text = "hello";
                line.body = chatBody(line.text);
            } else {
                line.body.resize(pick(16));
                for (auto& byte : line.body)
                    byte = static_cast<std::uint8_t>(pick(256));
                if (line.body.size() > 4 && pick(2) == 0) line.body[4] = '/';
                line.text = "<" + std::to_string(line.body.size()) + " random bytes>";
            }
            return line;
        }
        line.text = "/";
        if (pick(2) == 0) {
            // A command with arguments of the shape it asks for.
            const auto& [word, shape] = kShapes[pick(std::size(kShapes))];
            line.text += word;
            for (char c : shape) {
                if (c == ' ')
                    line.text += pick(4) == 0 ? from(kSeparators) : " ";
                else if (c == '#')
                    line.text += pick(8) == 0 ? argument() : std::string(from(kNumbers));
                else
                    line.text += c;
            }
        } else {
            if (pick(20) != 0) line.text += from(words_);
            for (auto args = pick(6); args > 0; --args) {
                line.text += from(kSeparators);
                line.text += argument();
            }
        }
        if (pick(8) == 0) line.text += from(kSeparators);
        line.body = chatBody(line.text);
        return line;
    }

    static bool isKick(std::string_view text) {
        return text == "/kick" || text.starts_with("/kick ");
    }

private:
    // clang-format off
    // Unknown words: case matters, a tab belongs to the word.
    static constexpr std::string_view kUnknownWords[] = {
        "HELP", "Tp", "give2", "\ttp", "nosuchcommand", "\xc3\xa9\xe4\xb8\xad"};
    static constexpr std::string_view kSeparators[] = {" ", "  ", "\t", " \t", "\t \t"};
    // Numbers the commands take (entries, planes, floors, challenge groups,
    // items, avatars, levels, nodes) and ones they refuse.
    static constexpr std::string_view kNumbers[] = {
        "0", "1", "2", "3", "4", "5", "70", "71", "211", "1001", "1224", "1321", "2001",
        "3001", "8001", "9999", "10000", "20001", "20422", "30001", "1000101", "2010101",
        "2042201", "20422001", "4294967295", "4294967296", "18446744073709551616", "-1",
        "-0", "+7", "1_000", "_1", "1__0", "2147483647", "2147483648"};
    static constexpr std::string_view kTexts[] = {
        "on", "off", "hp", "max", "standard", "rateup", "pos", "reload", "POS", "Reload",
        "male", "female", "warrior", "knight", "shaman", "memory", "MEMORY", "abc",
        "\xc3\xa9\xe4\xb8\xad"};
    // clang-format on
    // A word and the shape of its arguments: "#" is a number (now and then
    // anything), a blank a separator.
    struct Shape {
        std::string_view word;
        std::string_view arguments;
    };
    static constexpr Shape kShapes[] = {
        {"tp", " #"},
        {"tp", " # # #"},
        {"set", " standard # # # # # #"},
        {"set", " rateup 5 #"},
        {"set", " rateup 4 # # #"},
        {"id", " # floor # node #"},
        {"id", " # floor # node # set"},
        {"id", " # floor # node # buff info"},
        {"id", " # floor # node # buff # set"},
        {"id", " info"},
        {"id", " off"},
        {"funmode", " on"},
        {"funmode", " off"},
        {"funmode", " hp #"},
        {"funmode", " hp max"},
        {"give", " # #"},
        {"level", " #"},
        {"scene", " pos"},
        {"scene", " reload"},
        {"gender", " female"},
        {"gender", " male"},
        {"path", " memory"},
        {"path", " knight"},
        {"savelineup", ""},
        {"syncdata", ""},
    };

    std::string argument() {
        switch (pick(10)) {
        case 0: return std::string(300 + pick(5000), "9a"[pick(2)]);
        case 1: return std::to_string(rng_());
        case 2:
        case 3:
        case 4: return std::string(from(kTexts));
        default: return std::string(from(kNumbers));
        }
    }

    std::string_view from(std::span<const std::string_view> list) {
        return list[pick(list.size())];
    }
    // The engine's raw output is the same everywhere; a distribution's is not.
    std::size_t pick(std::size_t n) { return rng_() % n; }

    std::mt19937 rng_{20261214};
    // Every word of the command table, then the unknown ones.
    const std::vector<std::string_view> words_ = [] {
        auto words = commandWords();
        words.insert(words.end(), std::begin(kUnknownWords), std::end(kUnknownWords));
        return words;
    }();
};

class RandomRequestsTest : public ::testing::Test {
protected:
    // The random instances of every request type, written once by the
    // python reference.
    static void SetUpTestSuite() {
        folder_ = new test_support::TempFolder();
        std::string command = std::string(BRISVANE_SCHEMA_PYTHON3) +
                              " " BRISVANE_SOURCE_DIR
                              "/tests/protocol/oracle.py --modules " BRISVANE_SCHEMA_PYTHON_DIR
                              " fill-random " +
                              std::string(kSeed) + " " + std::to_string(kInstancesPerRequest) +
                              " " + folder_->path().string();
        for (const auto& r : requests())
            if (!r.type.empty()) command += " " + std::string(r.type);
        generated_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    static Bytes instance(const RandomRequest& r, int n) {
        if (r.type.empty()) return {};
        const std::string body = test_support::readTextFile(
            folder_->path() / (std::string(r.type) + "." + std::to_string(n) + ".bin"));
        return {body.begin(), body.end()};
    }

    static inline test_support::TempFolder* folder_ = nullptr;
    static inline bool generated_ = false;
};

// The fence: a heartbeat's answer must be the next frame after the answers.
void expectFence(std::optional<Frame> frame) {
    ASSERT_TRUE(frame) << "no answer to the fence";
    EXPECT_EQ(frame->cmd_id, CmdID::CmdPlayerHeartBeatScRsp)
        << "unexpected " << protocol::cmdText(frame->cmd_id);
}

// The answers of one request, in order, then nothing before the fence.
void expectAnswers(GameClient& client, const RandomRequest& r) {
    auto frame = client.receiveFrame();
    for (const auto& expected : r.answers) {
        if (expected.repeated) {
            for (; frame && frame->cmd_id == expected.id; frame = client.receiveFrame()) {
                auto checked = expected.check(frame->body);
                EXPECT_TRUE(checked) << protocol::cmdText(expected.id) << ": "
                                     << (checked ? "" : name(checked.error()));
            }
            continue;
        }
        ASSERT_TRUE(frame) << "no frame came; expected " << protocol::cmdText(expected.id);
        if (frame->cmd_id != expected.id) {
            ASSERT_TRUE(expected.optional) << "got " << protocol::cmdText(frame->cmd_id)
                                           << ", expected " << protocol::cmdText(expected.id);
            continue;
        }
        auto checked = expected.check(frame->body);
        EXPECT_TRUE(checked) << protocol::cmdText(expected.id) << ": "
                             << (checked ? "" : name(checked.error()));
        frame = client.receiveFrame();
    }
    expectFence(std::move(frame));
}

// A command line: every frame decodes as the message its id names, up to the
// empty chat answer and the fence. Only "kick" may end the session instead;
// then `ended` is set.
void expectCommandAnswers(GameClient& client, std::string_view line, bool& ended) {
    for (;;) {
        auto frame = client.receiveFrame();
        if (!frame) {
            ASSERT_TRUE(CommandLines::isKick(line)) << "the session ended";
            ended = true;
            return;
        }
        if (frame->cmd_id == CmdID::CmdSendMsgScRsp) {
            EXPECT_TRUE(frame->body.empty());
            return expectFence(client.receiveFrame());
        }
        const auto& known = commandMessages();
        auto message = std::ranges::find(known, frame->cmd_id, &CommandMessage::id);
        ASSERT_NE(message, known.end()) << "unexpected " << protocol::cmdText(frame->cmd_id);
        auto checked = message->check(frame->body);
        EXPECT_TRUE(checked) << protocol::cmdText(frame->cmd_id) << ": "
                             << (checked ? "" : name(checked.error()));
    }
}

// A body refused on purpose: nothing comes, the connection just closes.
void expectSessionEnd(GameClient& client) {
    auto frame = client.receiveFrame();
    EXPECT_FALSE(frame) << "the session went on: " << protocol::cmdText(frame->cmd_id);
}

std::string printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 120))
        out += c == '\t' ? std::string("\\t") : std::string(1, c);
    if (text.size() > 120) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

TEST_F(RandomRequestsTest, EveryAnswerDecodesAndTheServerLives) {
    ASSERT_TRUE(generated_) << "the python reference could not write the random requests";
    GameServerFixture server;
    auto client = std::make_unique<GameClient>(server.port());
    ASSERT_TRUE(client->connected());
    // After a session that ended on purpose: the next client, logged in.
    auto reconnect = [&] {
        client = std::make_unique<GameClient>(server.port());
        ASSERT_TRUE(client->connected());
        ASSERT_TRUE(client->send(proto::PlayerLoginCsReq{}));
        client->receive<proto::PlayerLoginScRsp>();
    };
    CommandLines lines;
    for (int n = 0; n < kInstancesPerRequest; ++n) {
        for (const auto& r : requests()) {
            CommandLines::Line line;
            if (r.chat_line) line = lines.next();
            Bytes body = r.chat_line ? line.body : instance(r, n);
            if (r.steer) body = r.steer(body, n);
            SCOPED_TRACE(std::string(protocol::cmdText(r.id)) + " #" + std::to_string(n) +
                         (r.chat_line ? " " + printable(line.text) : ""));
            ASSERT_TRUE(client->sendRaw(r.id, body));
            // The fence goes out at once; it is read after the answers.
            proto::PlayerHeartBeatCsReq fence;
            fence.client_time_ms = 1;
            client->send(fence);
            bool ended = false;
            if (r.chat_line) {
                expectCommandAnswers(*client, line.text, ended);
            } else if (r.ends_session && r.ends_session(body)) {
                expectSessionEnd(*client);
                ended = true;
            } else {
                expectAnswers(*client, r);
            }
            if (::testing::Test::HasFatalFailure()) return;
            if (ended) reconnect();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // The process lives and serves the next client.
    client.reset();
    GameClient next(server.port());
    next.sendRaw(CmdID::CmdGetBasicInfoCsReq);
    next.receive<proto::GetBasicInfoScRsp>();
}

} // namespace
