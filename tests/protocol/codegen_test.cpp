// The generated code of tests/protocol/codegen_test.proto against the byte
// forms the wire rules give.

#include "tests/protocol/codegen_test_proto.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brisvane::proto::codegen_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The ten-byte varint of -1 sign-extended to 64 bits: nine bytes with the continuation bit set,
// then 0x01 holding bit 63.
const Bytes minus_one = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};

// Joins the parts in the order given, so byte layouts can be written as a prefix, a shared
// constant and a suffix.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Starts from an empty Buffer each time, because encode appends to what the buffer already holds
// (see AppendsToTheBuffer).
template <typename T> Bytes encoded(const T& m) {
    Buffer out;
    encode(m, out);
    return Bytes(out.begin(), out.end());
}

template <typename T> Result<T> decoded(const Bytes& b) {
    return decode<T>(std::span<const std::uint8_t>(b));
}

// Both directions: the message encodes to exactly these bytes and the bytes
// decode back to the message.
template <typename T> void expectWire(const T& m, const Bytes& b) {
    EXPECT_EQ(encoded(m), b);
    auto back = decoded<T>(b);
    ASSERT_TRUE(back) << name(back.error());
    EXPECT_TRUE(*back == m);
}

// Fields holding their default value are not written at all. Negative zero counts as a default
// here as well, even though its bits differ from +0.0.
TEST(CodegenEncode, DefaultsAreLeftOut) {
    expectWire(Kinds{}, {});
    expectWire(Empty{}, {});
    Kinds k;
    k.f = -0.0f;
    k.d = -0.0;
    EXPECT_EQ(encoded(k), Bytes{});
}

// A set optional sub-message is written even when empty, as tag 0x62 (field 12 shifted left by 3,
// wire type 2) followed by length 0. Repeated messages and strings likewise write one tag-length
// record per element, empty ones included.
TEST(CodegenEncode, PresentEmptySubMessageIsTagAndZero) {
    Kinds k;
    k.inner.emplace();
    expectWire(k, {0x62, 0x00});
    Lists l;
    l.inners.resize(2);
    l.texts = {"", "a"};
    expectWire(l, {0x0A, 0x00, 0x0A, 0x01, 'a', 0x12, 0x00, 0x12, 0x00});
}

