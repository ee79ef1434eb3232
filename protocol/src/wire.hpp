#pragma once

// The wire runtime that the generated message code is built on: a growing
// writer, a field reader over a byte slice that decodes in place, and one
// "kind" per field type with its range checks and its encoding.

#include "common/error.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brisvane::proto {

// Allocates as std::allocator does, but leaves the elements that a resize or
// a sized construction adds unwritten instead of zeroing them. The writer
// grows its buffer ahead of the cursor and writes every byte it keeps, so a
// zero-fill there was wasted work on every encode (all of a reused buffer's
// capacity each time).
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    template <typename U> void construct(U* p) noexcept(noexcept(U())) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Encoded bytes. A std::vector, except that Buffer(n) and resize(n) hold n
// unwritten bytes: write them before reading them (resize(n, 0) zeroes).
using Buffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Same bytes, whichever allocator holds them.
inline bool operator==(const Buffer& a, const std::vector<std::uint8_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Appends the encoding of `message` to a plain byte vector, for code that
// holds one (tests compare plain vectors). It encodes into a Buffer and copies:
// a hot path encodes into a Buffer itself.
template <typename T> void encode(const T& message, std::vector<std::uint8_t>& out) {
    Buffer bytes;
    encode(message, bytes);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Decodes one message from `bytes`; every generated message type provides an
// explicit specialisation. Failures: NotEnoughData, InvalidInput, OutOfMemory.
template <typename T> Result<T> decode(std::span<const std::uint8_t> bytes);

// Holds a sub-message on the heap where a message contains itself (directly or
// through others), so the struct stays complete. Behaves like std::optional:
// empty means absent; copies are deep.
template <typename T> class Box {
public:
    Box() = default;
    Box(const T& v) : p_(std::make_unique<T>(v)) {}
    Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    bool has_value() const noexcept { return p_ != nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T& emplace() {
        p_ = std::make_unique<T>();
        return *p_;
    }
    void reset() noexcept { p_.reset(); }
    T& operator*() const noexcept { return *p_; }
    T* operator->() const noexcept { return p_.get(); }

    friend bool operator==(const Box& a, const Box& b) {
        if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
        return *a.p_ == *b.p_;
    }

private:
    std::unique_ptr<T> p_;
};

namespace wire {

enum : std::uint32_t { Varint = 0, Fixed64 = 1, Len = 2, Fixed32 = 5 };

// Sub-messages nested deeper than this fail with InvalidInput, so hostile input
// cannot exhaust the stack through a self-containing message.
inline constexpr int kMaxDepth = 100;

// ---------------------------------------------------------------- writing

// Appends to a Buffer through a raw cursor. The buffer is grown ahead of the
// cursor (its new bytes left unwritten) and cut back to the written size when
// the writer ends, so nothing unwritten is ever left in it.
class Writer {
public:
    explicit Writer(Buffer& out) : out_(out) {
        std::size_t used = out.size();
        base_ = out.data();
        p_ = base_ + used;
        end_ = base_ + used;
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { out_.resize(static_cast<std::size_t>(p_ - base_)); }

    void ensure(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
    }
    void put(std::uint8_t b) { *p_++ = b; }
    // Writes without a capacity check; the caller ensured room for 10 bytes.
    void varintUnchecked(std::uint64_t v) {
        while (v >= 0x80) {
            *p_++ = static_cast<std::uint8_t>(v | 0x80);
            v >>= 7;
        }
        *p_++ = static_cast<std::uint8_t>(v);
    }
    void varint(std::uint64_t v) {
        ensure(10);
        varintUnchecked(v);
    }
    void fixed32(std::uint32_t v) {
        ensure(4);
        v = toLittle(v);
        std::memcpy(p_, &v, 4);
        p_ += 4;
    }
    void fixed64(std::uint64_t v) {
        ensure(8);
        v = toLittle(v);
        std::memcpy(p_, &v, 8);
        p_ += 8;
    }
    void bytes(const void* data, std::size_t n) {
        ensure(n);
        if (n != 0) std::memcpy(p_, data, n);
        p_ += n;
    }
    // Writes a tag whose varint bytes are computed at compile time.
    template <std::uint32_t Tag> void tag() {
        if constexpr (Tag < (1u << 7)) {
            ensure(1);
            *p_++ = static_cast<std::uint8_t>(Tag);
        } else if constexpr (Tag < (1u << 14)) {
            ensure(2);
            p_[0] = static_cast<std::uint8_t>(Tag | 0x80);
            p_[1] = static_cast<std::uint8_t>(Tag >> 7);
            p_ += 2;
        } else {
            varint(Tag);
        }
    }
    // Reserves one byte for a length and returns its position; the content
    // follows, and endLength() fills the length in.
    std::size_t beginLength() {
        ensure(1);
        std::size_t mark = static_cast<std::size_t>(p_ - base_);
        ++p_;
        return mark;
    }
    void endLength(std::size_t mark) {
        std::size_t len = static_cast<std::size_t>(p_ - base_) - mark - 1;
        if (len < 0x80) {
            base_[mark] = static_cast<std::uint8_t>(len);
            return;
        }
        moveForLength(mark, len);
    }

private:
    static std::uint32_t toLittle(std::uint32_t v) {
        if constexpr (std::endian::native == std::endian::big) return std::byteswap(v);
        return v;
    }
    static std::uint64_t toLittle(std::uint64_t v) {
        if constexpr (std::endian::native == std::endian::big) return std::byteswap(v);
        return v;
    }
    void grow(std::size_t n);
    void moveForLength(std::size_t mark, std::size_t len);

    Buffer& out_;
    std::uint8_t* base_;
    std::uint8_t* p_;
    std::uint8_t* end_;
};

// ---------------------------------------------------------------- reading

// One field as the reader hands it on: a number (wire types 0, 1 and 5, in
// `value`) or a slice of the input (wire type 2, `data`/`size`).
struct Field {
    std::uint32_t number = 0;
    std::uint32_t wire = 0;
    std::uint64_t value = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// A varint of at most `Max` bytes. Bits beyond the value's width are dropped.
// A last allowed byte that still continues is too long (InvalidInput), unless
// it is the last byte of the slice, where the input is cut short instead.
template <int Max, typename T>
[[gnu::always_inline]] inline Status readVarint(const std::uint8_t*& p, const std::uint8_t* end,
                                                T& out) {
    if (p < end && *p < 0x80) {
        out = *p++;
        return {};
    }
    std::size_t avail = static_cast<std::size_t>(end - p);
    std::size_t limit = avail < Max ? avail : Max;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < limit; ++i) {
        std::uint8_t b = p[i];
        v |= static_cast<std::uint64_t>(b & 0x7Fu) << (7 * i);
        if (b < 0x80) {
            p += i + 1;
            out = static_cast<T>(v);
            return {};
        }
    }
    return fail(avail <= Max ? Error::NotEnoughData : Error::InvalidInput);
}

// Values: at most 10 bytes, 64 bits.
inline Status readVarint64(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& out) {
    return readVarint<10>(p, end, out);
}

// Tags and lengths: at most 5 bytes, cut to 32 bits.
inline Status readVarint32(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& out) {
    return readVarint<5>(p, end, out);
}

inline std::uint32_t loadLittle32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}
inline std::uint64_t loadLittle64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

// Reads the fields of one message slice in place.
class Reader {
public:
    Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

    // True with `f` filled; false when the message ends (the end of the slice
    // or a group marker, after which the rest is ignored); or the error.
    [[gnu::always_inline]] Result<bool> next(Field& f) {
        if (p_ == end_) return false;
        std::uint32_t tag;
        if (auto s = readVarint32(p_, end_, tag); !s) return fail(s.error());
        f.number = tag >> 3;
        f.wire = tag & 7;
        switch (f.wire) {
        case Varint:
            if (auto s = readVarint64(p_, end_, f.value); !s) return fail(s.error());
            return true;
        case Fixed64:
            if (end_ - p_ < 8) return fail(Error::NotEnoughData);
            f.value = loadLittle64(p_);
            p_ += 8;
            return true;
        case Len: {
            std::uint32_t len;
            if (auto s = readVarint32(p_, end_, len); !s) return fail(s.error());
            if (static_cast<std::size_t>(end_ - p_) < len) return fail(Error::NotEnoughData);
            f.data = p_;
            f.size = len;
            p_ += len;
            return true;
        }
        case Fixed32:
            if (end_ - p_ < 4) return fail(Error::NotEnoughData);
            f.value = loadLittle32(p_);
            p_ += 4;
            return true;
        case 3:
        case 4: p_ = end_; return false;
        default: return fail(Error::InvalidInput);
        }
    }

    // The part of the slice not read yet.
    const std::uint8_t* position() const { return p_; }
    const std::uint8_t* end() const { return end_; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// How many more times field `number` arrives length-delimited in [p, end), at
// this message's level. Stops quietly at anything the reader would refuse; the
// reader reports it when it gets there.
std::size_t countSlices(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t number);

// A list of sub-messages that outgrows a few elements is sized once for all
// that are still to come, so a long list is not moved again and again and
// leaves no unused capacity behind.
template <typename T> inline void reserveFor(std::vector<T>& out, const Field& f, const Reader& r) {
    if (out.size() == out.capacity() && out.size() >= 4)
        out.reserve(out.size() + 1 + countSlices(r.position(), r.end(), f.number));
}

// ---------------------------------------------------------------- kinds
//
// Each number kind: `Type`, its wire type, `fixed` (0 for varints, else the
// width of one packed element), `isDefault` (left out when true), `write`
// (the value without tag) and `fromNumber` (a received number, with its wire
// type, checked against the kind's range).

struct Uint32 {
    using Type = std::uint32_t;
    static constexpr std::uint32_t wire = Varint;
    static constexpr int fixed = 0;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) { w.varint(v); }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        if (v > 0xFFFFFFFFu) return fail(Error::InvalidInput);
        out = static_cast<Type>(v);
        return {};
    }
};

struct Uint64 {
    using Type = std::uint64_t;
    static constexpr std::uint32_t wire = Varint;
    static constexpr int fixed = 0;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) { w.varint(v); }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        out = v;
        return {};
    }
};

struct Int32 {
    using Type = std::int32_t;
    static constexpr std::uint32_t wire = Varint;
    static constexpr int fixed = 0;
    static bool isDefault(Type v) { return v == 0; }
    // Sign-extended to 64 bits: a negative value takes ten bytes.
    static void write(Writer& w, Type v) {
        w.varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        auto s = static_cast<std::int64_t>(v);
        if (s < INT32_MIN || s > INT32_MAX) return fail(Error::InvalidInput);
        out = static_cast<Type>(s);
        return {};
    }
};

struct Int64 {
    using Type = std::int64_t;
    static constexpr std::uint32_t wire = Varint;
    static constexpr int fixed = 0;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) { w.varint(static_cast<std::uint64_t>(v)); }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        out = static_cast<Type>(v);
        return {};
    }
};

