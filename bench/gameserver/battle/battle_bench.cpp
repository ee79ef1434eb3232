// Building the configured battle and encoding it, next to encoding the same
// built message alone. The ratio (build + encode - encode) / encode is what
// the build costs per byte the client gets, and the runs over several sizes
// show how the build grows with the data.
//
// The data set: the sample data of the repository root, with the configured
// battle scaled up in memory to N monsters in waves of five. The battle lineup
// is the sample's four configured avatars, each with six relics and its skill
// tree; the tables are the sample's.

#include "gameserver/src/manager/battle_mgr.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/battle.pb.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace brisvane;
using namespace brisvane::gameserver;

constexpr std::uint32_t kWaveSize = 5;

// The sample data with `monsters` monsters in the configured battle.
std::unique_ptr<GameGlobals> scaledGlobals(std::uint32_t monsters) {
    auto globals = initGameGlobals(BRISVANE_SOURCE_DIR);
    if (!globals) {
        std::fprintf(stderr, "cannot load the sample data: %s\n",
                     std::string(name(globals.error())).c_str());
        std::abort();
    }
    auto& g = **globals;
    auto config = *g.global_game_config_cache.gameConfig();
    auto& waves = config.battle_config.monster_wave;
    waves.assign(monsters / kWaveSize, {});
    for (std::uint32_t i = 0; i < monsters; ++i)
        waves[i / kWaveSize].push_back(3013010 + i);
    g.global_game_config_cache.setGameConfig(
        std::make_shared<const data::game_config::GameConfig>(std::move(config)));
    g.selected_avatar_id = {1304, 1313, 1406, 1004};
    return std::move(*globals);
}

void BM_BuildAndEncode(benchmark::State& state) {
    const auto monsters = static_cast<std::uint32_t>(state.range(0));
    auto globals = scaledGlobals(monsters);
    const manager::BattleManager builder{*globals};
    proto::Buffer out;
    for (auto _ : state) {
        auto battle = builder.createBattle();
        if (!battle) state.SkipWithError("the battle was not built");
        out.clear();
        encode(*battle, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetComplexityN(monsters);
    state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_EncodeOnly(benchmark::State& state) {
    const auto monsters = static_cast<std::uint32_t>(state.range(0));
    auto globals = scaledGlobals(monsters);
    const auto battle = manager::BattleManager{*globals}.createBattle();
    if (!battle) {
        state.SkipWithError("the battle was not built");
        return;
    }
    proto::Buffer out;
    for (auto _ : state) {
        out.clear();
        encode(*battle, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetComplexityN(monsters);
    state.counters["bytes"] = static_cast<double>(out.size());
}

BENCHMARK(BM_BuildAndEncode)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_EncodeOnly)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
