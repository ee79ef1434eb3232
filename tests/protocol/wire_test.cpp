/*
 * Tests the wire layer of the protocol piece by piece. Reader::next is run over short byte inputs
 * to check how tags, varints, fixed widths and length-delimited slices become Fields, and where
 * reading stops with NotEnoughData or InvalidInput. Fields built by hand then go through
 * readNumber, appendNumbers and readString to check the range limits and wire-type rules of each
 * kind. On the write side, the tests check each kind's byte encoding and isDefault. They also
 * check the Writer's length prefixes, which are put in front of the content after it is written,
 * including nested ones and tags longer than one byte.
 */
#include "protocol/src/wire.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brisvane::proto::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the reader makes of a whole input: the fields it hands on, then how it
// stopped (end of message, or an error).
struct Outcome {
    // A copy of each Field handed on. For length-delimited fields these point into the input,
    // which must outlive them.
    std::vector<Field> fields;
    // Empty when reading stopped at the end of the message rather than on an error.
    std::optional<Error> error;
};

// next gives an error, false at the end, or true with f filled. Fields read before an error are
// kept, and for {0x08,0x01,0x0C,0xFF} the result is one field and no error.
Outcome readAll(const Bytes& in) {
    Outcome out;
    Reader r(in.data(), in.data() + in.size());
    Field f;
    while (true) {
        auto more = r.next(f);
        if (!more) {
            out.error = more.error();
            return out;
        }
        if (!*more) return out;
        out.fields.push_back(f);
    }
}

struct ReadCase {
    const char* what;
    Bytes in;
    std::optional<Error> error;  // how reading ends
    std::size_t fields;          // fields handed on before that
    // number, wire_type and value are compared only when fields is above zero, so the error cases
    // leave them at 0.
    std::uint32_t number = 0;    // of the first field
    std::uint32_t wire_type = 0; // of the first field
    std::uint64_t value = 0;     // of the first field, when a number
};

