#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Fixed id tables and the initial values of the two tables that handlers edit.
namespace brisvane::gameserver::data {

namespace detail {
template <std::size_t N> constexpr std::array<std::uint32_t, N> idRange(std::uint32_t first) {
    std::array<std::uint32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = first + static_cast<std::uint32_t>(i);
    return out;
}

template <std::size_t A, std::size_t B, std::size_t C>
constexpr std::array<std::uint32_t, A + B + C> idRanges(std::uint32_t a, std::uint32_t b,
                                                        std::uint32_t c) {
    std::array<std::uint32_t, A + B + C> out{};
    std::size_t n = 0;
    for (auto id : idRange<A>(a))
        out[n++] = id;
    for (auto id : idRange<B>(b))
        out[n++] = id;
    for (auto id : idRange<C>(c))
        out[n++] = id;
    return out;
}
} // namespace detail

// The main character's ids, both ends included: one per path and gender,
// 8001 + 2 * path, plus 1 when female. The first also stands for the
// character as a whole, whatever its current path.
struct IdSpan {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
inline constexpr IdSpan kMcIds{8001, 8008};

constexpr bool isMcId(std::uint32_t id) {
    return id >= kMcIds.first && id <= kMcIds.last;
}

// The companion's two ids, one per path. As with the main character, the
// first also stands for the companion as a whole, whatever its current path.
struct IdPair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};
inline constexpr IdPair kCompanionIds{1001, 1224};

constexpr bool isCompanionId(std::uint32_t id) {
    return id == kCompanionIds.first || id == kCompanionIds.second;
}

// The avatar a character is shown and looked up under when it has more than
// one id: the first of the main character's ids for any of them, the
// companion's first for its second; every other id is its own.
constexpr std::uint32_t getBaseAvatarId(std::uint32_t avatar_id) {
    if (isMcId(avatar_id)) return kMcIds.first;
    if (avatar_id == kCompanionIds.second) return kCompanionIds.first;
    return avatar_id;
}

// An avatar's scene entity id is this plus its base id, so every entity id
// from here on is an avatar's.
inline constexpr std::uint32_t kAvatarEntityBase = 100000;

// The avatars that have more than one path: the main character's eight forms
// and the companion's two, in this order.
inline constexpr std::array<std::uint32_t, 10> kMultiAvatar{8001, 8002, 8003, 8004, 8005,
                                                            8006, 8007, 8008, 1001, 1224};
static_assert(
    [] {
        std::size_t n = 0;
        for (auto id = kMcIds.first; id <= kMcIds.last; ++id)
            if (n == kMultiAvatar.size() || kMultiAvatar[n++] != id) return false;
        return n + 2 == kMultiAvatar.size() && kMultiAvatar[n] == kCompanionIds.first &&
               kMultiAvatar[n + 1] == kCompanionIds.second;
    }(),
    "kMultiAvatar lists the main character's ids, then the companion's");

// Gacha light-cone pools: three-star and four-star (21049 is not in the pool).
inline constexpr auto kLightconeList3 = detail::idRange<23>(20000);
inline constexpr auto kLightconeList4 = detail::idRanges<49, 3, 5>(21000, 21050, 22000);
// What the player is shown as owning.
inline constexpr auto kOwnedChatBubbles = detail::idRange<9>(220000);
inline constexpr auto kOwnedPhoneThemes = detail::idRange<13>(221000);
inline constexpr std::array<std::uint32_t, 3> kOwnedPersonalCardSkin{253000, 253001, 253002};
inline constexpr std::array<std::uint32_t, 2> kOwnedPhoneCases{254000, 254001};

struct AvatarSkin {
    std::uint32_t avatar_id = 0;
    std::uint32_t skin_id = 0;
    bool operator==(const AvatarSkin&) const = default;
};

// Initial values of the editable tables; every server instance starts from a
// copy of these. 0 in enhance_avatar_id marks a free slot.
inline constexpr std::array<std::uint32_t, 4> kInitialEnhanceAvatarId{1005, 1006, 1205, 1212};
inline constexpr std::array<AvatarSkin, 3> kInitialAvatarSkinMap{
    AvatarSkin{1001, 1100101}, AvatarSkin{1310, 1131001}, AvatarSkin{1415, 1141501}};

// The built-in friend, who answers the chat commands in the private chat, and
// the player as the chat knows them.
inline constexpr std::uint32_t kBuiltinFriendUid = 2000;
inline constexpr std::uint32_t kPlayerChatUid = 1;

} // namespace brisvane::gameserver::data