struct Sint32 {
    using Type = std::int32_t;
    static constexpr std::uint32_t wire = Varint;
    static constexpr int fixed = 0;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) {
        auto u = static_cast<std::uint32_t>(v);
        w.varint((u << 1) ^ static_cast<std::uint32_t>(v >> 31));
    }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        auto s = static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
        if (s < INT32_MIN || s > INT32_MAX) return fail(Error::InvalidInput);
        out = static_cast<Type>(s);
        return {};
    }
};

struct Sint64 {
    using Type = std::int64_t;
    static constexpr std::uint32_t wire = Varint;
    static constexpr int fixed = 0;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) {
        auto u = static_cast<std::uint64_t>(v);
        w.varint((u << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        out = static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
        return {};
    }
};

struct Bool {
    using Type = bool;
    static constexpr std::uint32_t wire = Varint;
    static constexpr int fixed = 0;
    static bool isDefault(Type v) { return !v; }
    static void write(Writer& w, Type v) {
        w.ensure(1);
        w.put(v ? 1 : 0);
    }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        out = v != 0;
        return {};
    }
};

// Any 32-bit value, named in its enumeration or not; a value of 2^32 or more
// (a negative one sent as ten bytes included) is out of range.
template <typename E> struct Enum {
    using Type = E;
    static constexpr std::uint32_t wire = Varint;
    static constexpr int fixed = 0;
    static bool isDefault(Type v) { return static_cast<std::int32_t>(v) == 0; }
    static void write(Writer& w, Type v) {
        w.varint(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))));
    }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        if (v > 0xFFFFFFFFu) return fail(Error::InvalidInput);
        out = static_cast<E>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
        return {};
    }
};

