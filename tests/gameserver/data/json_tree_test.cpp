// The strict tree builder behind every data file: same tree as the JSON
// library's own parser, and a repeated key refused at any depth.

#include "data_test_util.hpp"

#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace brisvane;
using brisvane::gameserver::data::parseJson;
using brisvane::gameserver::data::parseOrderedJson;

TEST(StrictTreeTest, SameTreeAsTheLibrary) {
    const char* documents[] = {
        "0",
        "-12",
        "18446744073709551615",
        "1.5e3",
        "\"text\\n\\u00e9\"",
        "null",
        "[]",
        "{}",
        "[[], {}, [[1]], {\"a\": {}}]",
        R"({"a": {"b": [1, {"c": null, "d": [true, false]}], "e": "x"}, "f": -0, "g": 1e-2,
            "h": [{"a": 1}, {"a": 2}], "i": {"j": {"k": {"l": [[[]]]}}}, "m": 4294967296})",
    };
    for (const char* text : documents) {
        auto ours = parseJson(text);
        ASSERT_TRUE(ours) << text;
        EXPECT_EQ(*ours, nlohmann::json::parse(text)) << text;
        EXPECT_EQ(ours->dump(), nlohmann::json::parse(text).dump()) << text;
        // The order-keeping tree writes its members back in file order.
        auto ordered = parseOrderedJson(text);
        ASSERT_TRUE(ordered) << text;
        EXPECT_EQ(ordered->dump(), nlohmann::ordered_json::parse(text).dump()) << text;
    }
    auto ordered = parseOrderedJson(R"({"b": 1, "a": {"z": 2, "y": 3}, "c": 4})");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->dump(), R"({"b":1,"a":{"z":2,"y":3},"c":4})");
}

TEST(StrictTreeTest, RepeatedKeysAtAnyDepth) {
    const char* documents[] = {
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"a": {"x": 1}, "b": [{"k": [], "k": 1}]})",
        R"([[{"deep": {"deeper": {"z": 1, "z": 1}}}]])",
        R"({"a": {}, "a": {}})",
    };
    for (const char* text : documents) {
        auto r = parseJson(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), Error::DuplicateField) << text;
        auto ordered = parseOrderedJson(text);
        ASSERT_FALSE(ordered) << text;
        EXPECT_EQ(ordered.error(), Error::DuplicateField) << text;
    }
    // Equal keys in different objects are fine, and so are keys that differ
    // only in letter case.
    EXPECT_TRUE(parseJson(R"({"a": {"a": {"a": 1}}, "A": 1, "b": [{"a": 1}, {"a": 2}]})"));
}

namespace {

// `levels` nested containers: "{"a": ", "[" or both in turn, innermost 1.
std::string nested(std::size_t levels, std::string_view shape) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
        const bool object = shape == "objects" || (shape == "mixed" && i % 2 == 0);
        open += object ? "{\"a\": " : "[";
        close.insert(close.begin(), object ? '}' : ']');
    }
    return open + "1" + close;
}

} // namespace

// The nesting limit: a few hundred levels are read, one more is TooDeep, for
// either kind of tree, at the root or in a member followed by another one.
TEST(StrictTreeTest, NestingIsLimited) {
    constexpr std::size_t kLimit = 512;
    struct Case {
        std::size_t levels;
        bool accepted;
    };
    const Case cases[] = {{kLimit, true}, {kLimit + 1, false}, {100000, false}};
    for (const char* shape : {"objects", "arrays", "mixed"}) {
        for (const auto& c : cases) {
            const struct {
                const char* where;
                std::string text;
            } places[] = {
                {"at the root", nested(c.levels, shape)},
                // The root object is one level of the member's.
                {"in a member", "{\"deep\": " + nested(c.levels - 1, shape) + ", \"next\": 2}"},
            };
            for (const auto& place : places) {
                const std::string label = fmt::format("{} {} {}", shape, c.levels, place.where);
                auto plain = parseJson(place.text);
                auto ordered = parseOrderedJson(place.text);
                if (c.accepted) {
                    EXPECT_TRUE(plain) << label;
                    EXPECT_TRUE(ordered) << label;
                } else {
                    EXPECT_EQ(plain, Result<nlohmann::json>(fail(Error::TooDeep))) << label;
                    EXPECT_EQ(ordered, Result<nlohmann::ordered_json>(fail(Error::TooDeep)))
                        << label;
                }
            }
        }
    }
}