TEST(CodegenEncode, NumberForms) {
    SCOPED_TRACE("int32 and enumeration -1 take ten bytes");
    Kinds k;
    k.i32 = -1;
    // Tag 0x18 is field 3 with wire type 0, followed by the sign-extended ten-byte form.
    expectWire(k, cat({{0x18}, minus_one}));
    k = {};
    // Only encoding is checked here, because decoding the ten-byte negative form into an
    // enumeration is refused (see KindsTable).
    k.color = static_cast<Color>(-1);
    EXPECT_EQ(encoded(k), cat({{0x48}, minus_one}));
    k = {};
    k.color = static_cast<Color>(77); // open: unnamed values round-trip
    expectWire(k, {0x48, 77});

    SCOPED_TRACE("uint32 field 2 holding 300");
    U32Field2 u;
    u.value = 300;
    // 300 is 0b10_0101100: the low seven bits 0x2C get the continuation bit and become 0xAC, then
    // 300 >> 7 = 2 gives 0x02. Tag 0x10 is field 2 with wire type 0.
    expectWire(u, {0x10, 0xAC, 0x02});

    SCOPED_TRACE("sint32, bool, float, double, fixed kinds");
    k = {};
    k.s32 = -2;
    k.flag = true;
    k.f = 1.0f;
    k.d = 1.0;
    k.fx32 = 1;
    k.sfx32 = -1;
    k.fx64 = 2;
    k.s64 = -1;
    k.sfx64 = -2;
    // sint32 -2 zigzags to 3, float 1.0 is 0x3F800000 stored little-endian, and from field 16 on
    // tags take two bytes: 0x80 0x01 is 128, field 16 with wire type 0, holding s64 -1 zigzagged
    // to 1, and 0x89 0x01 is 137, field 17 with wire type 1.
    expectWire(k, {0x28, 0x03, 0x30, 0x01, 0x3D, 0x00, 0x00, 0x80, 0x3F, 0x41, 0,    0,    0,
                   0,    0,    0,    0xF0, 0x3F, 0x6D, 1,    0,    0,    0,    0x75, 0xFF, 0xFF,
                   0xFF, 0xFF, 0x79, 2,    0,    0,    0,    0,    0,    0,    0,    0x80, 0x01,
                   0x01, 0x89, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

    SCOPED_TRACE("a NaN float is written");
    k = {};
    k.f = std::numeric_limits<float>::quiet_NaN();
    // NaN is not treated as a default, so it is written; the quiet NaN's bits 0x7FC00000 appear
    // little-endian.
    EXPECT_EQ(encoded(k), (Bytes{0x3D, 0x00, 0x00, 0xC0, 0x7F}));
}

TEST(CodegenEncode, RepeatedForms) {
    PackedList p;
    p.values = {1, 300};
    // Packed: one tag with wire type 2, length 3, then the varints 0x01 and 0xAC 0x02 back to
    // back.
    expectWire(p, {0x0A, 0x03, 0x01, 0xAC, 0x02});

    EnumList e;
    e.colors = {Color::COLOR_NONE, Color::COLOR_BLUE};
    // This enumeration list is written unpacked: tag 0x70, field 14 with wire type 0, repeats
    // before every element.
    expectWire(e, {0x70, 0x00, 0x70, 0x02});

    Lists l;
    l.fs = {1.0f};
    l.zs = {-1, 1};
    l.bs = {true, false};
    l.is = {-1};
    l.us = {1, 2}; // declared unpacked
    // zs zigzags -1 to 1 and 1 to 2. is needs length 0x0A because its -1 takes ten bytes. us,
    // declared unpacked, writes tag 0x40 before each element.
    expectWire(l, cat({{0x1A, 0x04, 0x00, 0x00, 0x80, 0x3F, 0x2A, 0x02, 0x01, 0x02, 0x32, 0x02,
                        0x01, 0x00, 0x3A, 0x0A},
                       minus_one,
                       {0x40, 0x01, 0x40, 0x02}}));
}

TEST(CodegenEncode, MapsAreOrderedEntryLists) {
    Maps m;
    // Maps are vectors of pairs, so duplicate keys and insertion order survive. The entry {5, -1}
    // is 13 bytes: two for the key, one value tag and ten for -1. The all-default entry {0, 0} is
    // written as an empty record 0x0A 0x00.
    m.counts = {{5, -1}, {0, 0}, {5, 1}};
    expectWire(m, cat({{0x0A, 0x0D, 0x08, 0x05, 0x10},
                       minus_one,
                       {0x0A, 0x00, 0x0A, 0x04, 0x08, 0x05, 0x10, 0x01}}));

    m = {};
    m.flags = {{3, true}};
    expectWire(m, {0x5A, 0x04, 0x08, 0x03, 0x10, 0x01});

    m = {};
    m.inners.push_back({7, std::nullopt}); // an absent value carries the key alone
    m.inners.push_back({7, Inner{}});
    // Key 0 is left out of the entry while the present value still appears, as field 2 with a
    // one-field body.
    m.inners.push_back({0, Inner{.a = 1, .s = ""}});
    expectWire(m, {0x1A, 0x02, 0x08, 0x07, 0x1A, 0x04, 0x08, 0x07, 0x12, 0x00, 0x1A, 0x04, 0x12,
                   0x02, 0x08, 0x01});

    m = {};
    // The entry with an empty key and value 0 is written with length 0, like an all-default counts
    // entry.
    m.named = {{"", 0}, {"ab", 2}};
    m.colors = {{1, Color::COLOR_RED}};
    expectWire(m, {0x22, 0x04, 0x08, 0x01, 0x10, 0x01, 0x62, 0x00, 0x62, 0x06, 0x0A, 0x02, 'a', 'b',
                   0x10, 0x02});
}

TEST(CodegenEncode, DeclarationOrderAndOneofs) {
    Choice c;
    c.after = 1;
    c.before = 2;
    // Fields come out in declaration order, not field-number order: field 7 (tag 0x38) is written
    // before field 1 (tag 0x08).
    expectWire(c, {0x38, 0x01, 0x08, 0x02});

    struct Case {
        const char* what;
        Choice msg;
        Bytes bytes;
    };
    // A set oneof variant is always written, even when it holds false, zero or an empty value,
    // unlike a plain field.
    std::vector<Case> cases = {
        {"false bool variant", {.pick = Choice::yes{false}}, {0x10, 0x00}},
        {"zero number variant", {.pick = Choice::number{0}}, {0x18, 0x00}},
        {"empty string variant", {.pick = Choice::label{""}}, {0x22, 0x00}},
        {"empty message variant", {.pick = Choice::inner{}}, {0x2A, 0x00}},
        {"message variant", {.pick = Choice::inner{Inner{.a = 3}}}, {0x2A, 0x02, 0x08, 0x03}},
        {"same type, other variant", {.pick = Choice::no{true}}, {0x30, 0x01}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        expectWire(k.msg, k.bytes);
    }
}

TEST(CodegenEncode, MultiByteTagsAndLongLengths) {
    Far f;
    f.far = 1;
    f.far_inner.emplace();
    // 0x80 0x7D is the tag 16000, field 2000 with wire type 0. 0xC2 0x4D is 9922, field 1240 with
    // wire type 2, followed by an empty body.
    expectWire(f, {0x80, 0x7D, 0x01, 0xC2, 0x4D, 0x00});

    Kinds k;
    k.inner = Inner{.a = 0, .s = std::string(200, 'z')};
    Bytes b = encoded(k);
    // The inner body is 3 + 200 = 203 bytes, written 0xCB 0x01, and the string length 200 is 0xC8
    // 0x01. That makes 1 + 2 + 3 + 200 = 206 bytes in all.
    EXPECT_EQ((Bytes(b.begin(), b.begin() + 6)), (Bytes{0x62, 0xCB, 0x01, 0x12, 0xC8, 0x01}));
    EXPECT_EQ(b.size(), 206u);
    auto back = decoded<Kinds>(b);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == k);
}

struct DecodeCase {
    const char* what;
    Bytes in;
    Result<Kinds> out;
};

// Builds a table row's expected Kinds by applying the setter to a default one.
Kinds with(auto&& set) {
    Kinds k;
    set(k);
    return k;
}

TEST(CodegenDecode, KindsTable) {
    const std::vector<DecodeCase> cases = {
        {"2^32 into uint32", {0x08, 0x80, 0x80, 0x80, 0x80, 0x10}, fail(Error::InvalidInput)},
        {"fixed value cut short", {0x0D, 0x01, 0x02}, fail(Error::NotEnoughData)},
        {"group marker ends the message", {0x0B, 0x08, 0x01}, Kinds{}},
        {"group marker ends only the sub-message",
         {0x62, 0x03, 0x08, 0x01, 0x0C, 0x08, 0x07},
         with([](Kinds& k) {
             // The end-group marker 0x0C ends only the sub-message after a = 1; the following 0x08
             // 0x07 is read by the outer message as u32.
             k.inner = Inner{.a = 1};
             k.u32 = 7;
         })},
        {"unknown field, wire type 0", {0xB8, 0x3E, 0x05, 0x08, 0x01}, with([](Kinds& k) {
             // 0xB8 0x3E is 7992, field 999 with wire type 0. An unknown field is skipped by the
             // length its wire type implies, and the next known field still reads.
             k.u32 = 1;
         })},
        {"unknown field, wire type 1",
         {0xB9, 0x3E, 1, 2, 3, 4, 5, 6, 7, 8, 0x08, 0x01},
         with([](Kinds& k) { k.u32 = 1; })},
        {"unknown field, wire type 2",
         {0xBA, 0x3E, 0x02, 0xFF, 0xFF, 0x08, 0x01},
         with([](Kinds& k) { k.u32 = 1; })},
        {"unknown field, wire type 5", {0xBD, 0x3E, 1, 2, 3, 4, 0x08, 0x01}, with([](Kinds& k) {
             // Wire type 5 skips exactly four bytes, just as wire type 1 above skips eight.
             k.u32 = 1;
         })},
        {"unknown field, wire type 7", {0xBF, 0x3E, 0x00}, fail(Error::InvalidInput)},
        {"string twice keeps the second", {0x52, 0x01, 'a', 0x52, 0x01, 'b'}, with([](Kinds& k) {
             k.text = "b";
         })},
        {"sub-message twice is replaced, not merged",
         {0x62, 0x02, 0x08, 0x05, 0x62, 0x03, 0x12, 0x01, 'x'},
         with([](Kinds& k) { k.inner = Inner{.a = 0, .s = "x"}; })},
        {"number twice keeps the last", {0x08, 0x01, 0x08, 0x02}, with([](Kinds& k) {
             k.u32 = 2;
         })},
        {"varint into a float", {0x3D - 5, 0x80, 0x80, 0x80, 0xFC, 0x03}, with([](Kinds& k) {
             // Tag 0x38 sends a varint to the float field, and it is accepted as the float's bits:
             // 0x7C << 21 plus 3 << 28 gives 0x3F800000, which is 1.0.
             k.f = 1.0f;
         })},
        {"fixed 32-bit into a uint32", {0x0D, 0x2C, 0x01, 0x00, 0x00}, with([](Kinds& k) {
             // The reverse also holds: a fixed 32-bit value 0x0000012C is read into the varint
             // field as 300.
             k.u32 = 300;
         })},
        {"negative int32 in ten bytes", cat({{0x18}, minus_one}),
         with([](Kinds& k) { k.i32 = -1; })},
        {"int32 above its range", {0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, fail(Error::InvalidInput)},
        {"enumeration as a ten-byte negative", cat({{0x48}, minus_one}), fail(Error::InvalidInput)},
        {"enumeration, unnamed value", {0x48, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, with([](Kinds& k) {
             // The five-byte 0xFFFFFFFF is taken as an unnamed enumeration value -1, while the
             // ten-byte form two rows above is refused.
             k.color = static_cast<Color>(-1);
         })},
        {"sint32 out of range", {0x28, 0x80, 0x80, 0x80, 0x80, 0x10}, fail(Error::InvalidInput)},
        {"bool 2 is true", {0x30, 0x02}, with([](Kinds& k) { k.flag = true; })},
        {"number sent length-delimited", {0x0A, 0x00}, fail(Error::InvalidInput)},
        {"string sent as a number", {0x50, 0x01}, fail(Error::InvalidInput)},
        {"bytes sent as fixed", {0x5D, 0, 0, 0, 0}, fail(Error::InvalidInput)},
        {"sub-message sent as a number", {0x60, 0x01}, fail(Error::InvalidInput)},
        {"error inside a sub-message", {0x62, 0x02, 0x08, 0x80}, fail(Error::NotEnoughData)},
        {"wrong kind inside a sub-message", {0x62, 0x02, 0x10, 0x01}, fail(Error::InvalidInput)},
        {"strings are not checked", {0x52, 0x02, 0xFF, 0x00}, with([](Kinds& k) {
             // String bytes are kept as they arrive, with no UTF-8 check and with an embedded zero
             // byte.
             k.text = std::string("\xFF\0", 2);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = decoded<Kinds>(c.in);
        // Rows must agree on success first; then values are compared with ==, and errors by their
        // names.
        ASSERT_EQ(got.has_value(), c.out.has_value());
        if (got)
            EXPECT_TRUE(*got == *c.out);
        else
            EXPECT_EQ(name(got.error()), name(c.out.error()));
    }
}

TEST(CodegenDecode, WideAndRepeatedFields) {
    // The 64-bit field accepts 2^32, which the uint32 field in KindsTable refuses.
    auto wide = decoded<U64Field1>({0x08, 0x80, 0x80, 0x80, 0x80, 0x10});
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->value, 4294967296u);

    // A packed length of 5 with only 2 bytes left is NotEnoughData.
    EXPECT_EQ(decoded<PackedList>({0x0A, 0x05, 0x01, 0x02}).error(), Error::NotEnoughData);
    // Packed and unpacked records of one list are joined in arrival order.
    auto mixed = decoded<PackedList>({0x0A, 0x02, 0x01, 0x02, 0x08, 0x03});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->values, (std::vector<std::uint32_t>{1, 2, 3}));
    // A packed element beyond the uint32 range fails the whole message with InvalidInput.
    EXPECT_EQ(decoded<PackedList>({0x0A, 0x05, 0x80, 0x80, 0x80, 0x80, 0x10}).error(),
              Error::InvalidInput);

    auto enums = decoded<EnumList>({0x72, 0x02, 0x01, 0x02, 0x70, 0x00});
    ASSERT_TRUE(enums);
    EXPECT_EQ(enums->colors,
              (std::vector<Color>{Color::COLOR_RED, Color::COLOR_BLUE, Color::COLOR_NONE}));

    // Five bytes hold one float plus one stray byte; the partial second float gives NotEnoughData.
    auto packed_floats = decoded<Lists>({0x1A, 0x05, 0, 0, 0x80, 0x3F, 0});
    EXPECT_EQ(packed_floats.error(), Error::NotEnoughData);
    // fs also takes an unpacked fixed 32-bit record (0x1D), and us takes a packed record (0x42)
    // although it is declared unpacked.
    auto unpacked = decoded<Lists>({0x1D, 0, 0, 0x80, 0x3F, 0x42, 0x02, 0x05, 0x06});
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->fs, std::vector<float>{1.0f});
    EXPECT_EQ(unpacked->us, (std::vector<std::uint64_t>{5, 6}));

    EXPECT_EQ(decoded<Lists>({0x10, 0x01}).error(), Error::InvalidInput); // message list
    EXPECT_EQ(decoded<Lists>({0x08, 0x01}).error(), Error::InvalidInput); // string list
    EXPECT_EQ(decoded<Maps>({0x08, 0x01}).error(), Error::InvalidInput);  // map
}

TEST(CodegenDecode, LongInterleavedListsKeepArrivalOrder) {
    Bytes in;
    Lists want;
    // Elements of two lists alternate on the wire, and each list must keep its own arrival order;
    // twelve rounds make the lists long.
    for (std::uint8_t i = 0; i < 12; ++i) {
        in.insert(in.end(), {0x12, 0x02, 0x08, i, 0x0A, 0x01, static_cast<std::uint8_t>('a' + i)});
        want.inners.push_back(Inner{.a = i});
        want.texts.push_back(std::string(1, static_cast<char>('a' + i)));
    }
    auto got = decoded<Lists>(in);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == want);

    in.insert(in.end(), {0x12, 0x02, 0x08}); // a last element cut short
    EXPECT_EQ(decoded<Lists>(in).error(), Error::NotEnoughData);
}

TEST(CodegenDecode, MapEntries) {
    // The third entry is all defaults, giving {0, 0}. The fourth has no key and two values, and
    // the later value 5 wins.
    auto m = decoded<Maps>({0x0A, 0x04, 0x08, 0x01, 0x10, 0x02, 0x0A, 0x04, 0x08, 0x01,
                            0x10, 0x03, 0x0A, 0x00, 0x0A, 0x04, 0x10, 0x04, 0x10, 0x05});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->counts, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
                             {1, 2}, {1, 3}, {0, 0}, {0, 5}}));
    // An entry whose value field 2 arrives length-delimited where a number is expected is refused
    // as InvalidInput.
    EXPECT_EQ(decoded<Maps>({0x0A, 0x02, 0x12, 0x00}).error(), Error::InvalidInput);
    EXPECT_EQ(decoded<Maps>({0x0A, 0x03, 0x08, 0x80, 0x80}).error(), Error::NotEnoughData);
    // The unknown field 3 inside the entry is skipped, and the key and value around it still read.
    auto skipped = decoded<Maps>({0x5A, 0x06, 0x18, 0x09, 0x08, 0x02, 0x10, 0x01});
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->flags, (std::vector<std::pair<std::uint32_t, bool>>{{2, true}}));
}

