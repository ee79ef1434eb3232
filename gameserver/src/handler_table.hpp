#pragma once

// The two routing tables of the command dispatch, as lists that handlers.cpp
// expands into one switch over the request id. A request id may stand in only
// one row of one list: a second row fails to compile (duplicate case).
//
// To route a request to a handler, include the service's header below and add
// one row, kept in order of request id:
//     X(CmdPlayerLoginCsReq, services::login::onPlayerLogin)
// The handler has the form of handlers::Handler (handlers.hpp).

// Service headers with request handlers.

// Requests answered by a handler: X(request id, handler).
#define BRISVANE_HANDLERS(X)

// Requests answered with an empty body under their paired response id:
// X(request id, response id).
#define BRISVANE_EMPTY_ANSWERS(X)                                                                  \
    X(CmdGetSecretKeyInfoCsReq, CmdGetSecretKeyInfoScRsp)                                          \
    X(CmdQueryProductInfoCsReq, CmdQueryProductInfoScRsp)                                          \
    X(CmdGetLevelRewardTakenListCsReq, CmdGetLevelRewardTakenListScRsp)                            \
    X(CmdGetVideoVersionKeyCsReq, CmdGetVideoVersionKeyScRsp)                                      \
    X(CmdSetGrowthTargetAvatarCsReq, CmdSetGrowthTargetAvatarScRsp)                                \
    X(CmdGetPreAvatarActivityListCsReq, CmdGetPreAvatarActivityListScRsp)                          \
    X(CmdGetMarkItemListCsReq, CmdGetMarkItemListScRsp)                                            \
    X(CmdGetAllLineupDataCsReq, CmdGetAllLineupDataScRsp)                                          \
    X(CmdGetQuestRecordCsReq, CmdGetQuestRecordScRsp)                                              \
    X(CmdGetMainMissionCustomValueCsReq, CmdGetMainMissionCustomValueScRsp)                        \
    X(CmdGetMissionDataCsReq, CmdGetMissionDataScRsp)                                              \
    X(CmdUpdateTrackMainMissionIdCsReq, CmdUpdateTrackMainMissionIdScRsp)                          \
    X(CmdGetRogueScoreRewardInfoCsReq, CmdGetRogueScoreRewardInfoScRsp)                            \
    X(CmdGetRogueInfoCsReq, CmdGetRogueInfoScRsp)                                                  \
    X(CmdGetRaidInfoCsReq, CmdGetRaidInfoScRsp)                                                    \
    X(CmdGetAllSaveRaidCsReq, CmdGetAllSaveRaidScRsp)                                              \
    X(CmdGetExpeditionDataCsReq, CmdGetExpeditionDataScRsp)                                        \
    X(CmdAIEAADPOFKA, CmdDAHLBDGMHCH)                                                              \
    X(CmdGetTrialActivityDataCsReq, CmdGetTrialActivityDataScRsp)                                  \
    X(CmdGetLoginActivityCsReq, CmdGetLoginActivityScRsp)                                          \
    X(CmdGetMaterialSubmitActivityDataCsReq, CmdGetMaterialSubmitActivityDataScRsp)                \
    X(CmdGetNpcStatusCsReq, CmdGetNpcStatusScRsp)                                                  \
    X(CmdGetNpcMessageGroupCsReq, CmdGetNpcMessageGroupScRsp)                                      \
    X(CmdGetMissionMessageInfoCsReq, CmdGetMissionMessageInfoScRsp)                                \
    X(CmdGetCurAssistCsReq, CmdGetCurAssistScRsp)                                                  \
    X(CmdGetFriendRecommendListInfoCsReq, CmdGetFriendRecommendListInfoScRsp)                      \
    X(CmdGetFriendLoginInfoCsReq, CmdGetFriendLoginInfoScRsp)                                      \
    X(CmdGetFriendApplyListInfoCsReq, CmdGetFriendApplyListInfoScRsp)                              \
    X(CmdGetAssistHistoryCsReq, CmdGetAssistHistoryScRsp)                                          \
    X(CmdGetFriendDevelopmentInfoCsReq, CmdGetFriendDevelopmentInfoScRsp)                          \
    X(CmdGetJukeboxDataCsReq, CmdGetJukeboxDataScRsp)                                              \
    X(CmdGetDailyActiveInfoCsReq, CmdGetDailyActiveInfoScRsp)                                      \
    X(CmdDailyFirstMeetPamCsReq, CmdDailyFirstMeetPamScRsp)                                        \
    X(CmdGetFightActivityDataCsReq, CmdGetFightActivityDataScRsp)                                  \
    X(CmdGetTrainVisitorRegisterCsReq, CmdGetTrainVisitorRegisterScRsp)                            \
    X(CmdTextJoinQueryCsReq, CmdTextJoinQueryScRsp)                                                \
    X(CmdGetLoginChatInfoCsReq, CmdGetLoginChatInfoScRsp)                                          \
    X(CmdGetChatFriendHistoryCsReq, CmdGetChatFriendHistoryScRsp)                                  \
    X(CmdDifficultyAdjustmentGetDataCsReq, CmdDifficultyAdjustmentGetDataScRsp)                    \
    X(CmdGetShareDataCsReq, CmdGetShareDataScRsp)                                                  \
    X(CmdGetUnreleasedBlockInfoCsReq, CmdGetUnreleasedBlockInfoScRsp)                              \
    X(CmdGetGunPlayDataCsReq, CmdGetGunPlayDataScRsp)                                              \
    X(CmdGetBoxingClubInfoCsReq, CmdGetBoxingClubInfoScRsp)                                        \
    X(CmdGetMuseumInfoCsReq, CmdGetMuseumInfoScRsp)                                                \
    X(CmdGetTreasureDungeonActivityDataCsReq, CmdGetTreasureDungeonActivityDataScRsp)              \
    X(CmdPlayerReturnInfoQueryCsReq, CmdPlayerReturnInfoQueryScRsp)                                \
    X(CmdGetPlayerReturnMultiDropInfoCsReq, CmdGetPlayerReturnMultiDropInfoScRsp)                  \
    X(CmdGetMultipleDropInfoCsReq, CmdGetMultipleDropInfoScRsp)                                    \
    X(CmdHEDNPLNCICC, CmdGJDJCDBBHOE)                                                              \
    X(CmdGetAetherDivideInfoCsReq, CmdGetAetherDivideInfoScRsp)                                    \
    X(CmdGetAetherDivideChallengeInfoCsReq, CmdGetAetherDivideChallengeInfoScRsp)                  \
    X(CmdGetChessRogueNousStoryInfoCsReq, CmdGetChessRogueNousStoryInfoScRsp)                      \
    X(CmdChessRogueQueryCsReq, CmdChessRogueQueryScRsp)                                            \
    X(CmdGetRogueHandbookDataCsReq, CmdGetRogueHandbookDataScRsp)                                  \
    X(CmdCommonRogueQueryCsReq, CmdCommonRogueQueryScRsp)                                          \
    X(CmdGetRogueCommonDialogueDataCsReq, CmdGetRogueCommonDialogueDataScRsp)                      \
    X(CmdGetBattleCollegeDataCsReq, CmdGetBattleCollegeDataScRsp)                                  \
    X(CmdHeliobusActivityDataCsReq, CmdHeliobusActivityDataScRsp)                                  \
    X(CmdFateQueryCsReq, CmdFateQueryScRsp)                                                        \
    X(CmdGetRogueEndlessActivityDataCsReq, CmdGetRogueEndlessActivityDataScRsp)                    \
    X(CmdRogueTournQueryCsReq, CmdRogueTournQueryScRsp)                                            \
    X(CmdRogueTournGetCurRogueCocoonInfoCsReq, CmdRogueTournGetCurRogueCocoonInfoScRsp)            \
    X(CmdGetAllServerPrefsDataCsReq, CmdGetAllServerPrefsDataScRsp)                                \
    X(CmdGetHeartDialInfoCsReq, CmdGetHeartDialInfoScRsp)                                          \
    X(CmdTravelBrochureGetDataCsReq, CmdTravelBrochureGetDataScRsp)                                \
    X(CmdGetEraFlipperDataCsReq, CmdGetEraFlipperDataScRsp)                                        \
    X(CmdOCPJHDOFIMC, CmdKGIPBNHOJLG)                                                              \
    X(CmdGetStrongChallengeActivityDataCsReq, CmdGetStrongChallengeActivityDataScRsp)              \
    X(CmdSpaceZooDataCsReq, CmdSpaceZooDataScRsp)                                                  \
    X(CmdGetMapRotationDataCsReq, CmdGetMapRotationDataScRsp)                                      \
    X(CmdGetOfferingInfoCsReq, CmdGetOfferingInfoScRsp)                                            \
    X(CmdRaidCollectionDataCsReq, CmdRaidCollectionDataScRsp)                                      \
    X(CmdGetTelevisionActivityDataCsReq, CmdGetTelevisionActivityDataScRsp)                        \
    X(CmdOPHHNPGIKNK, CmdHAIBDDPANJJ)                                                              \
    X(CmdGetDrinkMakerDataCsReq, CmdGetDrinkMakerDataScRsp)                                        \
    X(CmdGetMbtiReportCsReq, CmdGetMbtiReportScRsp)                                                \
    X(CmdGetMonopolyInfoCsReq, CmdGetMonopolyInfoScRsp)                                            \
    X(CmdMonopolyGetRegionProgressCsReq, CmdMonopolyGetRegionProgressScRsp)                        \
    X(CmdLCCNLFAHCBA, CmdNKEJNOCLJEA)                                                              \
    X(CmdGetFeverTimeActivityDataCsReq, CmdGetFeverTimeActivityDataScRsp)                          \
    X(CmdGetStarFightDataCsReq, CmdGetStarFightDataScRsp)                                          \
    X(CmdClockParkGetInfoCsReq, CmdClockParkGetInfoScRsp)                                          \
    X(CmdGetFightFestDataCsReq, CmdGetFightFestDataScRsp)                                          \
    X(CmdMatchThreeGetDataCsReq, CmdMatchThreeGetDataScRsp)                                        \
    X(CmdMatchThreeV2GetDataCsReq, CmdMatchThreeV2GetDataScRsp)                                    \
    X(CmdGetSwordTrainingDataCsReq, CmdGetSwordTrainingDataScRsp)                                  \
    X(CmdGetTrackPhotoActivityDataCsReq, CmdGetTrackPhotoActivityDataScRsp)                        \
    X(CmdGetSummonActivityDataCsReq, CmdGetSummonActivityDataScRsp)                                \
    X(CmdMusicRhythmDataCsReq, CmdMusicRhythmDataScRsp)                                            \
    X(CmdRogueArcadeGetInfoCsReq, CmdRogueArcadeGetInfoScRsp)                                      \
    X(CmdRogueMagicQueryCsReq, CmdRogueMagicQueryScRsp)                                            \
    X(CmdTrainPartyGetDataCsReq, CmdTrainPartyGetDataScRsp)                                        \
    X(CmdSwitchHandDataCsReq, CmdSwitchHandDataScRsp)                                              \
    X(CmdGetPamSkinDataCsReq, CmdGetPamSkinDataScRsp)                                              \
    X(CmdTarotBookGetDataCsReq, CmdTarotBookGetDataScRsp)                                          \
    X(CmdChimeraGetDataCsReq, CmdChimeraGetDataScRsp)                                              \
    X(CmdGetMarkChestCsReq, CmdGetMarkChestScRsp)                                                  \
    X(CmdGetPlanetFesDataCsReq, CmdGetPlanetFesDataScRsp)                                          \
    X(CmdRelicSmartWearGetPinRelicCsReq, CmdRelicSmartWearGetPinRelicScRsp)                        \
    X(CmdRelicSmartWearGetPlanCsReq, CmdRelicSmartWearGetPlanScRsp)                                \
    X(CmdMarbleGetDataCsReq, CmdMarbleGetDataScRsp)                                                \
    X(CmdGetRechargeGiftInfoCsReq, CmdGetRechargeGiftInfoScRsp)                                    \
    X(CmdGetRechargeBenefitInfoCsReq, CmdGetRechargeBenefitInfoScRsp)                              \
    X(CmdParkourGetDataCsReq, CmdParkourGetDataScRsp)                                              \
    X(CmdPBPIGABCJED, CmdABJBJOCBPLH)                                                              \
    X(CmdEKNCLPMCCNE, CmdNJHPBNBHOLL)                                                              \
    X(CmdCJGIAPJKIDL, CmdDAEDKDPBMIM)
