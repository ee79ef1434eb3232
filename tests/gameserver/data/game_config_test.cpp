// The battle configuration: config.json with its relic texts, and the
// shared player-data export.

#include "data_test_util.hpp"

#include "gameserver/src/data/game_config.hpp"
#include "gameserver/src/data/json_file.hpp"
#include "gameserver/src/data/velbrook_adapter.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver::data;
using namespace brisvane::gameserver::data::game_config;
using brisvane::datatest::LogCapture;
using brisvane::datatest::TempDir;

namespace {

// A JSON syntax error is returned before any field is read; each parse uses a fresh FieldReader.
Result<GameConfig> parseConfigText(std::string_view text) {
    auto tree = parseJson(text);
    if (!tree) return fail(tree.error());
    FieldReader reader;
    return parseConfig(*tree, reader);
}

Result<GameConfig> convertText(std::string_view text, std::string* message = nullptr) {
    // Ordered parsing keeps members in file order, which the conversion needs because avatars
    // follow the order in the file.
    auto tree = parseOrderedJson(text);
    if (!tree) return fail(tree.error());
    FieldReader reader;
    auto out = velbrook_adapter::convert(*tree, reader);
    // The reader's message is copied after a failed conversion as well as after a successful one,
    // and only when the caller asks for it.
    if (message) *message = reader.message();
    return out;
}

// Fields hold 1..10 so that each one can be checked by its value; the relics text is spliced in
// raw, so callers can pass arrays of the wrong shape.
std::string avatarJson(std::string_view relics) {
    return std::string(R"({"id": 1, "hp": 2, "sp": 3, "level": 4, "promotion": 5, "rank": 6,
        "use_technique": true, "lightcone": {"id": 7, "rank": 8, "level": 9, "promotion": 10},
        "relics": )") +
           std::string(relics) + "}";
}

// Battle fields hold 1..7, with an empty first wave; the avatars text is spliced in unchecked.
std::string configJson(std::string_view avatars) {
    return std::string(R"({"battle_config": {"battle_id": 1, "stage_id": 2, "cycle_count": 3,
        "monster_level": 4, "monster_wave": [[], [5]], "blessings": [6, 7]},
        "avatar_config": )") +
           std::string(avatars) + "}";
}

} // namespace

