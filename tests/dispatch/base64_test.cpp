#include "common/base64.hpp"

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

struct Vector {
    std::string_view plain;
    std::string_view encoded;
};

// RFC 4648, section 10, plus bytes that use "+" and "/".
constexpr Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/"},
};

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    for (const auto& v : kVectors) {
        EXPECT_EQ(base64::encode(v.plain), v.encoded) << v.encoded;
        auto decoded = base64::decode(v.encoded);
        ASSERT_TRUE(decoded) << v.encoded;
        EXPECT_EQ(*decoded, v.plain) << v.encoded;
    }
}

TEST(Base64Test, LongInputHasNoLineBreaks) {
    std::string plain(1000, '\x5a');
    std::string text = base64::encode(plain);
    EXPECT_EQ(text.size(), 4 * ((plain.size() + 2) / 3));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(base64::decode(text).value(), plain);
}

TEST(Base64Test, RejectsMalformedText) {
    struct Case {
        std::string_view text;
        Error error;
    };
    const Case cases[] = {
        {"Zg=", Error::InvalidBase64},      // length not a multiple of four
        {"Zm9v\n", Error::InvalidBase64},   // a trailing line feed breaks the length
        {"Zg==Zm9v", Error::InvalidBase64}, // padding inside the text
        {"Z===", Error::InvalidBase64},     // three pad characters
        {"====", Error::InvalidBase64},
        {"Zh==", Error::InvalidBase64},      // bits dropped by padding are not zero
        {"Zm9\n", Error::Base64DecodeError}, // line break in place of a character
        {"Zm 9", Error::Base64DecodeError},
        {"Zm-v", Error::Base64DecodeError}, // URL alphabet is not the standard one
        {"Zm9\x80", Error::Base64DecodeError},
    };
    for (const auto& c : cases) {
        auto r = base64::decode(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

} // namespace
