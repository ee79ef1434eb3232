#include "gameserver/src/data/velbrook_adapter.hpp"

#include "gameserver/src/data/table_reader.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>

namespace brisvane::gameserver::data::velbrook_adapter {

using game_config::Avatar;
using game_config::GameConfig;
using game_config::Relic;
// Read in file order: the avatars are the members of an object, and their
// order is the roster's (and decides which of two copies of an id gets the
// gear).
using json = nlohmann::ordered_json;

namespace {

// Avatar id -> position in the roster; a repeated id maps to the later one.
using RosterIndex = std::unordered_map<std::uint32_t, std::size_t>;

// The avatars in file order, each with the default light cone, into `roster`.
RosterIndex readAvatars(const json& root, FieldReader& r, std::vector<Avatar>& roster) {
    RosterIndex by_id;
    const json* avatars = r.optObject(root, "avatars");
    if (!avatars) return by_id;
    auto list_scope = r.enter("avatars");
    for (const auto& [member, a] : avatars->items()) {
        auto scope = r.enter(member);
        if (!r.expectObject(a, "(avatar)")) break;
        Avatar avatar;
        avatar.id = r.u32(a, "avatar_id");
        avatar.level = r.u32(a, "level");
        avatar.promotion = r.u32(a, "promotion");
        avatar.hp = r.optU32(a, "max_hp").value_or(10000);
        avatar.sp = r.optU32(a, "sp_max").value_or(100);
        if (auto sp = r.optU32(a, "sp_value")) avatar.sp = *sp;
        if (const json* data = r.optObject(a, "data"))
            avatar.rank = r.optU32(*data, "rank").value_or(0);
        // Present means on, whatever the value.
        avatar.use_technique = FieldReader::find(a, "techniques") != nullptr;
        avatar.lightcone = {.id = 0, .rank = 1, .level = 1, .promotion = 0};
        if (!r.ok()) break;
        roster.push_back(std::move(avatar));
        by_id[roster.back().id] = roster.size() - 1;
    }
    return by_id;
}

// Each light cone replaces its owner's; one whose owner is not in the roster
// is read and dropped.
void readLightcones(const json& root, FieldReader& r, const RosterIndex& by_id,
                    std::vector<Avatar>& roster) {
    const json* lightcones = r.optArray(root, "lightcones");
    if (!lightcones) return;
    std::size_t index = 0;
    for (const auto& lc : *lightcones) {
        auto scope = r.enter("lightcones", index++);
        if (!r.expectObject(lc, "(light cone)")) break;
        auto owner = r.u32(lc, "equip_avatar");
        game_config::Lightcone cone;
        cone.id = r.u32(lc, "item_id");
        cone.level = r.u32(lc, "level");
        cone.promotion = r.u32(lc, "promotion");
        cone.rank = r.u32(lc, "rank");
        if (!r.ok()) break;
        auto it = by_id.find(owner);
        if (it != by_id.end()) roster[it->second].lightcone = cone;
    }
}

// Each relic joins its owner's; of one whose owner is not in the roster, only
// the owner is read.
void readRelics(const json& root, FieldReader& r, const RosterIndex& by_id,
                std::vector<Avatar>& roster) {
    const json* relics = r.optArray(root, "relics");
    if (!relics) return;
    std::size_t index = 0;
    for (const auto& rel : *relics) {
        auto scope = r.enter("relics", index++);
        if (!r.expectObject(rel, "(relic)")) break;
        auto owner = r.u32(rel, "equip_avatar");
        if (!r.ok()) break;
        auto it = by_id.find(owner);
        if (it == by_id.end()) continue; // the rest of the record is not read
        Relic relic;
        relic.id = r.u32(rel, "relic_id");
        relic.level = r.u32(rel, "level");
        relic.main_affix_id = r.u32(rel, "main_affix_id");
        if (const json* subs = r.optArray(rel, "sub_affixes")) {
            relic.sub_count =
                static_cast<std::uint32_t>(std::min<std::size_t>(subs->size(), 0xFFFFFFFFu));
            std::array<std::uint32_t*, 12> slots = {
                &relic.stat1, &relic.cnt1, &relic.step1, &relic.stat2, &relic.cnt2, &relic.step2,
                &relic.stat3, &relic.cnt3, &relic.step3, &relic.stat4, &relic.cnt4, &relic.step4};
            std::size_t n = 0;
            for (const auto& sub : *subs) {
                auto sub_scope = r.enter("sub_affixes", n);
                if (!r.expectObject(sub, "(sub-affix)")) break;
                auto stat = r.u32(sub, "sub_affix_id");
                auto cnt = r.u32(sub, "count");
                auto step = r.u32(sub, "step");
                if (n < 4) {
                    *slots[n * 3] = stat;
                    *slots[n * 3 + 1] = cnt;
                    *slots[n * 3 + 2] = step;
                }
                ++n;
            }
        }
        if (!r.ok()) break;
        roster[it->second].relics.push_back(relic);
    }
}

// The stage, its cycles, the blessings and the monster waves; the monster
// level rises to the highest level of a monster that has an id.
void readBattle(const json& root, FieldReader& r, game_config::BattleConfig& b) {
    const json* battle = r.optObject(root, "battle_config");
    if (!battle) return;
    auto scope = r.enter("battle_config");
    b.stage_id = r.optU32(*battle, "stage_id").value_or(0);
    b.cycle_count = r.optU32(*battle, "cycle_count").value_or(0);
    if (const json* blessings = r.optArray(*battle, "blessings")) {
        std::size_t index = 0;
        for (const auto& blessing : *blessings) {
            auto bscope = r.enter("blessings", index++);
            if (!r.expectObject(blessing, "(blessing)")) break;
            if (auto id = r.optU32(blessing, "id")) b.blessings.push_back(*id);
            if (!r.ok()) break;
        }
    }
    const json* waves = r.optArray(*battle, "monsters");
    if (!waves) return;
    std::uint64_t total = 0;
    std::size_t w = 0;
    for (const auto& wave_json : *waves) {
        auto wscope = r.enter("monsters", w++);
        if (!r.expectArray(wave_json, "(wave)")) break;
        std::vector<std::uint32_t> wave;
        std::uint64_t in_wave = 0;
        std::size_t m = 0;
        for (const auto& monster : wave_json) {
            auto mscope = r.enter("(monster)", m++);
            if (!r.expectObject(monster, "(monster)")) break;
            auto id = r.optU32(monster, "monster_id");
            if (!id) id = r.optU32(monster, "id");
            auto amount = r.optU32(monster, "amount").value_or(1);
            auto level = r.optU32(monster, "level").value_or(1);
            if (!r.ok()) break;
            if (!id) continue;
            b.monster_level = std::max(b.monster_level, level);
            in_wave += amount;
            total += amount;
            if (in_wave > kMaxWaveMonsters) {
                r.reject(Error::InvalidFormat, "amount",
                         fmt::format("more than {} monsters in one wave", kMaxWaveMonsters));
                break;
            }
            if (total > kMaxBattleMonsters) {
                r.reject(Error::InvalidFormat, "amount",
                         fmt::format("more than {} monsters in the battle", kMaxBattleMonsters));
                break;
            }
            wave.insert(wave.end(), amount, *id);
        }
        if (!r.ok()) break;
        b.monster_wave.push_back(std::move(wave));
    }
}

} // namespace

// Each section is read only when those before it were read without error.
Result<GameConfig> convert(const json& root, FieldReader& r) {
    GameConfig config;
    config.battle_config.monster_level = 1;
    if (!r.expectObject(root, "(root)")) return fail(r.error());
    const RosterIndex by_id = readAvatars(root, r, config.avatar_config);
    if (!r.ok()) return fail(r.error());
    readLightcones(root, r, by_id, config.avatar_config);
    if (!r.ok()) return fail(r.error());
    readRelics(root, r, by_id, config.avatar_config);
    if (!r.ok()) return fail(r.error());
    readBattle(root, r, config.battle_config);
    if (!r.ok()) return fail(r.error());
    return config;
}

Result<std::optional<GameConfig>> loadFromVelbrook(const std::filesystem::path& workdir) {
    auto path = workdir / kFileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::optional<GameConfig>{};
    auto config = loadDataFileAs<GameConfig>(path, kFileName, convert, {.max_size = kMaxFileSize});
    if (!config) {
        // Removed between the check and the read: as if it never existed.
        if (config.error() == Error::FileNotFound) return std::optional<GameConfig>{};
        return fail(config.error());
    }
    return std::optional<GameConfig>(std::move(*config));
}

} // namespace brisvane::gameserver::data::velbrook_adapter