struct Float {
    using Type = float;
    static constexpr std::uint32_t wire = Fixed32;
    static constexpr int fixed = 4;
    // -0.0 compares equal to 0.0 and is left out; a NaN is written.
    static bool isDefault(Type v) { return v == 0.0f; }
    static void write(Writer& w, Type v) { w.fixed32(std::bit_cast<std::uint32_t>(v)); }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        out = std::bit_cast<float>(static_cast<std::uint32_t>(v));
        return {};
    }
};

struct Double {
    using Type = double;
    static constexpr std::uint32_t wire = Fixed64;
    static constexpr int fixed = 8;
    static bool isDefault(Type v) { return v == 0.0; }
    static void write(Writer& w, Type v) { w.fixed64(std::bit_cast<std::uint64_t>(v)); }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        out = std::bit_cast<double>(v);
        return {};
    }
};

struct Fixed32Kind {
    using Type = std::uint32_t;
    static constexpr std::uint32_t wire = Fixed32;
    static constexpr int fixed = 4;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) { w.fixed32(v); }
    static Status fromNumber(std::uint64_t v, std::uint32_t wt, Type& out) {
        return Uint32::fromNumber(v, wt, out);
    }
};

struct Fixed64Kind {
    using Type = std::uint64_t;
    static constexpr std::uint32_t wire = Fixed64;
    static constexpr int fixed = 8;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) { w.fixed64(v); }
    static Status fromNumber(std::uint64_t v, std::uint32_t, Type& out) {
        out = v;
        return {};
    }
};

