#pragma once

// An outside view of the gacha's counters, rebuilt from the draw answers
// alone, for checking what the server prints and draws.

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <tuple>
#include <vector>

namespace brisvane::gameserver::testing {

// What one result id is, judged by the pools the banner starts with and the
// four-star avatars `off_banner_avatars`.
enum class Outcome { FiveStandard, FiveRateUp, FourRateUp, FourOffBanner, Three, Unknown };

struct GachaPools {
    std::vector<std::uint32_t> off_banner_avatars;

    Outcome classify(std::uint32_t id) const {
        auto in = [id](std::initializer_list<std::uint32_t> l) {
            return std::find(l.begin(), l.end(), id) != l.end();
        };
        if (in({1003, 1004, 1101, 1104, 1209, 1211})) return Outcome::FiveStandard;
        if (id == 1321) return Outcome::FiveRateUp;
        if (in({1210, 1108, 1207})) return Outcome::FourRateUp;
        if (std::find(off_banner_avatars.begin(), off_banner_avatars.end(), id) !=
                off_banner_avatars.end() ||
            (id >= 21000 && id <= 21052 && id != 21049) || (id >= 22000 && id <= 22004))
            return Outcome::FourOffBanner;
        if (id >= 20000 && id <= 20022) return Outcome::Three;
        return Outcome::Unknown;
    }
};

inline bool isFive(Outcome o) {
    return o == Outcome::FiveStandard || o == Outcome::FiveRateUp;
}
inline bool isFour(Outcome o) {
    return o == Outcome::FourRateUp || o == Outcome::FourOffBanner;
}

struct PityState {
    std::uint32_t five = 0;
    std::uint32_t four = 0;
    bool guaranteed_five = false;
    bool guaranteed_four = false;
    auto operator<=>(const PityState&) const = default;
};

// The states the server's counters may be in. A draw answer is applied to
// each: the draw rules decide which results a state allows next (a five-star at five
// counter 89, a four-star at four counter 9 unless a five-star comes, no
// standard five-star or off-banner four-star while its guarantee holds). The
// one result that the multi-draw rule may have replaced hides what was drawn
// there, so the tracker keeps every state the hidden result could have led to;
// the printed counters then keep only the states that match them.
class PityTracker {
public:
    explicit PityTracker(GachaPools pools) : pools_(std::move(pools)) {
        states_.insert(PityState{});
    }

    // Applies one answer; false when no state allows the results.
    bool apply(std::span<const std::uint32_t> ids) {
        std::vector<Outcome> seen;
        for (auto id : ids)
            seen.push_back(pools_.classify(id));
        if (std::find(seen.begin(), seen.end(), Outcome::Unknown) != seen.end()) return false;

        std::set<PityState> as_drawn, replaced;
        const auto fours = std::count_if(seen.begin(), seen.end(), isFour);
        for (const PityState& start : states_) {
            // As drawn, when the draw holds a four-star or is a single draw.
            if (ids.size() <= 1 || fours > 0) run(start, seen, as_drawn);
            // Or its one four-star, a rate-up one, stands in for a three-star
            // or a five-star of a draw of two or more without a four-star.
            if (ids.size() < 2 || fours != 1) continue;
            auto k = static_cast<std::size_t>(std::find_if(seen.begin(), seen.end(), isFour) -
                                              seen.begin());
            if (seen[k] != Outcome::FourRateUp) continue;
            for (Outcome hidden : {Outcome::Three, Outcome::FiveStandard, Outcome::FiveRateUp}) {
                std::vector<Outcome> original = seen;
                original[k] = hidden;
                run(start, original, replaced);
            }
        }
        as_drawn_ = std::move(as_drawn);
        replaced_ = std::move(replaced);
        states_ = as_drawn_;
        states_.insert(replaced_.begin(), replaced_.end());
        return !states_.empty();
    }

    // Keeps the states whose counters are the printed ones; false when none is.
    bool matchPrinted(std::uint32_t five, std::uint32_t four) {
        auto other = [&](const PityState& s) { return s.five != five || s.four != four; };
        std::erase_if(states_, other);
        std::erase_if(as_drawn_, other);
        std::erase_if(replaced_, other);
        return !states_.empty();
    }

    // After matchPrinted: the last answer can only be read as one whose
    // multi-draw rule replaced a result.
    bool lastWasReplaced() const { return as_drawn_.empty() && !replaced_.empty(); }

    const std::set<PityState>& states() const { return states_; }

private:
    static void run(PityState s, std::span<const Outcome> outcomes, std::set<PityState>& out) {
        for (Outcome o : outcomes) {
            if (s.five == 89 && !isFive(o)) return;
            if (s.four == 9 && o == Outcome::Three) return;
            switch (o) {
            case Outcome::FiveStandard:
                if (s.guaranteed_five) return;
                s.guaranteed_five = true;
                s.five = 0;
                break;
            case Outcome::FiveRateUp:
                s.guaranteed_five = false;
                s.five = 0;
                break;
            case Outcome::FourRateUp:
                s.guaranteed_four = false;
                s.four = 0;
                break;
            case Outcome::FourOffBanner:
                if (s.guaranteed_four) return;
                s.guaranteed_four = true;
                s.four = 0;
                break;
            case Outcome::Three: s.four += 1; break;
            case Outcome::Unknown: return;
            }
            s.five += 1;
        }
        out.insert(s);
    }

    GachaPools pools_;
    std::set<PityState> states_;
    std::set<PityState> as_drawn_;
    std::set<PityState> replaced_;
};

} // namespace brisvane::gameserver::testing
