#pragma once

// Reading an official dispatch host's answer out of the bytes as they
// arrive. Nothing here does I/O: the fetch reads and hands each read over.

#include "common/error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisvane::dispatch {

// An answer is read this many bytes at a time, and the body cap below is
// counted in such reads: a read buffer of another size moves the cap with
// it.
inline constexpr std::size_t kReadBufferSize = 4096;
// The most an answer's body may hold, whatever its framing: as much as a
// thousand reads take in. An answer announcing more is refused from its
// header.
inline constexpr std::uint64_t kMaxAnswerBody = 1000 * kReadBufferSize;
// The status line and the headers may take this much.
inline constexpr std::size_t kMaxAnswerHead = 64 * 1024;

// Where the chunked coding stops: the last chunk, a size line that is not
// one, or the end of what has arrived.
enum class ChunkStop { LastChunk, Malformed, NeedMore };

// Joins the chunks of a chunked body as they arrive. A size line ends at a
// line feed, with or without a carriage return before it; a chunk extension
// or a size past 64 bits makes a size line that is not one.
class Dechunker {
public:
    // `body` is the whole body so far: it only grows from call to call, so
    // each call goes on from where the one before stopped. `done` says that
    // nothing more will arrive, so a chunk cut short stops the joining.
    ChunkStop feed(std::string_view body, bool done);

    // What has been joined so far: each feed adds to it, and it lives as long
    // as this object.
    std::string& joined() { return out_; }

private:
    std::size_t pos_ = 0;
    bool after_data_ = false;
    std::string out_;
};

// The answer as it arrives: the header block first, then the body framed by
// its Content-Length, by chunks or by the end of the stream. A reader of our
// own, because the service keeps answers a strict HTTP/1.1 reader refuses:
// a chunk's size line may end in a bare line feed; a defect in the chunked
// coding (a size line that is not one, a chunk cut short) stops the joining
// and keeps what was joined; and a read that fails once some bytes arrived
// ends the answer with those bytes, so the body can be taken at any point
// after the header block.
class AnswerReader {
public:
    enum class Progress { NeedMore, Complete };

    // Takes the bytes of one read. Complete once the body is whole: its
    // Content-Length has arrived (what follows is never part of it) or the
    // chunked coding stopped. Fails with InvalidResponse when the header
    // block runs past kMaxAnswerHead, InvalidCharacter or Overflow for a
    // Content-Length that is no number, and StreamTooLong for a body that
    // announces or reaches more than kMaxAnswerBody.
    Result<Progress> add(std::string_view bytes);

    // Nothing has arrived yet.
    bool empty() const { return received_.empty(); }

    // The body of what arrived up to now, once nothing more will be read;
    // InvalidResponse while the header block is not whole. Taken once: the
    // reader is spent after it.
    Result<std::string> body();

private:
    Status readHead(std::size_t end);

    std::string received_;
    std::optional<std::size_t> head_;
    bool chunked_ = false;
    std::optional<std::uint64_t> length_;
    Dechunker dechunker_;
};

// Joins the chunks of a whole body in chunked transfer coding: a size line
// that is not hexadecimal, the last chunk (size 0) or a chunk that runs past
// the end stops the joining, and what was joined so far is the result.
std::string dechunkHttpBody(std::string_view body);

} // namespace brisvane::dispatch
