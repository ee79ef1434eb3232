#pragma once

#include "protocol/battle.pb.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace brisvane::gameserver::testing {

// A battle buff as the tests name it: id, owner and dynamic values. The rest
// of every buff the server builds is the same (level 1, every wave, target
// [0]), so buffs() checks it and leaves it out.
struct Buff {
    using Values = std::vector<std::pair<std::string, float>>;
    std::uint32_t id = 0;
    std::uint32_t owner = 0;
    Values values;
    bool operator==(const Buff&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Buff& b) {
    os << "{" << b.id << " owner " << b.owner;
    for (const auto& [k, v] : b.values)
        os << " " << k << "=" << v;
    return os << "}";
}

// The dynamic values of a buff that a skill gives: its index alone.
inline Buff::Values skill(float index) {
    return {{"SkillIndex", index}};
}

// The buffs of a battle in order.
inline std::vector<Buff> buffs(const proto::SceneBattleInfo& battle) {
    std::vector<Buff> out;
    for (const auto& b : battle.buff_list) {
        EXPECT_EQ(b.level, 1u) << b.id;
        EXPECT_EQ(b.wave_flag, std::numeric_limits<std::uint32_t>::max()) << b.id;
        EXPECT_EQ(b.target_index_list, std::vector<std::uint32_t>{0}) << b.id;
        out.push_back({b.id, b.owner_index, b.dynamic_values});
    }
    return out;
}

} // namespace brisvane::gameserver::testing
