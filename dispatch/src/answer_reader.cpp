/*
 * Reads an HTTP answer that arrives in pieces. AnswerReader::add appends each read to one buffer
 * and looks for the blank line that ends the head. Once the head is found, it judges from
 * Transfer-Encoding or Content-Length whether the body is complete, and body() then returns that
 * body. Chunked bodies go through Dechunker, which keeps its position between calls and copies
 * each chunk's data once it has fully arrived, so feeding the growing body again does no rework. A
 * body with neither header is never complete for add and is capped at kMaxAnswerBody.
 */
#include "dispatch/src/answer_reader.hpp"

#include "common/text.hpp"

#include <charconv>
#include <system_error>
#include <utility>

namespace brisvane::dispatch {
namespace {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of the first header line of `head` (the status line and the
// headers, without the blank line) named `name`; header names are compared
// without regard to letter case, as servers write them either way.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    // Starts at the first line break, which skips the status line; each pass then steps over the
    // two-byte CRLF.
    std::size_t line_start = head.find("\r\n");
    while (line_start != std::string_view::npos) {
        line_start += 2;
        std::size_t line_end = head.find("\r\n", line_start);
        std::string_view line =
            head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                       : line_end - line_start);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringAsciiCase(line.substr(0, colon), name))
            return trimBlanks(line.substr(colon + 1));
        // npos ends the loop after the last header, which has no CRLF because the blank line is
        // excluded.
        line_start = line_end;
    }
    return std::nullopt;
}

// Reads the decimal Content-Length of a header block, if it has one.
Result<std::optional<std::uint64_t>> contentLength(std::string_view head) {
    auto value = headerValue(head, "Content-Length");
    if (!value) return std::optional<std::uint64_t>{};
    if (value->empty()) return fail(Error::InvalidCharacter);
    std::uint64_t n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return fail(Error::InvalidCharacter);
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying. With n = 1844674407370955161 and digit 6, (UINT64_MAX - 6) /
        // 10 = 1844674407370955160 < n, so 18446744073709551616 is refused instead of wrapping.
        if (n > (UINT64_MAX - digit) / 10) return fail(Error::Overflow);
        n = n * 10 + digit;
    }
    return std::optional<std::uint64_t>{n};
}

// The value of a Transfer-Encoding header names chunked as its last coding.
bool isChunked(std::string_view head) {
    auto value = headerValue(head, "Transfer-Encoding");
    if (!value) return false;
    std::size_t comma = value->rfind(',');
    // Only the last coding counts: "gzip, chunked" is chunked, while "chunked, gzip" is not.
    std::string_view last = comma == std::string_view::npos ? *value : value->substr(comma + 1);
    return equalsIgnoringAsciiCase(trimBlanks(last), "chunked");
}

} // namespace

ChunkStop Dechunker::feed(std::string_view body, bool done) {
    for (;;) {
        // pos_ and after_data_ persist across calls, so each feed resumes just after the last
        // whole chunk it took.
        if (after_data_) {
            // The line break after a chunk's data, when it is there.
            if (!done && body.size() - pos_ < 2) return ChunkStop::NeedMore;
            // CR and LF are each optional here, so a bare LF, or data followed directly by the
            // next size line, is accepted.
            if (pos_ < body.size() && body[pos_] == '\r') ++pos_;
            if (pos_ < body.size() && body[pos_] == '\n') ++pos_;
            after_data_ = false;
        }
        if (pos_ >= body.size()) return ChunkStop::NeedMore;
        std::size_t lf = body.find('\n', pos_);
        if (lf == std::string_view::npos) return ChunkStop::NeedMore;
        std::string_view line = body.substr(pos_, lf - pos_);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::uint64_t size = 0;
        // Base 16 with no prefix. A chunk extension after ';' leaves end short of the line, which
        // makes it Malformed.
        auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
        if (line.empty() || ec != std::errc{} || end != line.data() + line.size())
            return ChunkStop::Malformed;
        // Trailers and the final blank line after the zero-size chunk are left unread.
        if (size == 0) return ChunkStop::LastChunk;
        std::size_t data = lf + 1;
        // Nothing of a chunk is copied until all its data is present, so each chunk is appended
        // exactly once.
        if (size > body.size() - data) return ChunkStop::NeedMore;
        out_.append(body.substr(data, size));
        pos_ = data + size;
        after_data_ = true;
    }
}

Result<AnswerReader::Progress> AnswerReader::add(std::string_view bytes) {
    received_.append(bytes);
    if (!head_) {
        // The blank line may have begun in an earlier read.
        std::size_t from = received_.size() - bytes.size();
        // Backs up three bytes, so "\r\n\r" ending one read and "\n" starting the next is still
        // found.
        from = from >= 3 ? from - 3 : 0;
        std::size_t end = received_.find("\r\n\r\n", from);
        if (end == std::string::npos) {
            // Caps the buffer while no head end has been seen, so an endless head cannot grow it
            // without bound.
            if (received_.size() > kMaxAnswerHead) return fail(Error::InvalidResponse);
            return Progress::NeedMore;
        }
        if (end > kMaxAnswerHead) return fail(Error::InvalidResponse);
        if (auto st = readHead(end); !st) return fail(st.error());
    }
    std::string_view body = std::string_view(received_).substr(*head_ + 4);
    if (chunked_) {
        // Counts the raw chunked bytes, framing included, against the body cap.
        if (body.size() > kMaxAnswerBody) return fail(Error::StreamTooLong);
        // Any stop other than NeedMore, Malformed included, ends reading; body() returns what was
        // joined.
        return dechunker_.feed(body, false) == ChunkStop::NeedMore ? Progress::NeedMore
                                                                   : Progress::Complete;
    }
    // The length was already capped in readHead; any bytes past it are cut off by body().
    if (length_) return body.size() >= *length_ ? Progress::Complete : Progress::NeedMore;
    if (body.size() > kMaxAnswerBody) return fail(Error::StreamTooLong);
    return Progress::NeedMore;
}

Result<std::string> AnswerReader::body() {
    if (!head_) return fail(Error::InvalidResponse);
    std::string_view rest = std::string_view(received_).substr(*head_ + 4);
    if (chunked_) {
        dechunker_.feed(rest, true);
        return std::move(dechunker_.joined());
    }
    if (length_ && rest.size() > *length_) rest = rest.substr(0, *length_);
    return std::string(rest);
}

Status AnswerReader::readHead(std::size_t end) {
    std::string_view head = std::string_view(received_).substr(0, end);
    // Chunked takes precedence: when it applies, Content-Length is not read at all.
    chunked_ = isChunked(head);
    if (!chunked_) {
        auto length = contentLength(head);
        if (!length) return fail(length.error());
        // Refused before any of the body is kept, whatever came with the
        // header.
        if (*length && **length > kMaxAnswerBody) return fail(Error::StreamTooLong);
        length_ = *length;
    }
    // Set only once the head has been accepted.
    head_ = end;
    return {};
}

std::string dechunkHttpBody(std::string_view body) {
    Dechunker dechunker;
    // done lets the break after the last chunk be shorter than two bytes.
    dechunker.feed(body, true);
    return std::move(dechunker.joined());
}

} // namespace brisvane::dispatch