TEST(CodegenDecode, OneofVariantReplacesTheActiveOne) {
    struct Case {
        const char* what;
        Bytes in;
        Choice out;
    };
    // Each new variant replaces the active one. A repeated message variant replaces the earlier
    // message rather than merging into it, and two variants of the same type remain distinct.
    const std::vector<Case> cases = {
        {"number after bool", {0x10, 0x01, 0x18, 0x05}, {.pick = Choice::number{5}}},
        {"message after number", {0x18, 0x05, 0x2A, 0x00}, {.pick = Choice::inner{}}},
        {"message after message is not merged",
         {0x2A, 0x02, 0x08, 0x01, 0x2A, 0x02, 0x12, 0x00},
         {.pick = Choice::inner{Inner{}}}},
        {"same-typed variants stay apart", {0x10, 0x01, 0x30, 0x00}, {.pick = Choice::no{false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = decoded<Choice>(c.in);
        ASSERT_TRUE(got);
        EXPECT_TRUE(*got == c.out);
    }
}

TEST(CodegenTypes, SelfContainingMessagesAreBoxed) {
    Tree t;
    t.id = 1;
    t.left = Tree{.id = 2};
    EXPECT_EQ(encoded(t), (Bytes{0x08, 0x01, 0x12, 0x02, 0x08, 0x02}));

    t.children.push_back(Tree{.id = 3});
    // Puts a leaf variant inside the first child's left subtree, so boxing is exercised through a
    // list, an optional and a oneof together.
    t.children.back().left.emplace().o = Tree::leaf{9};
    t.o = Tree::only{Tree{.id = 4}};
    t.named.push_back({1, Tree{.id = 5}});
    t.named.push_back({2, {}});
    Tree copy = t; // deep copy
    copy.left->id = 20;
    // Changing the copy leaves the original alone, so the boxes hold their own contents rather
    // than shared ones.
    EXPECT_EQ(t.left->id, 2u);

    auto back = decoded<Tree>(encoded(t));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == t);
    // == compares through the boxes: the decoded tree equals t and differs from the copy only in
    // the nested id.
    EXPECT_FALSE(*back == copy);
}

TEST(CodegenTypes, MutuallyContainingMessagesAreBoxed) {
    Ping p;
    p.pong.emplace().n = 1;
    p.pong->ping.emplace().pong.emplace().n = 2;
    p.pong->pings.resize(1);
    expectWire(p, {0x0A, 0x0A, 0x08, 0x01, 0x12, 0x00, 0x1A, 0x04, 0x0A, 0x02, 0x08, 0x02});
}

TEST(CodegenTypes, DeepNestingIsRefusedNotOverflowed) {
    // Each round wraps the bytes so far in field 2 (0x12) with a varint length, so depth grows by
    // one per round.
    auto nested = [](int depth) {
        Bytes b;
        for (int i = 0; i < depth; ++i) {
            Bytes outer = {0x12};
            Bytes len;
            std::size_t n = b.size();
            do {
                len.push_back(static_cast<std::uint8_t>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
                n >>= 7;
            } while (n);
            b = cat({outer, len, b});
        }
        return b;
    };
    // 50 levels decode, while 5000 are refused with InvalidInput instead of recursing until the
    // stack runs out.
    EXPECT_TRUE(decoded<Tree>(nested(50)));
    EXPECT_EQ(decoded<Tree>(nested(5000)).error(), Error::InvalidInput);
}

TEST(CodegenTypes, ClashingNamesGetAnUnderscore) {
    Clash c;
    c.default_ = 1;
    c.class_ = "x";
    c.errno_ = Reserved::EOF_;
    c.union_ = Clash::Clash_{3};
    expectWire(c, {0x08, 0x01, 0x12, 0x01, 'x', 0x18, 0x01, 0x20, 0x03});
    c.union_ = Clash::delete_{true};
    EXPECT_EQ(encoded(c).back(), 0x01);
    // The renamed enumerators keep their numeric values.
    EXPECT_EQ(static_cast<int>(Reserved::NULL_), 0);
    EXPECT_EQ(static_cast<int>(Reserved::unix_), 2);

    Outer o;
    // The nested type is reached as Outer_Nested and still encodes as a normal sub-message.
    o.nested = Outer_Nested{.x = 1};
    expectWire(o, {0x0A, 0x02, 0x08, 0x01});
}

TEST(CodegenEncode, AppendsToTheBuffer) {
    Buffer out = {0xAA};
    U32Field2 u;
    u.value = 1;
    encode(u, out);
    encode(u, out);
    // encode appends after the existing 0xAA and after its own previous output; it never clears
    // the buffer.
    EXPECT_EQ(out, (Bytes{0xAA, 0x10, 0x01, 0x10, 0x01}));
}

} // namespace
} // namespace brisvane::proto::codegen_test
