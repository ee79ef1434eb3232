// Building the scene record of one entry with N props and monsters (half
// each, spread over N / 100 groups; seven configured avatars at the
// teleport) and encoding it, next to encoding the same built record alone.
// The difference of the two is the build; the goal is a build no dearer than
// the encoding, growing no faster than the data.

#include "gameserver/src/data/game_config_cache.hpp"
#include "gameserver/src/manager/scene_mgr.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace brisvane;
using namespace brisvane::gameserver;

// Plane, floor, entry and teleport ids passed to createScene; kEntry and kTeleport match the
// target entry and its teleport built below.
constexpr std::uint32_t kPlane = 20422;
constexpr std::uint32_t kFloor = 20422001;
constexpr std::uint32_t kEntry = 2042201;
constexpr std::uint32_t kTeleport = 1025;

// A cache holding one entry of `count` props and monsters, plus a few other
// entries of the same plane that the build walks past.
std::unique_ptr<data::GameConfigCache> makeCache(std::uint32_t count) {
    // The cache is filled in memory instead of loaded from files, so only the build and encoding
    // are timed.
    auto cache = std::make_unique<data::GameConfigCache>();
    data::game_config::GameConfig config;
    for (std::uint32_t id : {1304u, 1313u, 1406u, 1004u, 8001u, 1001u, 1224u}) {
        data::game_config::Avatar avatar;
        avatar.id = id;
        config.avatar_config.push_back(avatar);
    }
    cache->setGameConfig(std::make_shared<const data::game_config::GameConfig>(std::move(config)));

    // One group per 100 items plus one, so fewer than 100 items still give one group and the
    // modulo below never divides by zero; 2500 items give 26 groups.
    const std::uint32_t groups = count / 100 + 1;
    data::res_config::ResConfig entry;
    entry.plane_id = kPlane;
    entry.entry_id = kEntry;
    // Each pass adds one prop and one monster, so count / 2 passes give `count` items; 2500 gives
    // 1250 of each.
    for (std::uint32_t i = 0; i < count / 2; ++i) {
        // Prop and monster of the same index share a position; i = 0 gives (-50000, 18800, 0), and
        // y repeats every 700 items.
        const data::res_config::Vector pos{static_cast<std::int32_t>(i * 13) - 50000,
                                           18800 + static_cast<std::int32_t>(i % 700),
                                           static_cast<std::int32_t>(i * 7)};
        // Multiplying by 7919 scatters consecutive props over the groups; with 26 groups, prop 1
        // lands in group 15.
        entry.props.push_back({.group_id = (i * 7919) % groups,
                               .inst_id = i,
                               .prop_state = 12,
                               .pos = pos,
                               .rot = {0, 90000, 0},
                               .prop_id = 60302 + i % 5});
        // The monster multiplier scatters monsters differently from props; with 26 groups, monster
        // 1 lands in group 1, and monster 3 gets id 3013013 while monster 4 gets 1012014.
        entry.monsters.push_back({.group_id = (i * 104729) % groups,
                                  .inst_id = i,
                                  .event_id = 20422100 + i,
                                  .pos = pos,
                                  .rot = {0, 180000, 0},
                                  // Every other monster keeps its own id.
                                  .monster_id = (i % 2 ? 3013010 : 1012010) + i % 1000});
    }
    // The single teleport carries kTeleport, so the build finds it in the target entry.
    entry.teleports.push_back({.anchor_id = 1,
                               .group_id = 1,
                               .inst_id = 1,
                               .pos = {-11220, 18870, 56450},
                               .rot = {},
                               .teleport_id = kTeleport});
    // Four entries of the same plane with ids kEntry + 1 to kEntry + 4, 50 default props each and
    // their own teleport ids, pushed before the target so a scan over the list passes them first.
    for (std::uint32_t other = 1; other <= 4; ++other) {
        data::res_config::ResConfig far;
        far.plane_id = kPlane;
        far.entry_id = kEntry + other;
        far.props.resize(50);
        far.teleports.emplace_back().teleport_id = kTeleport + other;
        cache->res_config.scene_config.push_back(std::move(far));
    }
    cache->res_config.scene_config.push_back(std::move(entry));

    // 200 main missions with ids 1000101 to 1000300.
    for (std::uint32_t i = 0; i < 200; ++i)
        cache->main_mission_config.main_mission_config.push_back({1000101 + i});
    // Three saved values for the requested floor, the last given with empty braces.
    cache->saved_values_config.floor_saved_values.push_back(
        {.saved_values = {{"FSV_ChestOpened", 3}, {"FSV_DoorState", 1}, {"FSV_Tutorial", {}}},
         .floor_id = kFloor});
    return cache;
}

// Aborts when no scene is built, since every timing would otherwise measure a failure; the result
// is moved out of the returned wrapper.
proto::SceneInfo build(const data::GameConfigCache& cache) {
    auto scene = manager::SceneManager{cache}.createScene(kPlane, kFloor, kEntry, kTeleport);
    if (!scene) std::abort();
    return std::move(*scene);
}

// Complexity N and items per iteration use the requested item count; the bytes counter is the size
// of the last encoding, and the build-only run passes 0.
void setCounters(benchmark::State& state, std::size_t bytes) {
    state.SetComplexityN(state.range(0));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SceneBuildAndEncode(benchmark::State& state) {
    auto cache = makeCache(static_cast<std::uint32_t>(state.range(0)));
    proto::Buffer out;
    for (auto _ : state) {
        out.clear();
        proto::encode(build(*cache), out);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, out.size());
}

void BM_SceneEncodeOnly(benchmark::State& state) {
    auto cache = makeCache(static_cast<std::uint32_t>(state.range(0)));
    const proto::SceneInfo scene = build(*cache);
    proto::Buffer out;
    for (auto _ : state) {
        out.clear();
        proto::encode(scene, out);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, out.size());
}

// Keeping the entity list's data pointer observable stops the build from being optimised away when
// nothing is encoded.
void BM_SceneBuildOnly(benchmark::State& state) {
    auto cache = makeCache(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        auto scene = build(*cache);
        benchmark::DoNotOptimize(scene.entity_list.data());
    }
    setCounters(state, 0);
}

// DenseRange gives eight sizes, 2500 to 20000 in steps of 2500; Complexity() without an argument
// lets the library fit the growth curve.
void sizes(benchmark::internal::Benchmark* b) {
    b->DenseRange(2500, 20000, 2500)->Complexity()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_SceneBuildAndEncode)->Apply(sizes);
BENCHMARK(BM_SceneEncodeOnly)->Apply(sizes);
BENCHMARK(BM_SceneBuildOnly)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
