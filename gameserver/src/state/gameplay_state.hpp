#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

// Gameplay state shared by the handlers and the chat commands: the gacha
// banners, the challenge in progress, the chat-selected challenge and the fun
// mode.
namespace brisvane::gameserver {

inline bool inList(std::span<const std::uint32_t> list, std::uint32_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

struct BannerState {
    std::array<std::uint32_t, 6> standard_banner{1003, 1004, 1101, 1104, 1209, 1211};
    std::array<std::uint32_t, 1> rate_up{1321};
    std::array<std::uint32_t, 3> rate_up_four_stars{1210, 1108, 1207};
};

// The most avatar ids a challenge's lineup list keeps (ChallengeState::addAvatar).
inline constexpr std::size_t kMaxChallengeAvatarIds = 64;

// The lineups the client saved per peak, taken by a peak started without a
// lineup of its own. Bounded both ways, as no client ever needs more: a
// lineup keeps only the ids a challenge lineup can take (a start could never
// use the rest), and when a new peak would pass the count of peaks allowed,
// the peak saved longest ago goes.
class SavedPeakLineups {
public:
    // Peaks kept at the least, however few the data lists.
    static constexpr std::size_t kMinPeaks = 64;

    // Stores the ids (at most kMaxChallengeAvatarIds of them) under `peak_id`,
    // replacing what it held; then drops the oldest peaks past `max_peaks`.
    void save(std::uint32_t peak_id, std::span<const std::uint32_t> ids,
              std::size_t max_peaks = kMinPeaks);
    // The peak's lineup, or null; valid until the next save.
    const std::vector<std::uint32_t>* find(std::uint32_t peak_id) const;
    std::size_t size() const noexcept { return lineups_.size(); }
    // Every peak's lineup, by peak id.
    std::map<std::uint32_t, std::vector<std::uint32_t>> all() const;
    // The same peaks with the same lineups, however long ago each was saved.
    bool operator==(const SavedPeakLineups& other) const { return all() == other.all(); }

private:
    struct Entry {
        std::vector<std::uint32_t> ids;
        std::uint64_t saved_at = 0;
    };
    std::map<std::uint32_t, Entry> lineups_;
    // Peak ids by the moment of their last save, the oldest first.
    std::map<std::uint64_t, std::uint32_t> by_age_;
    std::uint64_t next_save_ = 0;
};

// The challenge modes by challenge id: PF from kFirstPfChallengeId to
// kLastPfChallengeId, AS from kFirstAsChallengeId on, MoC every other id (the
// gap between the two, 30000, included).
inline constexpr std::uint32_t kFirstPfChallengeId = 20001;
inline constexpr std::uint32_t kLastPfChallengeId = 29999;
inline constexpr std::uint32_t kFirstAsChallengeId = 30001;

// The three modes, with the numbers the challenge state has always recorded
// for them (0 also before any PF or AS challenge and after a leave).
enum class ChallengeMode : std::uint32_t { Moc = 0, Pf = 1, As = 2 };

struct ChallengeState {
    bool on_challenge = false;
    // Set by a PF or AS challenge; a MoC challenge leaves it as it is.
    ChallengeMode challenge_mode = ChallengeMode::Moc;
    std::uint32_t challenge_id = 0;
    std::uint32_t challenge_buff_id = 0;
    std::uint32_t challenge_plane_id = 0;
    std::uint32_t challenge_floor_id = 0;
    std::uint32_t challenge_entry_id = 0;
    std::uint32_t challenge_world_id = 0;
    std::uint32_t challenge_monster_id = 0;
    std::uint32_t challenge_event_id = 0;
    std::uint32_t challenge_group_id = 0;
    std::uint32_t challenge_maze_group_id = 0;
    std::uint32_t challenge_stage_id = 0;
    std::vector<std::uint32_t> avatar_list;
    std::vector<std::uint32_t> challenge_blessing;
    bool on_peak_king_stage = false;
    bool challenge_peak_hard = true;
    SavedPeakLineups saved_peak_lineups;

    // Bounds of the two lists that every start, and every resolution during
    // a challenge, appends to: what lies past them is dropped. The first
    // entries stay, so the battle lineup (the first four ids) and the
    // blessings of the battles already fought keep what they were.
    static constexpr std::size_t kMaxAvatarIds = kMaxChallengeAvatarIds;
    static constexpr std::size_t kMaxBlessingIds = 64;

    void setChallenge(bool on) { on_challenge = on; }
    void setChallengeMode(ChallengeMode mode) { challenge_mode = mode; }
    void setChallengeId(std::uint32_t id) { challenge_id = id; }
    void setChallengeBuffId(std::uint32_t id) { challenge_buff_id = id; }
    void addAvatar(std::uint32_t id) {
        if (avatar_list.size() < kMaxAvatarIds) avatar_list.push_back(id);
    }
    void addBlessing(std::uint32_t id) {
        if (challenge_blessing.size() < kMaxBlessingIds) challenge_blessing.push_back(id);
    }
    // The resolved challenge or peak: where it is fought and what stands there.
    // The maze group is also the challenge's group, the event also the
    // battle's stage. The world is set apart: a peak has none of its own.
    void setChallengeInfo(std::uint32_t floor_id, std::uint32_t plane_id, std::uint32_t entry_id,
                          std::uint32_t maze_group_id, std::uint32_t monster_id,
                          std::uint32_t event_id) {
        challenge_floor_id = floor_id;
        challenge_plane_id = plane_id;
        challenge_entry_id = entry_id;
        challenge_group_id = maze_group_id;
        challenge_maze_group_id = maze_group_id;
        challenge_monster_id = monster_id;
        challenge_event_id = event_id;
        challenge_stage_id = event_id;
    }
    static bool gameModePf(std::uint32_t id) {
        return id >= kFirstPfChallengeId && id <= kLastPfChallengeId;
    }
    static bool gameModeAs(std::uint32_t id) { return id >= kFirstAsChallengeId; }

    // Ends the challenge in progress. The peak settings (king stage, hard mode,
    // saved lineups) outlive it.
    void resetChallengeState();

    // Trace lines on standard error: where the challenge scene is, and what the
    // challenge in progress fights with.
    void getCurSceneStatus() const;
    void getCurChallengeStatus() const;
};

struct CustomModeState {
    bool custom_mode = false;
    std::uint32_t selected_challenge_id = 0;
    std::uint32_t selected_buff_id = 0;
    // 0 the first node, 1 the second.
    std::uint32_t challenge_node = 0;

    void changeNode() { challenge_node = challenge_node == 0 ? 1 : challenge_node - 1; }
    bool firstNode() const { return challenge_node == 0; }
    // `node` is 1 or 2.
    void selectCustomNode(std::uint32_t node) { challenge_node = node - 1; }
    void setCustomMode(bool on) { custom_mode = on; }
    void setCustomChallengeId(std::uint32_t id) { selected_challenge_id = id; }
    void setCustomBuffId(std::uint32_t id) { selected_buff_id = id; }
};

struct FunModeState {
    bool on_funmode = false;
    // 0: monsters keep their own hit points.
    std::uint32_t max_hp = 0;

    void setFunMode(bool on) { on_funmode = on; }
    void setHp(std::uint32_t hp) { max_hp = hp; }
    std::uint32_t getHp() const { return max_hp; }
};

} // namespace brisvane::gameserver
