/*
 * Parses config.json into a GameConfig and decodes the relic strings it holds. parseConfig reads
 * the battle section and then the avatar list through the shared FieldReader, checking its error
 * state after each group of reads. Each relic string goes to parseRelic, which splits on commas,
 * reads up to four "stat:count:step" sub-affixes with parseStatCount, then the four head numbers
 * with parseRelicNumber. A relic that fails is reported through the reader, which ends that
 * avatar's relic list and makes the whole parse fail.
 */
#include "gameserver/src/data/game_config.hpp"

#include "common/log.hpp"
#include "gameserver/src/data/table_reader.hpp"

#include <array>

namespace brisvane::gameserver::data::game_config {

using nlohmann::json;

namespace {

// Plain ASCII digit test, independent of locale.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Digits build up in 64 bits and are checked after each one, so the value cannot wrap before the
// test: "4294967295" fits, "4294967296" fails on its last digit with Overflow. "1_000" gives 1000,
// "-0" gives 0, "-1" overflows, and a bare "+" fails as empty.
Result<std::uint32_t> parseRelicNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Empty text, before or after the sign, is InvalidCharacter.
    if (text.empty()) return fail(Error::InvalidCharacter);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            // An underscore must sit between two digits: "_1" and "1_" fail at the ends, and
            // "1__0" fails because its second '_' follows another '_'.
            if (i == 0 || i + 1 == text.size() || !isDigit(text[i - 1]) || !isDigit(text[i + 1]))
                return fail(Error::InvalidCharacter);
            continue;
        }
        if (!isDigit(c)) return fail(Error::InvalidCharacter);
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // A negative number fits only when it is zero.
        if (value > 0xFFFFFFFFu || (negative && value != 0)) return fail(Error::Overflow);
    }
    return static_cast<std::uint32_t>(value);
}

Result<StatCount> parseStatCount(std::string_view text) {
    // Splits at the first two colons only; anything after the second, further colons included,
    // goes to step and fails there: "1:2:3:4" gives step "3:4", InvalidCharacter. "27:3:1" gives
    // {27, 3, 1}.
    auto first = text.find(':');
    if (first == std::string_view::npos) return fail(Error::InvalidFormat);
    auto second = text.find(':', first + 1);
    if (second == std::string_view::npos) return fail(Error::InvalidFormat);
    // Parsed in the order stat, count, step, so the first bad field's error is the one returned.
    auto stat = parseRelicNumber(text.substr(0, first));
    if (!stat) return fail(stat.error());
    auto count = parseRelicNumber(text.substr(first + 1, second - first - 1));
    if (!count) return fail(count.error());
    auto step = parseRelicNumber(text.substr(second + 1));
    if (!step) return fail(step.error());
    return StatCount{*stat, *count, *step};
}

Result<Relic> parseRelic(std::string_view text) {
    // At most eight pieces are used; counting the rest only tells "too few".
    std::array<std::string_view, 8> pieces{};
    std::size_t count = 0;
    std::size_t start = 0;
    // Running while start <= size takes the last piece too. Empty pieces are skipped and not
    // counted, so "1,,2" is two pieces. "61011,15,1,4,7:1:2" counts five.
    while (start <= text.size()) {
        auto end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            if (count < pieces.size()) pieces[count] = text.substr(start, end - start);
            ++count;
        }
        start = end + 1;
    }
    // Fewer than five non-empty pieces means the head and at least one sub-affix are not all
    // there.
    if (count < 5) {
        log::trace("relic parsing critical error (too few fields): " + log::escape(text));
        return fail(Error::InsufficientTokens);
    }
    Relic relic;
    // Three consecutive slots per sub-affix, so piece i writes slots (i - 4) * 3 onward.
    std::array<std::uint32_t*, 12> slots = {&relic.stat1, &relic.cnt1,  &relic.step1, &relic.stat2,
                                            &relic.cnt2,  &relic.step2, &relic.stat3, &relic.cnt3,
                                            &relic.step3, &relic.stat4, &relic.cnt4,  &relic.step4};
    // Sub-affixes first, then the head numbers: the first failure in that
    // order is the one reported.
    for (std::size_t i = 4; i < std::min<std::size_t>(count, 8); ++i) {
        // Piece 5 fills stat2, cnt2 and step2. Pieces past the eighth are counted but never
        // parsed, so at most four sub-affixes are read, and slots without a piece stay 0.
        auto sc = parseStatCount(pieces[i]);
        if (!sc) return fail(sc.error());
        std::size_t slot = (i - 4) * 3;
        *slots[slot] = sc->stat;
        *slots[slot + 1] = sc->count;
        *slots[slot + 2] = sc->step;
    }
    // The four head numbers come from pieces 0 to 3, which the count check above guarantees are
    // filled.
    std::array<std::uint32_t*, 4> head = {&relic.id, &relic.level, &relic.main_affix_id,
                                          &relic.sub_count};
    for (std::size_t i = 0; i < head.size(); ++i) {
        auto n = parseRelicNumber(pieces[i]);
        if (!n) return fail(n.error());
        *head[i] = *n;
    }
    return relic;
}

