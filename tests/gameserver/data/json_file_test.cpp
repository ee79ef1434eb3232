#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace brisvane;
using brisvane::gameserver::data::parseJson;

// Both trees, the plain one and the one that keeps member order, read by the
// same rules.
TEST(ParseJsonTest, ErrorsByKind) {
    struct Case {
        std::string text;
        Error error;
    };
    std::string long_object = "{";
    for (int i = 0; i < 40; ++i)
        long_object += "\"k" + std::to_string(i) + "\": 1, ";
    const Case cases[] = {
        {"", Error::UnexpectedEndOfInput},
        {"   ", Error::UnexpectedEndOfInput},
        {"{\"a\": [1, 2", Error::UnexpectedEndOfInput},
        // Cut off inside a token: a string, a literal, a number, an escape.
        {"{\"a\": \"ab", Error::UnexpectedEndOfInput},
        {"{\"a\": tr", Error::UnexpectedEndOfInput},
        {"{\"a\": 1.", Error::UnexpectedEndOfInput},
        {"{\"a\": -", Error::UnexpectedEndOfInput},
        {"[1e", Error::UnexpectedEndOfInput},
        {"\"\\u00", Error::UnexpectedEndOfInput},
        {"{\"a", Error::UnexpectedEndOfInput},
        {"{\"a\": 1} x", Error::SyntaxError},
        {"{\"a\": 1}{}", Error::SyntaxError},
        {"{\"a\": 1} tr", Error::SyntaxError}, // trailing text, however it ends
        {"{a: 1}", Error::SyntaxError},
        {"{\"a\": trux}", Error::SyntaxError},
        {"{\"a\": tx", Error::SyntaxError},
        {"{\"a\": 1, \"a\": 2}", Error::DuplicateField},
        {"[{\"x\": {\"k\": 1, \"k\": 1}}]", Error::DuplicateField},
        {long_object + "\"k7\": 2}", Error::DuplicateField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto plain = gameserver::data::parseJson(c.text);
        auto ordered = gameserver::data::parseOrderedJson(c.text);
        ASSERT_FALSE(plain);
        EXPECT_EQ(plain.error(), c.error) << name(plain.error());
        ASSERT_FALSE(ordered);
        EXPECT_EQ(ordered.error(), c.error) << name(ordered.error());
    }
    // A long object whose keys all differ is fine.
    EXPECT_TRUE(gameserver::data::parseOrderedJson(long_object + "\"k40\": 2}"));
}

TEST(ParseJsonTest, SameKeyInSiblingObjectsIsFine) {
    auto r = parseJson(R"([{"id": 1, "n": {"id": 2}}, {"id": 3}])");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[1]["id"].get<int>(), 3);
    EXPECT_EQ((*r)[0]["n"]["id"].get<int>(), 2);
}
