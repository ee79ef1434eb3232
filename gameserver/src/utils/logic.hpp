#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

// Gameplay state shared by the handlers and the chat commands: the gacha
// banners, the challenge in progress, the chat-selected challenge and the fun
// mode.
namespace brisvane::gameserver::utils {

inline bool inlist(std::span<const std::uint32_t> list, std::uint32_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

struct BannerState {
    std::array<std::uint32_t, 6> StandardBanner{1003, 1004, 1101, 1104, 1209, 1211};
    std::array<std::uint32_t, 1> RateUp{1321};
    std::array<std::uint32_t, 3> RateUpFourStars{1210, 1108, 1207};
};

struct ChallengeState {
    bool on_challenge = false;
    // 1 for a PF challenge, 2 for an AS challenge; a MoC challenge leaves it.
    std::uint32_t challenge_mode = 0;
    std::uint32_t challengeID = 0;
    std::uint32_t challenge_buffID = 0;
    std::uint32_t challenge_planeID = 0;
    std::uint32_t challenge_floorID = 0;
    std::uint32_t challenge_entryID = 0;
    std::uint32_t challenge_worldID = 0;
    std::uint32_t challenge_monsterID = 0;
    std::uint32_t challenge_eventID = 0;
    std::uint32_t challenge_groupID = 0;
    std::uint32_t challenge_maze_groupID = 0;
    std::uint32_t challenge_stageID = 0;
    std::vector<std::uint32_t> avatar_list;
    std::vector<std::uint32_t> challenge_blessing;
    bool on_peak_king_stage = false;
    bool challenge_peak_hard = true;
    std::map<std::uint32_t, std::vector<std::uint32_t>> saved_peak_lineups;

    void SetChallenge(bool on) { on_challenge = on; }
    void SetChallengeMode(std::uint32_t mode) { challenge_mode = mode; }
    void SetChallengeID(std::uint32_t id) { challengeID = id; }
    std::uint32_t GetChallengeID() const { return challengeID; }
    void SetChallengeBuffID(std::uint32_t id) { challenge_buffID = id; }
    std::uint32_t GetChallengeBuffID() const { return challenge_buffID; }
    void AddAvatar(std::uint32_t id) { avatar_list.push_back(id); }
    std::span<const std::uint32_t> GetAvatarIDs() const { return avatar_list; }
    void AddBlessing(std::uint32_t id) { challenge_blessing.push_back(id); }
    std::span<const std::uint32_t> GetChallengeBlessingID() const { return challenge_blessing; }
    bool FoundStage() const { return challenge_stageID != 0; }
    std::uint32_t GetChallengeStageID() const { return challenge_stageID; }
    static bool GameModePF(std::uint32_t id) { return id >= 20001 && id <= 29999; }
    static bool GameModeAS(std::uint32_t id) { return id > 30000; }

    // Ends the challenge in progress. The peak settings (king stage, hard mode,
    // saved lineups) outlive it.
    void resetChallengeState();
};

struct CustomModeState {
    bool custom_mode = false;
    std::uint32_t selected_challenge_id = 0;
    std::uint32_t selected_buff_id = 0;
    // 0 the first node, 1 the second.
    std::uint32_t challenge_node = 0;

    void ChangeNode() { challenge_node = challenge_node == 0 ? 1 : challenge_node - 1; }
    bool FirstNode() const { return challenge_node == 0; }
    // `node` is 1 or 2.
    void SelectCustomNode(std::uint32_t node) { challenge_node = node - 1; }
    void SetCustomMode(bool on) { custom_mode = on; }
    void SetCustomChallengeID(std::uint32_t id) { selected_challenge_id = id; }
    void SetCustomBuffID(std::uint32_t id) { selected_buff_id = id; }
};

struct FunModeState {
    bool on_funmode = false;
    // 0: monsters keep their own hit points.
    std::uint32_t max_Hp = 0;

    void SetFunMode(bool on) { on_funmode = on; }
    void SetHp(std::uint32_t hp) { max_Hp = hp; }
    std::uint32_t GetHp() const { return max_Hp; }
};

} // namespace brisvane::gameserver::utils
