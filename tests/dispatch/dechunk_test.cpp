#include "dispatch/src/dispatch.hpp"

#include <gtest/gtest.h>

using namespace brisvane::dispatch;

namespace {

TEST(DechunkTest, JoinsChunksAndKeepsWhatCameBeforeADefect) {
    struct Case {
        std::string_view body;
        std::string_view joined;
    };
    const Case cases[] = {
        {"8\r\n01234567\r\n0\r\n\r\n", "01234567"},
        {"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
        {"3\nabc\n2\nde\n0\n\n", "abcde"},              // bare line feeds
        {"A\r\n0123456789\r\n0\r\n\r\n", "0123456789"}, // upper-case hex
        {"3\r\nabc\r\nzz\r\nde\r\n", "abc"},            // size line not hexadecimal
        {"3\r\nabc\r\n2;ext=1\r\nde\r\n", "abc"},       // chunk extension
        {"3\r\nabc\r\n9\r\nde", "abc"},                 // chunk runs past the end
        {"3\r\nabc\r\nffffffffffffffff\r\nde", "abc"},  // size near the top of 64 bits
        {"3\r\nabc\r\n1ffffffffffffffff\r\nde", "abc"}, // size beyond 64 bits
        {"3\r\nabc\r\n0\r\nTrailer: x\r\n\r\n", "abc"},
        {"", ""},
        {"3\r\nabc", "abc"}, // no closing line
    };
    for (const auto& c : cases) {
        auto r = dechunkHttpBody(c.body);
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(*r, c.joined) << c.body;
    }
}

} // namespace