struct Sfixed32 {
    using Type = std::int32_t;
    static constexpr std::uint32_t wire = Fixed32;
    static constexpr int fixed = 4;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) { w.fixed32(static_cast<std::uint32_t>(v)); }
    // Four bytes are the value's own bits; a varint must lie in range.
    static Status fromNumber(std::uint64_t v, std::uint32_t wt, Type& out) {
        if (wt == Fixed32) {
            out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
            return {};
        }
        return Int32::fromNumber(v, wt, out);
    }
};

struct Sfixed64 {
    using Type = std::int64_t;
    static constexpr std::uint32_t wire = Fixed64;
    static constexpr int fixed = 8;
    static bool isDefault(Type v) { return v == 0; }
    static void write(Writer& w, Type v) { w.fixed64(static_cast<std::uint64_t>(v)); }
    static Status fromNumber(std::uint64_t v, std::uint32_t wt, Type& out) {
        if (wt == Fixed32) {
            out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
            return {};
        }
        out = static_cast<std::int64_t>(v);
        return {};
    }
};

// String and bytes are one kind: raw bytes, never checked.
struct String {
    using Type = std::string;
    static constexpr std::uint32_t wire = Len;
    static bool isDefault(const Type& v) { return v.empty(); }
    static void write(Writer& w, const Type& v) {
        w.varint(v.size());
        w.bytes(v.data(), v.size());
    }
};

// ------------------------------------------------- reading by kind

template <typename K> inline Status readNumber(const Field& f, typename K::Type& out) {
    if (f.wire == Len) return fail(Error::InvalidInput);
    return K::fromNumber(f.value, f.wire, out);
}

inline Status readString(const Field& f, std::string& out) {
    if (f.wire != Len) return fail(Error::InvalidInput);
    out.assign(reinterpret_cast<const char*>(f.data), f.size);
    return {};
}