TEST(WireReader, TagsVarintsAndWireTypes) {
    // Field 1 as a varint: nine 0xFF bytes give 63 one-bits and the final 0x01 sets bit 63, so the
    // value has all 64 bits set.
    const Bytes max10 = {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    // Worked tags: 0x88 0x80 0x80 0x80 0x00 is 8, field 1 with wire type 0. With 0x70 as the fifth
    // byte, the extra bits land at bit 32 and above and are dropped, which leaves 8 again. 0xBF
    // 0x3E is 63 + 62·128 = 7999 = 999<<3|7.
    const std::vector<ReadCase> cases = {
        {"empty input is an empty message", {}, std::nullopt, 0},
        {"field 0 is read like any other", {0x00, 0x05}, std::nullopt, 1, 0, 0, 5},
        {"input ends inside a tag", {0x80}, Error::NotEnoughData, 0},
        {"input ends before the value", {0x08}, Error::NotEnoughData, 0},
        {"input ends inside a varint value", {0x08, 0x80}, Error::NotEnoughData, 0},
        {"five-byte tag", {0x88, 0x80, 0x80, 0x80, 0x00, 0x01}, std::nullopt, 1, 1, 0, 1},
        {"tag bits beyond 32 are dropped",
         {0x88, 0x80, 0x80, 0x80, 0x70, 0x01},
         std::nullopt,
         1,
         1,
         0,
         1},
        {"fifth tag byte continues, last byte",
         {0x88, 0x80, 0x80, 0x80, 0x80},
         Error::NotEnoughData,
         0},
        {"fifth tag byte continues, more follows",
         {0x88, 0x80, 0x80, 0x80, 0x80, 0x01},
         Error::InvalidInput,
         0},
        {"ten-byte varint", max10, std::nullopt, 1, 1, 0, ~std::uint64_t{0}},
        {"bits beyond 64 are dropped",
         {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F},
         std::nullopt,
         1,
         1,
         0,
         std::uint64_t{1} << 63},
        {"tenth byte continues, last byte",
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         Error::NotEnoughData,
         0},
        {"tenth byte continues, more follows",
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         Error::InvalidInput,
         0},
        {"fixed 64-bit",
         {0x09, 1, 2, 3, 4, 5, 6, 7, 8},
         std::nullopt,
         1,
         1,
         1,
         0x0807060504030201u},
        {"fixed 64-bit cut short", {0x09, 1, 2, 3, 4, 5, 6, 7}, Error::NotEnoughData, 0},
        {"fixed 32-bit", {0x0D, 1, 2, 3, 4}, std::nullopt, 1, 1, 5, 0x04030201u},
        {"fixed 32-bit cut short", {0x0D, 0x01, 0x02}, Error::NotEnoughData, 0},
        {"length-delimited runs past the end", {0x0A, 0x05, 0x01, 0x02}, Error::NotEnoughData, 0},
        {"input ends inside a length", {0x0A, 0x80}, Error::NotEnoughData, 0},
        {"length longer than five bytes",
         {0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
         Error::InvalidInput,
         0},
        {"start-group marker ends the message", {0x0B, 0x08, 0x01}, std::nullopt, 0},
        {"end-group marker ends the message", {0x08, 0x01, 0x0C, 0xFF}, std::nullopt, 1, 1, 0, 1},
        {"wire type 6", {0x0E, 0x00}, Error::InvalidInput, 0},
        {"wire type 7", {0x0F, 0x00}, Error::InvalidInput, 0},
        {"field 999 with wire type 7", {0xBF, 0x3E, 0x00}, Error::InvalidInput, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = readAll(c.in);
        EXPECT_EQ(out.error, c.error);
        // This is an ASSERT, so a wrong count stops the case before fields[0] is read.
        ASSERT_EQ(out.fields.size(), c.fields);
        if (c.fields == 0) continue;
        EXPECT_EQ(out.fields[0].number, c.number);
        EXPECT_EQ(out.fields[0].wire, c.wire_type);
        // Length-delimited fields carry data and size, not value, so value is compared only for
        // the number wire types.
        if (c.wire_type != Len) {
            EXPECT_EQ(out.fields[0].value, c.value);
        }
    }
}

TEST(WireReader, LengthDelimitedValueIsASliceOfTheInput) {
    // 0x12 is field 2 with wire type 2 and length 3. The varint field after it shows that reading
    // goes on past the slice.
    Bytes in = {0x12, 0x03, 'a', 'b', 'c', 0x08, 0x01};
    Outcome out = readAll(in);
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.fields.size(), 2u);
    EXPECT_EQ(out.fields[0].number, 2u);
    // The slice points at 'a' inside the input itself, two bytes in, rather than at a copy.
    EXPECT_EQ(out.fields[0].data, in.data() + 2);
    EXPECT_EQ(out.fields[0].size, 3u);
}

// Builds a Field by hand with number 1 and the given wire type, Varint by default, so the kinds
// can be tested without a Reader.
Field number(std::uint64_t v, std::uint32_t wire_type = Varint) {
    Field f;
    f.number = 1;
    f.wire = wire_type;
    f.value = v;
    return f;
}

// Turns readNumber's status into an optional: the value read on success, nullopt on any failure.
template <typename K> std::optional<typename K::Type> take(const Field& f) {
    typename K::Type v{};
    if (!readNumber<K>(f, v)) return std::nullopt;
    return v;
}

TEST(WireKinds, RangeChecksOnDecoding) {
    constexpr std::uint64_t all = ~std::uint64_t{0};
    // uint32
    EXPECT_EQ(take<Uint32>(number(0xFFFFFFFFu)), 0xFFFFFFFFu);
    // 2^32 does not fit in 32 bits and is refused, not truncated. The same holds when it arrives
    // as fixed 64-bit.
    EXPECT_EQ(take<Uint32>(number(0x100000000u)), std::nullopt);
    EXPECT_EQ(take<Uint32>(number(0x100000000u, Fixed64)), std::nullopt);
    // uint64
    EXPECT_EQ(take<Uint64>(number(0x100000000u)), 0x100000000u);
    // int32: the value as a 64-bit two's-complement number must fit
    EXPECT_EQ(take<Int32>(number(all)), -1);
    EXPECT_EQ(take<Int32>(number(0x7FFFFFFFu)), INT32_MAX);
    // This is INT32_MIN sign-extended to 64 bits.
    EXPECT_EQ(take<Int32>(number(0xFFFFFFFF80000000u)), INT32_MIN);
    // Read as a 64-bit number, 0xFFFFFFFF is +4294967295, above INT32_MAX, so it is refused.
    EXPECT_EQ(take<Int32>(number(0xFFFFFFFFu)), std::nullopt);
    // One below INT32_MIN as a 64-bit number, so it is refused.
    EXPECT_EQ(take<Int32>(number(0xFFFFFFFF7FFFFFFFu)), std::nullopt);
    // int64
    EXPECT_EQ(take<Int64>(number(all)), -1);
    // sint32
    EXPECT_EQ(take<Sint32>(number(0)), 0);
    // Zigzag: an even n gives n/2 and an odd n gives -(n+1)/2, so 1 → -1, 2 → 1, 0xFFFFFFFE →
    // INT32_MAX and 0xFFFFFFFF → INT32_MIN.
    EXPECT_EQ(take<Sint32>(number(1)), -1);
    EXPECT_EQ(take<Sint32>(number(2)), 1);
    EXPECT_EQ(take<Sint32>(number(0xFFFFFFFEu)), INT32_MAX);
    EXPECT_EQ(take<Sint32>(number(0xFFFFFFFFu)), INT32_MIN);
    // Values of 2^32 and above are refused for sint32.
    EXPECT_EQ(take<Sint32>(number(0x100000000u)), std::nullopt);
    EXPECT_EQ(take<Sint32>(number(0x100000001u)), std::nullopt);
    EXPECT_EQ(take<Sint32>(number(all)), std::nullopt);
    // enumerations: any 32-bit value, never a ten-byte negative
    enum class E : std::int32_t { A = 0 };
    // 77 is accepted although E names only A = 0.
    EXPECT_EQ(take<Enum<E>>(number(77)), E{77});
    // 0xFFFFFFFF is taken as a 32-bit pattern, which gives -1.
    EXPECT_EQ(take<Enum<E>>(number(0xFFFFFFFFu)), E{-1});
    EXPECT_EQ(take<Enum<E>>(number(0x100000000u)), std::nullopt);
    // The ten-byte value with all 64 bits set is refused for an enumeration.
    EXPECT_EQ(take<Enum<E>>(number(all)), std::nullopt);
    // bool
    EXPECT_EQ(take<Bool>(number(2)), true);
    EXPECT_EQ(take<Bool>(number(0)), false);
    // any number wire type carries the raw value
    EXPECT_EQ(take<Float>(number(0x3F800000u)), 1.0f);
    // From a fixed 64-bit field a float keeps the low 32 bits, 0x3F800000, and drops the 1 above
    // them.
    EXPECT_EQ(take<Float>(number(0x13F800000u, Fixed64)), 1.0f);
    EXPECT_EQ(take<Uint32>(number(300, Fixed32)), 300u);
    EXPECT_EQ(take<Double>(number(0x3FF0000000000000u, Fixed64)), 1.0);
    // The 32-bit value 1 becomes the double's bit pattern, the smallest positive subnormal, not
    // 1.0.
    EXPECT_EQ(take<Double>(number(1, Fixed32)), std::bit_cast<double>(std::uint64_t{1}));
    EXPECT_EQ(take<Sfixed32>(number(0xFFFFFFFFu, Fixed32)), -1);
    // The same 0xFFFFFFFF that reads as -1 from a fixed 32-bit field is refused from a varint.
    EXPECT_EQ(take<Sfixed32>(number(0xFFFFFFFFu, Varint)), std::nullopt);
    // a slice is never a number
    Field slice;
    // A Len field with no data. Numbers of every kind tried are refused from it.
    slice.wire = Len;
    EXPECT_EQ(take<Uint32>(slice), std::nullopt);
    EXPECT_EQ(take<Bool>(slice), std::nullopt);
    EXPECT_EQ(take<Double>(slice), std::nullopt);
    std::string s;
    EXPECT_EQ(readString(number(1), s), fail(Error::InvalidInput));
}

// A Len field pointing into b, which must outlive the Field.
Field sliceOf(const Bytes& b) {
    Field f;
    f.number = 1;
    f.wire = Len;
    f.data = b.data();
    f.size = b.size();
    return f;
}

TEST(WireKinds, PackedRuns) {
    std::vector<std::uint32_t> u;
    // 0x01 is 1, and 0xAC 0x02 is 44 + 2·128 = 300.
    Bytes run = {0x01, 0xAC, 0x02};
    ASSERT_TRUE(appendNumbers<Uint32>(sliceOf(run), u));
    // A single varint field appends to the same vector, so packed and unpacked elements mix in one
    // list.
    ASSERT_TRUE(appendNumbers<Uint32>(number(3), u));
    EXPECT_EQ(u, (std::vector<std::uint32_t>{1, 300, 3}));

    // The second varint ends on a continuation byte, so the run is cut short.
    Bytes cut = {0x01, 0x80};
    EXPECT_EQ(appendNumbers<Uint32>(sliceOf(cut), u), fail(Error::NotEnoughData));
    // 0x10 in the fifth byte is 16·2^28 = 2^32, one past the uint32 range.
    Bytes big = {0x80, 0x80, 0x80, 0x80, 0x10};
    EXPECT_EQ(appendNumbers<Uint32>(sliceOf(big), u), fail(Error::InvalidInput));

    std::vector<float> f;
    // Little-endian 0x3F800000 and 0x40000000, that is 1.0f and 2.0f.
    Bytes floats = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40};
    ASSERT_TRUE(appendNumbers<Float>(sliceOf(floats), f));
    EXPECT_EQ(f, (std::vector<float>{1.0f, 2.0f}));
    // Six bytes are not a whole number of floats.
    Bytes ragged = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00};
    EXPECT_EQ(appendNumbers<Float>(sliceOf(ragged), f), fail(Error::NotEnoughData));
    std::vector<double> d;
    // The same eight bytes make one whole double, while the six ragged bytes do not.
    EXPECT_EQ(appendNumbers<Double>(sliceOf(floats), d), Status{});
    EXPECT_EQ(appendNumbers<Double>(sliceOf(ragged), d), fail(Error::NotEnoughData));
}

