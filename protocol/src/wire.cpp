/*
 * Out-of-line writer growth, length-slot widening, and the look-ahead count used to size lists.
 */
#include "protocol/src/wire.hpp"

#include <algorithm>

namespace brisvane::proto::wire {

// Resizes to at least used+n, the old capacity and 64 bytes, then to the whole capacity so every
// allocated byte is writable; the cursors are rebuilt because the data may move.
void Writer::grow(std::size_t n) {
    std::size_t used = static_cast<std::size_t>(p_ - base_);
    // resize() grows the capacity geometrically, so appends stay amortised O(1).
    std::size_t want = std::max<std::size_t>({used + n, out_.capacity(), 64});
    out_.resize(want);
    out_.resize(out_.capacity());
    base_ = out_.data();
    p_ = base_ + used;
    end_ = base_ + out_.size();
}

void Writer::moveForLength(std::size_t mark, std::size_t len) {
    std::size_t width = 1;
    for (std::size_t v = len; v >= 0x80; v >>= 7)
        ++width;
    // Grow before taking `at`, since growing may move the buffer. Example: len 200 needs width 2,
    // so the content shifts one byte and the length is written as C8 01.
    ensure(width - 1);
    std::uint8_t* at = base_ + mark;
    std::memmove(at + width, at + 1, len);
    std::uint8_t* q = at;
    std::size_t v = len;
    while (v >= 0x80) {
        *q++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *q = static_cast<std::uint8_t>(v);
    p_ += width - 1;
}

std::size_t countSlices(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t number) {
    std::size_t n = 0;
    Reader r(p, end);
    Field f;
    while (true) {
        auto more = r.next(f);
        if (!more || !*more) return n;
        if (f.number == number && f.wire == Len) ++n;
    }
}

} // namespace brisvane::proto::wire
