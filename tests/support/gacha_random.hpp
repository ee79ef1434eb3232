#pragma once

// Random sources for gacha tests: a scripted one that hands out chosen values
// and a seeded one that gives a repeatable stream.

#include "gameserver/src/manager/gacha_mgr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace brisvane::gameserver::testing {

// One scripted chance: what the next request for random bytes returns. A
// request for 8 bytes is a uniform double, 4 bytes an index draw, 1 byte a
// coin; `size` says which one the script expects.
struct Chance {
    std::size_t size;
    std::uint64_t bits;
};

// A double draw that yields `v` (v a multiple of 2^-53 in [0, 1) comes back
// exactly; others are rounded down).
inline Chance unit(double v) {
    auto k = static_cast<std::uint64_t>(std::ldexp(v, 53));
    return {8, k << 11};
}
// A 32-bit value for an index draw (taken modulo the list length once
// accepted).
inline Chance index(std::uint32_t value) {
    return {4, value};
}
// A coin: its lowest bit is what counts.
inline Chance coin(std::uint8_t value) {
    return {1, value};
}

// Hands out the script in order. A request that does not match the next
// chance's kind, or comes after the script ran out, fails the test and the
// draw (Unexpected); after failWhenDone() a request after the script fails
// the draw alone (InputOutput), as a broken source would.
class ScriptedSource {
public:
    ScriptedSource(std::initializer_list<Chance> chances) : state_(std::make_shared<State>()) {
        state_->script.assign(chances);
    }
    // A script put together by the test, for tables of cases.
    explicit ScriptedSource(const std::vector<Chance>& chances)
        : state_(std::make_shared<State>()) {
        state_->script.assign(chances.begin(), chances.end());
    }

    manager::RandomBytes bytes() const {
        return [state = state_](std::span<std::uint8_t> out) -> Status {
            if (state->script.empty() && state->fail_when_done) return fail(Error::InputOutput);
            if (state->script.empty()) {
                ADD_FAILURE() << "random request of " << out.size() << " bytes after the script";
                return fail(Error::Unexpected);
            }
            Chance next = state->script.front();
            state->script.pop_front();
            if (next.size != out.size()) {
                ADD_FAILURE() << "random request of " << out.size() << " bytes, script has "
                              << next.size;
                return fail(Error::Unexpected);
            }
            std::memcpy(out.data(), &next.bits, out.size()); // little-endian host
            return {};
        };
    }

    std::size_t left() const { return state_->script.size(); }
    void failWhenDone() { state_->fail_when_done = true; }

private:
    struct State {
        std::deque<Chance> script;
        bool fail_when_done = false;
    };
    std::shared_ptr<State> state_;
};

// A repeatable stream of bytes from a seeded engine, which a test can steer
// towards the pities: while `highDoubles(true)` holds, every double drawn is
// the highest below 1, so only the hard pities give four- and five-stars and
// every seventy-thirty without its guarantee is lost; coins and picks stay
// random.
class SeededSource {
public:
    explicit SeededSource(std::uint64_t seed) : state_(std::make_shared<State>(seed)) {}

    manager::RandomBytes bytes() const {
        return [state = state_](std::span<std::uint8_t> out) -> Status {
            if (out.size() == 8 && state->high.load()) {
                std::fill(out.begin(), out.end(), std::uint8_t{0xFF});
                return {};
            }
            for (auto& b : out)
                b = static_cast<std::uint8_t>(state->engine() >> 56);
            return {};
        };
    }

    void highDoubles(bool on) { state_->high.store(on); }

private:
    struct State {
        explicit State(std::uint64_t seed) : engine(seed) {}
        std::mt19937_64 engine;
        std::atomic<bool> high{false};
    };
    std::shared_ptr<State> state_;
};

} // namespace brisvane::gameserver::testing