inline Status appendString(const Field& f, std::vector<std::string>& out) {
    if (f.wire != Len) return fail(Error::InvalidInput);
    out.emplace_back(reinterpret_cast<const char*>(f.data), f.size);
    return {};
}

// A repeated number field takes a packed run (a slice) and single numbers
// alike, appending in arrival order.
template <typename K> Status appendNumbers(const Field& f, std::vector<typename K::Type>& out) {
    typename K::Type v{};
    if (f.wire != Len) {
        if (auto s = K::fromNumber(f.value, f.wire, v); !s) return s;
        out.push_back(v);
        return {};
    }
    const std::uint8_t* p = f.data;
    const std::uint8_t* end = p + f.size;
    if constexpr (K::fixed == 0) {
        while (p < end) {
            std::uint64_t raw;
            if (auto s = readVarint64(p, end, raw); !s) return s;
            if (auto s = K::fromNumber(raw, Varint, v); !s) return s;
            out.push_back(v);
        }
    } else {
        if (f.size % K::fixed != 0) return fail(Error::NotEnoughData);
        out.reserve(out.size() + f.size / K::fixed);
        for (; p < end; p += K::fixed) {
            std::uint64_t raw = K::fixed == 4 ? loadLittle32(p) : loadLittle64(p);
            (void)K::fromNumber(raw, K::fixed == 4 ? Fixed32 : Fixed64, v);
            out.push_back(v);
        }
    }
    return {};
}

template <typename M> Status readMessage(const Field& f, M& out, int depth) {
    if (f.wire != Len) return fail(Error::InvalidInput);
    if (depth >= kMaxDepth) return fail(Error::InvalidInput);
    return decodeBody(out, f.data, f.data + f.size, depth + 1);
}

// A sub-message that arrives again replaces the earlier one whole.
template <typename M> Status readMessage(const Field& f, std::optional<M>& out, int depth) {
    if (f.wire != Len) return fail(Error::InvalidInput);
    return readMessage(f, out.emplace(), depth);
}

template <typename M> Status readMessage(const Field& f, Box<M>& out, int depth) {
    if (f.wire != Len) return fail(Error::InvalidInput);
    return readMessage(f, out.emplace(), depth);
}

template <typename M>
Status appendMessage(const Field& f, std::vector<M>& out, int depth, const Reader& r) {
    if (f.wire != Len) return fail(Error::InvalidInput);
    reserveFor(out, f, r);
    return readMessage(f, out.emplace_back(), depth);
}

// ------------------------------------------------- writing by kind

template <std::uint32_t Tag, typename K> inline void writeNumber(Writer& w, typename K::Type v) {
    if (K::isDefault(v)) return;
    w.tag<Tag>();
    K::write(w, v);
}

template <std::uint32_t Tag> inline void writeString(Writer& w, const std::string& v) {
    if (v.empty()) return;
    w.tag<Tag>();
    String::write(w, v);
}

// Every element, an empty one too, is its own length-delimited value.
template <std::uint32_t Tag>
inline void writeStrings(Writer& w, const std::vector<std::string>& v) {
    for (const auto& s : v) {
        w.tag<Tag>();
        String::write(w, s);
    }
}

// One tag, the byte length of all values, then the values back to back.
template <std::uint32_t Tag, typename K>
void writePacked(Writer& w, const std::vector<typename K::Type>& v) {
    if (v.empty()) return;
    w.tag<Tag>();
    if constexpr (K::fixed != 0) {
        w.varint(v.size() * K::fixed);
        for (auto x : v)
            K::write(w, x);
    } else {
        std::size_t mark = w.beginLength();
        for (auto x : v)
            K::write(w, x);
        w.endLength(mark);
    }
}

// One tag per element, zero values included (enumerations are not packed).
template <std::uint32_t Tag, typename K>
void writeUnpacked(Writer& w, const std::vector<typename K::Type>& v) {
    for (auto x : v) {
        w.tag<Tag>();
        K::write(w, x);
    }
}