Result<GameConfig> parseConfig(const json& root, FieldReader& r) {
    GameConfig config;
    // A root that is not an object fails at once with the reader's error.
    if (!r.expectObject(root, "(root)")) return fail(r.error());

    const json& battle = r.object(root, "battle_config");
    if (!r.ok()) return fail(r.error());
    {
        auto scope = r.enter("battle_config");
        BattleConfig& b = config.battle_config;
        b.battle_id = r.u32(battle, "battle_id");
        b.stage_id = r.u32(battle, "stage_id");
        b.cycle_count = r.u32(battle, "cycle_count");
        b.monster_level = r.u32(battle, "monster_level");
        const json& waves = r.array(battle, "monster_wave");
        // Stops at the first bad wave. The waves read so far stay in b, but the check below
        // returns the error.
        for (const auto& wave : waves) {
            b.monster_wave.push_back(r.asU32List(wave, "monster_wave"));
            if (!r.ok()) break;
        }
        b.blessings = r.u32List(battle, "blessings");
        // One check for the whole section: it relies on the reader's error state rather than on
        // each read's own result.
        if (!r.ok()) return fail(r.error());
    }

    const json& avatars = r.array(root, "avatar_config");
    // readRecordList calls the lambda once for each entry of avatar_config.
    config.avatar_config = readRecordList<Avatar>(r, avatars, "avatar_config", [&](const json& e) {
        Avatar a;
        a.id = r.u32(e, "id");
        a.hp = r.u32(e, "hp");
        a.sp = r.u32(e, "sp");
        a.level = r.u32(e, "level");
        a.promotion = r.u32(e, "promotion");
        a.rank = r.u32(e, "rank");
        a.use_technique = r.boolean(e, "use_technique");
        const json& lc = r.object(e, "lightcone");
        // Lightcone fields are read only if the object was found; otherwise they stay 0 and the
        // reader's error fails the parse below.
        if (r.ok()) {
            auto scope = r.enter("lightcone");
            a.lightcone.id = r.u32(lc, "id");
            a.lightcone.rank = r.u32(lc, "rank");
            a.lightcone.level = r.u32(lc, "level");
            a.lightcone.promotion = r.u32(lc, "promotion");
        }
        const json& relics = r.array(e, "relics");
        for (const auto& text : relics) {
            // An earlier failure in this avatar's fields stops relic reading.
            if (!r.ok()) break;
            if (!text.is_string()) {
                r.reject(Error::InvalidFormat, "relics", "expected an array of strings");
                break;
            }
            const auto& s = text.get_ref<const std::string&>();
            auto relic = parseRelic(s);
            if (!relic) {
                // The message carries the escaped relic text and the error's name, and the first
                // bad relic ends the list.
                r.reject(relic.error(), "relics",
                         fmt::format("relic \"{}\": {}", log::escape(s), name(relic.error())));
                break;
            }
            a.relics.push_back(*relic);
        }
        return a;
    });
    if (!r.ok()) return fail(r.error());
    return config;
}

} // namespace brisvane::gameserver::data::game_config
