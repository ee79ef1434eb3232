/*
 * Checks that parseJson names each failure by its kind. Input that stops early gives
 * UnexpectedEndOfInput, even when it stops inside a string, literal, number or escape. Trailing
 * text, unquoted keys and misspelt literals give SyntaxError. A key repeated within one object, at
 * any depth, gives DuplicateField. The second test shows that the same key in sibling or nested
 * objects is accepted and that each value stays reachable.
 */
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace brisvane;
using brisvane::gameserver::data::parseJson;

TEST(ParseJsonTest, ErrorsByKind) {
    struct Case {
        const char* text;
        Error error;
    };
    // A cut-off literal that could still be completed ("tr") counts as end of input, while one
    // that already differs ("tx", "trux") is a syntax error. After a complete document, any
    // further text is a syntax error, even when that text itself stops mid-literal.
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
    };
    // Each case must fail, and the error kind is compared exactly, so a repeated key reported as a
    // syntax error would not pass.
    for (const auto& c : cases) {
        auto r = parseJson(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(ParseJsonTest, SameKeyInSiblingObjectsIsFine) {
    auto r = parseJson(R"([{"id": 1, "n": {"id": 2}}, {"id": 3}])");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[1]["id"].get<int>(), 3);
    EXPECT_EQ((*r)[0]["n"]["id"].get<int>(), 2);
}