TEST(RelicTextTest, Slots) {
    struct Case {
        const char* text;
        Relic relic;
    };
    // Relic text is id, level, main affix, sub count, then stat:cnt:step slots. Empty fields and a
    // trailing comma are skipped. Only four slots are read, so a fifth token is ignored even when
    // it is not a number. sub_count is kept as written and not checked against the number of
    // slots. A leading '+', '_' between digits, "-0" and the largest 32-bit value are all
    // accepted.
    const Case cases[] = {
        {"61011,15,1,3,5:2:3",
         {.id = 61011,
          .level = 15,
          .main_affix_id = 1,
          .sub_count = 3,
          .stat1 = 5,
          .cnt1 = 2,
          .step1 = 3}},
        {"61011,15,1,1,,5:2:3,",
         {.id = 61011,
          .level = 15,
          .main_affix_id = 1,
          .sub_count = 1,
          .stat1 = 5,
          .cnt1 = 2,
          .step1 = 3}},
        {"1,2,3,9,1:1:1,2:2:2,3:3:3,4:4:4,this-is-ignored",
         {.id = 1,
          .level = 2,
          .main_affix_id = 3,
          .sub_count = 9,
          .stat1 = 1,
          .cnt1 = 1,
          .step1 = 1,
          .stat2 = 2,
          .cnt2 = 2,
          .step2 = 2,
          .stat3 = 3,
          .cnt3 = 3,
          .step3 = 3,
          .stat4 = 4,
          .cnt4 = 4,
          .step4 = 4}},
        {"+7,1_000,-0,0,4294967295:0:1",
         {.id = 7, .level = 1000, .sub_count = 0, .stat1 = 4294967295u, .step1 = 1}},
    };
    for (const auto& c : cases) {
        auto r = parseRelic(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(*r, c.relic) << c.text;
    }
}

TEST(RelicTextTest, Errors) {
    struct Case {
        const char* text;
        Error error;
    };
    // Empty slot parts, extra parts and a leading space give InvalidCharacter, as does a '_' at
    // either end of a number or a lone '+'. -1 and 2^32 give Overflow. A two-part slot within the
    // first four gives InvalidFormat.
    const Case cases[] = {
        {"61011,15,1,4", Error::InsufficientTokens}, {",,,", Error::InsufficientTokens},
        {"x,15,1,1,5:2", Error::InvalidFormat}, // the sub-affix is read first
        {"x,15,1,1,5:2:3", Error::InvalidCharacter}, {"1,15,1,1,5:2:3:4", Error::InvalidCharacter},
        {"1,15,1,1,5::3", Error::InvalidCharacter},  {"1,15,1,1, 5:2:3", Error::InvalidCharacter},
        {"1,-1,1,1,5:2:3", Error::Overflow},         {"4294967296,1,1,1,5:2:3", Error::Overflow},
        {"1,1,1,1,_5:2:3", Error::InvalidCharacter}, {"1,1,1,1,5_:2:3", Error::InvalidCharacter},
        {"1,1,1,+,5:2:3", Error::InvalidCharacter},  {"1,1,1,1,5:2:3,9:9", Error::InvalidFormat},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        auto r = parseRelic(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
        // Only the too-few-fields error has a fixed log line, which is compared exactly.
        if (c.error == Error::InsufficientTokens) {
            EXPECT_EQ(capture.text(),
                      std::string("relic parsing critical error (too few fields): ") + c.text +
                          "\n");
        }
    }
}

TEST(ConfigJsonTest, ParsesBattleAndAvatars) {
    auto relics = R"(["1,2,3,1,4:5:6", "7,8,9,0,1:1:1", "1,1,1,1,1:1:1", "1,1,1,1,1:1:1",
                      "1,1,1,1,1:1:1", "1,1,1,1,1:1:1", "1,1,1,1,1:1:1"])";
    // The first avatar has seven relics and the second has none.
    auto r = parseConfigText(configJson("[" + avatarJson(relics) + ", " + avatarJson("[]") + "]"));
    ASSERT_TRUE(r);
    const auto& b = r->battle_config;
    EXPECT_EQ(b.battle_id, 1u);
    EXPECT_EQ(b.stage_id, 2u);
    EXPECT_EQ(b.cycle_count, 3u);
    EXPECT_EQ(b.monster_level, 4u);
    EXPECT_EQ(b.monster_wave, (std::vector<std::vector<std::uint32_t>>{{}, {5}}));
    EXPECT_EQ(b.blessings, (std::vector<std::uint32_t>{6, 7}));
    ASSERT_EQ(r->avatar_config.size(), 2u);
    const auto& a = r->avatar_config[0];
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(a.hp, 2u);
    EXPECT_EQ(a.sp, 3u);
    EXPECT_EQ(a.rank, 6u);
    EXPECT_TRUE(a.use_technique);
    EXPECT_EQ(a.lightcone, (Lightcone{.id = 7, .rank = 8, .level = 9, .promotion = 10}));
    ASSERT_EQ(a.relics.size(), 7u); // more than six relics all load
    EXPECT_EQ(a.relics[1].id, 7u);
    EXPECT_TRUE(r->avatar_config[1].relics.empty());

    // An empty avatar list is valid.
    auto none = parseConfigText(configJson("[]"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->avatar_config.empty());
}

TEST(ConfigJsonTest, WrongShapes) {
    struct Case {
        std::string text;
        Error error;
    };
    // A relic given as a number, an avatar list given as an object, or a flat wave list gives
    // InvalidFormat. A negative battle_id gives InvalidFormat here, not the Overflow that relic
    // text gives. A missing battle_config or avatar field gives MissingField.
    const Case cases[] = {
        {configJson("[" + avatarJson(R"(["1,2,3"])") + "]"), Error::InsufficientTokens},
        {configJson("[" + avatarJson(R"([61011])") + "]"), Error::InvalidFormat},
        {configJson("[" + avatarJson(R"(["1,1,1,1,1:1:x"])") + "]"), Error::InvalidCharacter},
        {configJson("{}"), Error::InvalidFormat},
        {R"({"avatar_config": []})", Error::MissingField},
        {configJson(R"([{"id": 1}])"), Error::MissingField},
        {R"({"battle_config": {"battle_id": 1, "stage_id": 2, "cycle_count": 3,
             "monster_level": 4, "monster_wave": [5], "blessings": []}, "avatar_config": []})",
         Error::InvalidFormat},
        {R"({"battle_config": {"battle_id": -1, "stage_id": 2, "cycle_count": 3,
             "monster_level": 4, "monster_wave": [], "blessings": []}, "avatar_config": []})",
         Error::InvalidFormat},
    };
    for (const auto& c : cases) {
        // The capture only keeps error logs out of the test output; its text is not checked.
        LogCapture quiet;
        auto r = parseConfigText(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
    // "use_technique" must be a boolean.
    std::string avatar = avatarJson("[]");
    // The first "true" in avatarJson is use_technique's value; a numeric 1 is not accepted in its
    // place.
    avatar.replace(avatar.find("true"), 4, "1");
    auto r = parseConfigText(configJson("[" + avatar + "]"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidFormat);
}

TEST(VelbrookTest, ExampleFixture) {
    TempDir dir;
    std::filesystem::copy_file(datatest::sourceDir() /
                                   "tests/gameserver/data/fixtures/velbrook-data.json",
                               dir.path() / "velbrook-data.json");
    // The outer result carries errors; the inner optional is empty when there is no export file.
    auto loaded = velbrook_adapter::loadFromVelbrook(dir.path());
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    const GameConfig& c = **loaded;

    ASSERT_EQ(c.avatar_config.size(), 4u);
    // Defaults of an avatar that names nothing optional.
    const auto& plain = c.avatar_config[0];
    EXPECT_EQ(plain.id, 1001u);
    EXPECT_EQ(plain.hp, 10000u);
    EXPECT_EQ(plain.sp, 100u);
    EXPECT_EQ(plain.rank, 0u);
    EXPECT_FALSE(plain.use_technique);
    // Without a light cone given, the avatar gets id 0 with rank and level 1.
    EXPECT_EQ(plain.lightcone, (Lightcone{.id = 0, .rank = 1, .level = 1, .promotion = 0}));
    EXPECT_TRUE(plain.relics.empty());
    // Everything given.
    const auto& full = c.avatar_config[1];
    EXPECT_EQ(full.id, 1304u);
    EXPECT_EQ(full.hp, 1500u);
    EXPECT_EQ(full.sp, 60u); // "sp_value" wins over "sp_max"
    EXPECT_EQ(full.rank, 2u);
    EXPECT_TRUE(full.use_technique); // "techniques": []
    EXPECT_EQ(full.lightcone, (Lightcone{.id = 23002, .rank = 3, .level = 80, .promotion = 6}));
    ASSERT_EQ(full.relics.size(), 2u);
    EXPECT_EQ(full.relics[0], (Relic{.id = 61011,
                                     .level = 15,
                                     .main_affix_id = 1,
                                     .sub_count = 6,
                                     .stat1 = 1,
                                     .cnt1 = 1,
                                     .step1 = 1,
                                     .stat2 = 2,
                                     .cnt2 = 2,
                                     .step2 = 2,
                                     .stat3 = 3,
                                     .cnt3 = 3,
                                     .step3 = 3,
                                     .stat4 = 4,
                                     .cnt4 = 4,
                                     .step4 = 4}));
    // A relic may have no sub-affixes.
    EXPECT_EQ(full.relics[1].sub_count, 0u);
    // Two avatars with one id: light cones and relics go to the later one.
    EXPECT_EQ(c.avatar_config[2].id, 1406u);
    EXPECT_EQ(c.avatar_config[2].lightcone.id, 0u);
    EXPECT_TRUE(c.avatar_config[2].relics.empty());
    EXPECT_EQ(c.avatar_config[3].id, 1406u);
    EXPECT_EQ(c.avatar_config[3].sp, 120u);
    EXPECT_EQ(c.avatar_config[3].lightcone.id, 23004u);
    EXPECT_EQ(c.avatar_config[3].relics.size(), 1u);

    const auto& b = c.battle_config;
    EXPECT_EQ(b.battle_id, 0u);
    EXPECT_EQ(b.stage_id, 1010101u);
    EXPECT_EQ(b.cycle_count, 30u);
    EXPECT_EQ(b.blessings, (std::vector<std::uint32_t>{1000101, 1000102}));
    EXPECT_EQ(b.monster_level, 80u);
    // Waves keep their positions, the empty middle ones included.
    EXPECT_EQ(b.monster_wave, (std::vector<std::vector<std::uint32_t>>{
                                  {3013010, 3013010, 3013010, 1012010}, {}, {}, {3024010}}));
}

// Avatars come in file order, whatever their member names; of two with one
// id, the later in the file gets the gear, also when its name sorts first.
TEST(VelbrookTest, AvatarsInFileOrder) {
    TempDir dir;
    // Member "a" sorts first but is last in the file, so it is the 1406 that gets the gear.
    dir.write("velbrook-data.json", R"({
      "avatars": {
        "m": {"avatar_id": 1406, "level": 70, "promotion": 5},
        "z": {"avatar_id": 1001, "level": 80, "promotion": 6},
        "a": {"avatar_id": 1406, "level": 80, "promotion": 6}
      },
      "lightcones": [{"equip_avatar": 1406, "item_id": 23004, "level": 80, "promotion": 6,
                      "rank": 1}],
      "relics": [{"equip_avatar": 1406, "relic_id": 61031, "level": 15, "main_affix_id": 1}]
    })");
    auto loaded = velbrook_adapter::loadFromVelbrook(dir.path());
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    const auto& avatars = (*loaded)->avatar_config;
    ASSERT_EQ(avatars.size(), 3u);
    EXPECT_EQ(avatars[0].id, 1406u);
    EXPECT_EQ(avatars[0].level, 70u);
    EXPECT_EQ(avatars[1].id, 1001u);
    EXPECT_EQ(avatars[2].id, 1406u);
    EXPECT_EQ(avatars[2].level, 80u);
    EXPECT_EQ(avatars[0].lightcone.id, 0u);
    EXPECT_TRUE(avatars[0].relics.empty());
    EXPECT_EQ(avatars[2].lightcone.id, 23004u);
    ASSERT_EQ(avatars[2].relics.size(), 1u);
    EXPECT_EQ(avatars[2].relics[0].id, 61031u);
}

TEST(VelbrookTest, ConversionRules) {
    // An empty object converts without error: no avatars, monster level 1, no waves.
    auto empty = convertText("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->avatar_config.empty());
    EXPECT_EQ(empty->battle_config.monster_level, 1u);
    EXPECT_TRUE(empty->battle_config.monster_wave.empty());

    // A relic for an unknown avatar is skipped unread; a light cone for one
    // must still be whole.
    auto skipped = convertText(R"({"avatars": {"a": {"avatar_id": 1, "level": 1, "promotion": 0}},
        "relics": [{"equip_avatar": 99}],
        "lightcones": [{"equip_avatar": 99, "item_id": 1, "level": 1, "promotion": 0,
                        "rank": 1}]})");
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->avatar_config[0].relics.empty());

    struct Case {
        const char* text;
        Error error;
    };
    // Each case breaks one thing: avatars given as an array, a missing promotion, a "data" member
    // holding a number, a relic without relic_id, a negative monster id, a wave that is not an
    // array, or a stage id given as a string. The wave limit counts the whole wave, so two entries
    // of 600 each (1200 in total) fail.
    const Case cases[] = {
        {R"({"avatars": []})", Error::InvalidFormat},
        {R"({"avatars": {"a": {"avatar_id": 1, "level": 1}}})", Error::MissingField},
        {R"({"avatars": {"a": {"avatar_id": 1, "level": 1, "promotion": 0, "data": 3}}})",
         Error::InvalidFormat},
        {R"({"lightcones": [{"equip_avatar": 99, "item_id": 1}]})", Error::MissingField},
        {R"({"avatars": {"a": {"avatar_id": 1, "level": 1, "promotion": 0}},
             "relics": [{"equip_avatar": 1, "level": 1, "main_affix_id": 1}]})",
         Error::MissingField},
        {R"({"battle_config": {"monsters": [[{"id": -1}]]}})", Error::InvalidFormat},
        {R"({"battle_config": {"monsters": [{"id": 1}]}})", Error::InvalidFormat},
        {R"({"battle_config": {"stage_id": "1"}})", Error::InvalidFormat},
        // An amount in the billions would exhaust memory.
        {R"({"battle_config": {"monsters": [[{"id": 1, "amount": 4000000000}]]}})",
         Error::InvalidFormat},
        {R"({"battle_config": {"monsters": [[{"id": 1, "amount": 600},
                                             {"id": 2, "amount": 600}]]}})",
         Error::InvalidFormat},
    };
    for (const auto& c : cases) {
        auto r = convertText(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
    std::string message;
    auto big =
        convertText(R"({"battle_config": {"monsters": [[{"id": 1, "amount": 1001}]]}})", &message);
    ASSERT_FALSE(big);
    EXPECT_NE(message.find("more than 1000 monsters in one wave"), std::string::npos) << message;
    // Exactly 1000 monsters are accepted and expand to 1000 wave entries.
    auto limit = convertText(R"({"battle_config": {"monsters": [[{"id": 1, "amount": 1000}]]}})");
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->battle_config.monster_wave[0].size(), 1000u);
}

TEST(VelbrookTest, FileSizeLimitAndAbsence) {
    TempDir dir;
    auto absent = velbrook_adapter::loadFromVelbrook(dir.path());
    ASSERT_TRUE(absent);
    // A missing export is not an error: the result succeeds and holds no configuration.
    EXPECT_FALSE(absent->has_value());

    // Exactly 16 MiB loads; one byte more is FileTooBig.
    std::string text = "{}";
    // resize keeps "{}" and pads it with spaces to the limit, so the text stays valid JSON.
    text.resize(velbrook_adapter::kMaxFileSize, ' ');
    dir.write("velbrook-data.json", text);
    auto exact = velbrook_adapter::loadFromVelbrook(dir.path());
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->has_value());
    // One byte over the limit.
    text.push_back(' ');
    dir.write("velbrook-data.json", text);
    LogCapture capture;
    auto over = velbrook_adapter::loadFromVelbrook(dir.path());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), Error::FileTooBig);
    // The error is logged under the file's name as well as being returned.
    EXPECT_EQ(capture.text(), "error: velbrook-data.json: FileTooBig\n");
}