// Writes one value with K::write. The Writer lives in its own scope, and out is copied only after
// that scope ends, as in every Writer test here.
template <typename K> Bytes written(typename K::Type v) {
    Buffer out;
    {
        Writer w(out);
        K::write(w, v);
    }
    return Bytes(out.begin(), out.end());
}

TEST(WireKinds, ValueEncodings) {
    const Bytes ten_ff = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    enum class E : std::int32_t { A = 0 };
    EXPECT_EQ(written<Uint32>(300), (Bytes{0xAC, 0x02}));
    // -1 as int32 is written sign-extended to 64 bits, ten bytes, the same as int64 and
    // enumerations.
    EXPECT_EQ(written<Int32>(-1), ten_ff);
    EXPECT_EQ(written<Int64>(-1), ten_ff);
    EXPECT_EQ(written<Enum<E>>(E{-1}), ten_ff);
    // INT32_MIN as 64 bits is 0xFFFFFFFF80000000. That gives four empty groups (0x80), then bits
    // 28..34 = 0b1111000 (0xF8), then 0xFF four times and 0x01.
    EXPECT_EQ(written<Int32>(INT32_MIN),
              (Bytes{0x80, 0x80, 0x80, 0x80, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    EXPECT_EQ(written<Sint32>(0), (Bytes{0x00}));
    EXPECT_EQ(written<Sint32>(-1), (Bytes{0x01}));
    EXPECT_EQ(written<Sint32>(1), (Bytes{0x02}));
    EXPECT_EQ(written<Sint32>(-2), (Bytes{0x03}));
    // Zigzag maps INT32_MAX to 0xFFFFFFFE and INT32_MIN to 0xFFFFFFFF, five bytes each.
    EXPECT_EQ(written<Sint32>(INT32_MAX), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(written<Sint32>(INT32_MIN), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(written<Bool>(true), (Bytes{0x01}));
    // Fixed widths are little-endian: 1.0f is 0x3F800000.
    EXPECT_EQ(written<Float>(1.0f), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(written<Double>(1.0), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

    // -0.0 counts as a default and NaN does not, for both float and double.
    EXPECT_TRUE(Float::isDefault(-0.0f));
    EXPECT_FALSE(Float::isDefault(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(Double::isDefault(-0.0));
    EXPECT_FALSE(Double::isDefault(std::nan("")));
}

TEST(WireWriter, LengthIsInsertedInFrontOfTheContent) {
    // content is how many bytes go between beginLength and endLength, and prefix is the length
    // varint expected in front of them.
    struct Case {
        std::size_t content;
        Bytes prefix;
    };
    // 127 is the largest one-byte length and 16383 the largest two-byte one, so 128 and 16384 each
    // make the prefix one byte longer.
    const std::vector<Case> cases = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The byte already in the buffer must stay at index 0, so the Writer appends after
        // existing content.
        Buffer out = {0xEE}; // what was there before stays
        {
            Writer w(out);
            w.tag<0x0A>();
            // The mark is taken before the content size is known, and endLength later puts the
            // varint length in front of the content.
            auto mark = w.beginLength();
            for (std::size_t i = 0; i < c.content; ++i) {
                // Each put here is preceded by ensure(1) for its single byte.
                w.ensure(1);
                w.put(static_cast<std::uint8_t>(i * 7));
            }
            w.endLength(mark);
            // A tag and a varint written after endLength must land after the inserted prefix and
            // the content.
            w.tag<0x10>();
            w.varint(1);
        }
        // First 0xEE and tag 0x0A, then prefix and content, then tag 0x10 and value 0x01. For 300
        // bytes that is 2 + 2 + 300 + 2 = 306.
        ASSERT_EQ(out.size(), 2 + c.prefix.size() + c.content + 2);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(out[1], 0x0A);
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), out.begin() + 2));
        for (std::size_t i = 0; i < c.content; ++i)
            ASSERT_EQ(out[2 + c.prefix.size() + i], static_cast<std::uint8_t>(i * 7));
        EXPECT_EQ(out[out.size() - 2], 0x10);
        EXPECT_EQ(out.back(), 0x01);
    }
}

TEST(WireWriter, NestedLengthsGrowFromTheInside) {
    Buffer out;
    {
        Writer w(out);
        w.tag<0x0A>();
        // The outer length is begun first and ended last.
        auto outer = w.beginLength();
        w.tag<0x12>();
        auto inner = w.beginLength();
        std::string text(200, 'x');
        w.bytes(text.data(), text.size());
        // The inner content is the 200-byte text, so its prefix is 200 = 0xC8 0x01. The outer
        // content is then 1 + 2 + 200 = 203 = 0xCB 0x01, counting the inner tag and prefix.
        w.endLength(inner);
        w.endLength(outer);
    }
    ASSERT_EQ(out.size(), 1 + 2 + 1 + 2 + 200u);
    EXPECT_EQ((Bytes(out.begin(), out.begin() + 6)), (Bytes{0x0A, 0xCB, 0x01, 0x12, 0xC8, 0x01}));
    EXPECT_EQ(out.back(), 'x');
}

TEST(WireWriter, MultiByteTags) {
    Buffer out;
    {
        Writer w(out);
        // The template argument is the whole tag value: (1240<<3)|2 = 9922 = 66 + 77·128, written
        // 0xC2 0x4D.
        w.tag<(1240u << 3) | Len>();
        // 2000<<3 = 16000 = 125·128, written 0x80 0x7D.
        w.tag<(2000u << 3) | Varint>();
        // 1<<25 is the raw tag value, written 0x80 0x80 0x80 0x10 because 0x10·2^21 = 2^25.
        w.tag<(1u << 25) | Varint>();
    }
    EXPECT_EQ(out, (Bytes{0xC2, 0x4D, 0x80, 0x7D, 0x80, 0x80, 0x80, 0x10}));
}

} // namespace
} // namespace brisvane::proto::wire
