// The worked byte examples of the message families, through our generated
// encoders and decoders. The bytes come from messages_examples.json, which the
// python reference checks against the schema independently.

#include "tests/protocol/messages_examples.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>

namespace brisvane::proto::testing {

// Blanks are stripped first, then the digits are read two at a time, so "0A 01 41" becomes
// "0A0141" and gives three bytes. An odd trailing digit is dropped by the i + 1 bound. std::stoul
// throws when a pair does not start with a hex digit.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes two uppercase digits per byte, with a space before every byte but the first, so {0x0A,
// 0x01} gives "0A 01" and empty input gives "". buf fits a space, two digits and the terminating
// zero.
std::string toHex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char buf[4];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
        out += buf;
    }
    return out;
}

namespace {

// One entry of the JSON file. decode_only skips the encoding check and encode_only skips the
// decoding check.
struct Example {
    std::string name;
    std::string hex;
    bool decode_only = false;
    bool encode_only =
        false; // our decoder refuses what the encoder may write (an enumeration below 0)
};

// Entries whose "cpp" key is false are left out, and a missing "cpp" counts as true. Missing flags
// default to false, and a missing name or hex makes at() throw.
std::vector<Example> loadExamples() {
    std::ifstream in(BRISVANE_SOURCE_DIR "/tests/protocol/messages_examples.json");
    auto doc = nlohmann::json::parse(in);
    std::vector<Example> out;
    for (const auto& e : doc) {
        if (!e.value("cpp", true)) continue;
        out.push_back({e.at("name").get<std::string>(), e.at("hex").get<std::string>(),
                       e.value("decode_only", false), e.value("encode_only", false)});
    }
    return out;
}

// Built once, on the first call, then reused. A name that appears in two lists fails the test, and
// emplace keeps the first record for it.
const std::map<std::string, Sample>& samples() {
    static const std::map<std::string, Sample> all = [] {
        std::map<std::string, Sample> m;
        for (auto list : {playerSamples(), worldSamples(), battleSamples()})
            for (auto& [name, s] : list)
                EXPECT_TRUE(m.emplace(name, s).second) << "twice: " << name;
        return m;
    }();
    return all;
}

// Checks the pairing both ways: every example needs a record, no example name may repeat, and
// every record needs bytes.
TEST(MessageExamples, EveryExampleHasItsRecord) {
    auto examples = loadExamples();
    ASSERT_FALSE(examples.empty());
    std::map<std::string, int> named;
    for (const auto& e : examples) {
        EXPECT_TRUE(samples().contains(e.name)) << "no record for: " << e.name;
        // operator[] starts each count at 0, so the first sighting of a name gives 1 and any later
        // one gives 2 or more.
        EXPECT_EQ(++named[e.name], 1) << "example named twice: " << e.name;
    }
    for (const auto& [name, s] : samples())
        EXPECT_TRUE(named.contains(name)) << "no bytes for: " << name;
}

// Compares hex text rather than byte vectors so a failure prints readable bytes. Passing the JSON
// hex through fromHex and toHex evens out its spacing and letter case.
TEST(MessageExamples, EncodingGivesTheWorkedExampleBytes) {
    for (const auto& e : loadExamples()) {
        // Names without a record are skipped here because the first test already reports them.
        if (e.decode_only || !samples().contains(e.name)) continue;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(toHex(samples().at(e.name).encode()), toHex(fromHex(e.hex)));
    }
}

// mismatch returns empty text only when the bytes decode to a record equal to the sample.
TEST(MessageExamples, DecodingGivesTheRecord) {
    for (const auto& e : loadExamples()) {
        if (e.encode_only || !samples().contains(e.name)) continue;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(samples().at(e.name).mismatch(fromHex(e.hex)), "");
    }
}

// Cases that python cannot stand for: an absent map value, duplicate map keys,
// a negative zero, and the refusals of our stricter decoder.

TEST(MessageExamples, MapEntryWithoutValueKeepsItsAbsence) {
    struct Case {
        const char* name;
        Sample record;
        const char* hex;
    };
    // Each case is checked in both directions: the record must encode to this hex, and this hex
    // must decode back to an equal record. That keeps an absent value and a present empty one
    // apart.
    const Case cases[] = {
        {"battle target key 0, value absent", sample(make<SceneBattleInfo>([](auto& m) {
             m.battle_target_info.emplace_back(0, std::nullopt);
         })),
         "F2 4F 00"},
        {"boss equipment key 0, value absent", sample(make<ChallengeBossInfo>([](auto& m) {
             m.challenge_avatar_equipment_map.emplace_back(0, std::nullopt);
         })),
         "4A 00"},
        {"battle target key 3, value present and empty", sample(make<SceneBattleInfo>([](auto& m) {
             m.battle_target_info.emplace_back(3, BattleTargetList{});
         })),
         "F2 4F 04 08 03 12 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(c.record.encode()), c.hex);
        EXPECT_EQ(c.record.mismatch(fromHex(c.hex)), "");
    }
}

// custom_values is a list of pairs rather than a map, so both "a" entries survive in arrival
// order. The entry sent without a value holds 0.0f.
TEST(MessageExamples, RepeatedMapKeysStayInArrivalOrder) {
    // custom_values: ("a", 1.0), ("a", 2.0), then ("b") with no value.
    auto stats = decode<BattleStatistics>(
        fromHex("6A 08 0A 01 61 15 00 00 80 3F 6A 08 0A 01 61 15 00 00 00 40 6A 03 0A 01 62"));
    ASSERT_TRUE(stats.has_value());
    const std::vector<std::pair<std::string, float>> expected{
        {"a", 1.0f}, {"a", 2.0f}, {"b", 0.0f}};
    EXPECT_EQ(stats->custom_values, expected);
}

// The encoder leaves out -0.0f the same way it leaves out a default field, so the whole encoding
// is empty text.
TEST(MessageExamples, NegativeZeroIsLeftOut) {
    EXPECT_EQ(toHex(sample(make<BuffInfo>([](auto& m) { m.life_time = -0.0f; })).encode()), "");
}

// Returns "decoded" on success, otherwise the error's name, so one table can list both refusals
// and acceptances.
template <typename T> std::string decodeError(std::string_view hex) {
    auto r = decode<T>(fromHex(hex));
    return r ? std::string("decoded") : std::string(name(r.error()));
}

TEST(MessageExamples, DecodersRefuseWhatTheirFieldsDoNotAccept) {
    struct Case {
        const char* name;
        std::string (*run)(std::string_view);
        const char* hex;
        const char* result;
    };
    // The result column holds either an error name or "decoded". Acceptances such as "int32 of -1
    // in ten bytes" sit next to near-identical refusals such as "int32 of 2^32-1 in five bytes".
    const Case cases[] = {
        {"login platform of -1", decodeError<PlayerLoginCsReq>, "40 FF FF FF FF FF FF FF FF FF 01",
         "InvalidInput"},
        {"login random sent length-delimited", decodeError<PlayerLoginCsReq>, "0A 01 2A",
         "InvalidInput"},
        {"coordinate beyond 32 bits", decodeError<Vector>, "28 80 80 80 80 10", "InvalidInput"},
        {"coordinate sent length-delimited", decodeError<Vector>, "2A 00", "InvalidInput"},
        {"battle end status of -1", decodeError<PVEBattleResultCsReq>,
         "68 FF FF FF FF FF FF FF FF FF 01", "InvalidInput"},
        {"int32 of -1 in ten bytes", decodeError<MCEFOBIDPCH>, "30 FF FF FF FF FF FF FF FF FF 01",
         "decoded"},
        {"int32 of 2^32-1 in five bytes", decodeError<MCEFOBIDPCH>, "30 FF FF FF FF 0F",
         "InvalidInput"},
        {"double sent length-delimited", decodeError<BattleStatistics>, "2A 00", "InvalidInput"},
        {"packed doubles cut short", decodeError<JIJOGBNFIAH>,
         "22 0C 00 00 00 00 00 00 F8 3F 00 00 00 00", "NotEnoughData"},
        {"lineup type of -1", decodeError<ReplaceLineupCsReq>, "50 FF FF FF FF FF FF FF FF FF 01",
         "InvalidInput"},
        {"scene entry with a vector and a number", decodeError<EnterSceneCsReq>,
         "2A 02 70 01 30 05", "decoded"},
        {"scene entry number sent length-delimited", decodeError<EnterSceneCsReq>, "32 00",
         "InvalidInput"},
        {"scene entry vector sent as a number", decodeError<EnterSceneCsReq>, "28 01",
         "InvalidInput"},
        {"peak lineups sent as a number", decodeError<SetChallengePeakMobLineupAvatarCsReq>,
         "08 01", "InvalidInput"},
        {"peak group sent length-delimited", decodeError<SetChallengePeakMobLineupAvatarCsReq>,
         "12 00", "InvalidInput"},
        {"peak id sent length-delimited", decodeError<ChallengePeakLineup>, "4A 00",
         "InvalidInput"},
        {"gateway address sent as a number", decodeError<GateServer>, "60 01", "InvalidInput"},
        {"gateway fields it does not know", decodeError<GateServer>, "38 01 80 7D 01", "decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(c.hex), c.result);
    }
}

// When the same field arrives twice, the later value replaces the earlier one, so only "b"
// remains.
TEST(MessageExamples, GatewayKeepsTheLastOfARepeatedAddress) {
    auto gate = decode<GateServer>(fromHex("62 01 61 62 01 62"));
    ASSERT_TRUE(gate.has_value());
    EXPECT_EQ(gate->asset_bundle_url, "b");
}

} // namespace

} // namespace brisvane::proto::testing