// Content first, then its length inserted in front of it.
template <std::uint32_t Tag, typename M> inline void writeMessageAlways(Writer& w, const M& m) {
    w.tag<Tag>();
    std::size_t mark = w.beginLength();
    encodeBody(m, w);
    w.endLength(mark);
}

template <std::uint32_t Tag, typename M>
inline void writeMessage(Writer& w, const std::optional<M>& m) {
    if (m) writeMessageAlways<Tag>(w, *m);
}

template <std::uint32_t Tag, typename M> inline void writeMessage(Writer& w, const Box<M>& m) {
    if (m) writeMessageAlways<Tag>(w, *m);
}

template <std::uint32_t Tag, typename M> void writeMessages(Writer& w, const std::vector<M>& v) {
    for (const auto& m : v)
        writeMessageAlways<Tag>(w, m);
}

// ------------------------------------------------- maps
//
// A map is an ordered list of (key, value) entries; each entry is a record
// with the key as field 1 and the value as field 2, defaults left out. A
// message value may be absent, in which case the entry carries its key alone.

template <typename K>
inline void writeEntryPart(Writer& w, const typename K::Type& v, std::uint32_t number) {
    if constexpr (std::is_same_v<K, String>) {
        if (v.empty()) return;
        w.ensure(1);
        w.put(static_cast<std::uint8_t>(number << 3 | Len));
        String::write(w, v);
    } else {
        if (K::isDefault(v)) return;
        w.ensure(1);
        w.put(static_cast<std::uint8_t>(number << 3 | K::wire));
        K::write(w, v);
    }
}

template <typename M> inline void writeEntryMessage(Writer& w, const std::optional<M>& v) {
    if (v) writeMessageAlways<(2u << 3) | Len>(w, *v);
}

template <typename M> inline void writeEntryMessage(Writer& w, const Box<M>& v) {
    if (v) writeMessageAlways<(2u << 3) | Len>(w, *v);
}

template <std::uint32_t Tag, typename K, typename V>
void writeMap(Writer& w, const std::vector<std::pair<typename K::Type, typename V::Type>>& map) {
    for (const auto& [key, value] : map) {
        w.tag<Tag>();
        std::size_t mark = w.beginLength();
        writeEntryPart<K>(w, key, 1);
        if constexpr (requires { typename V::IsMessage; })
            writeEntryMessage(w, value);
        else
            writeEntryPart<V>(w, value, 2);
        w.endLength(mark);
    }
}

template <typename K> inline Status readEntryPart(const Field& f, typename K::Type& out) {
    if constexpr (std::is_same_v<K, String>)
        return readString(f, out);
    else
        return readNumber<K>(f, out);
}

// A key that arrives twice gives two entries.
template <typename K, typename V>
Status appendMapEntry(const Field& f,
                      std::vector<std::pair<typename K::Type, typename V::Type>>& map, int depth,
                      const Reader& outer) {
    if (f.wire != Len) return fail(Error::InvalidInput);
    if (depth >= kMaxDepth) return fail(Error::InvalidInput);
    reserveFor(map, f, outer);
    auto& entry = map.emplace_back();
    Reader r(f.data, f.data + f.size);
    Field e;
    while (true) {
        auto more = r.next(e);
        if (!more) return fail(more.error());
        if (!*more) return {};
        if (e.number == 1) {
            if (auto s = readEntryPart<K>(e, entry.first); !s) return s;
        } else if (e.number == 2) {
            if constexpr (requires { typename V::IsMessage; }) {
                if (auto s = readMessage(e, entry.second, depth + 1); !s) return s;
            } else {
                if (auto s = readEntryPart<V>(e, entry.second); !s) return s;
            }
        }
    }
}

// The value kind of a map whose values are messages.
template <typename M> struct MessageValue {
    using Type = std::optional<M>;
    using IsMessage = void;
};
template <typename M> struct BoxedMessageValue {
    using Type = Box<M>;
    using IsMessage = void;
};

} // namespace wire
} // namespace brisvane::proto
