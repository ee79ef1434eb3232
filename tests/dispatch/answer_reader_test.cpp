#include "dispatch/src/answer_reader.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using namespace brisvane;
using namespace brisvane::dispatch;

namespace {

// What the reader made of an answer handed over in pieces.
struct PiecewiseAnswer {
    bool complete = false;
    std::string body;
};

// Hands `answer` to a reader in reads that end at `cuts` (ascending
// positions inside it) and at its end, stopping once the reader has the
// whole body, as the fetch does; then takes the body, as the fetch does once
// the reads stop.
Result<PiecewiseAnswer> readAnswerInPieces(std::string_view answer,
                                           const std::vector<std::size_t>& cuts) {
    AnswerReader reader;
    PiecewiseAnswer out;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size() && !out.complete; ++i) {
        std::size_t to = i < cuts.size() ? cuts[i] : answer.size();
        auto progress = reader.add(answer.substr(from, to - from));
        if (!progress) return fail(progress.error());
        out.complete = *progress == AnswerReader::Progress::Complete;
        from = to;
    }
    auto body = reader.body();
    if (!body) return fail(body.error());
    out.body = std::move(*body);
    return out;
}

std::string describeCuts(const std::vector<std::size_t>& cuts) {
    std::string text = "cut at";
    for (std::size_t c : cuts)
        text += " " + std::to_string(c);
    return text;
}

// Wherever the reads happen to end (in the header's blank line, in a size
// line, at or beside a chunk's or the body's edge), the reader finds the
// same body, and finds it whole at the same point, as when the answer comes
// in one read. Every answer is cut at every position and every pair of
// positions, and once into single bytes.
TEST(AnswerReaderTest, ReadsTheSameBodyWhereverTheReadsEnd) {
    constexpr std::string_view kChunkedHead =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string answer;
        std::string body;
        // Whole without the end of the stream.
        bool complete;
    };
    const Case cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", "0123456789",
         true},
        {"content length, bytes after it", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcdEXTRA",
         "abcd", true},
        {"chunked, a two-digit size",
         std::string(kChunkedHead) + "3\r\nabc\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
         "abcabcdefghijklmnopqrstuvwxyz", true},
        {"chunked, bare line feeds", std::string(kChunkedHead) + "3\nabc\n2\r\nde\n0\n\n", "abcde",
         true},
        {"chunked, a defect after the first chunk",
         std::string(kChunkedHead) + "3\r\nabc\r\nzz\r\nde\r\n", "abc", true},
        {"chunked, the stream ends with a chunk's data",
         std::string(kChunkedHead) + "3\r\nabc\r\n2\r\nde", "abcde", false},
        {"ended by the close", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nhello world", "hello world",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto whole = readAnswerInPieces(c.answer, {});
        ASSERT_TRUE(whole) << name(whole.error());
        EXPECT_EQ(whole->body, c.body);
        EXPECT_EQ(whole->complete, c.complete);

        std::vector<std::vector<std::size_t>> splits;
        for (std::size_t i = 1; i < c.answer.size(); ++i)
            splits.push_back({i});
        for (std::size_t i = 1; i < c.answer.size(); ++i)
            for (std::size_t j = i + 1; j < c.answer.size(); ++j)
                splits.push_back({i, j});
        splits.emplace_back();
        for (std::size_t i = 1; i < c.answer.size(); ++i)
            splits.back().push_back(i);
        // One report per case: the first split that reads otherwise.
        for (const auto& cuts : splits) {
            auto read = readAnswerInPieces(c.answer, cuts);
            bool same = read && read->body == c.body && read->complete == c.complete;
            if (!same) {
                ADD_FAILURE() << describeCuts(cuts) << ": "
                              << (read ? "body \"" + read->body + "\", " +
                                             (read->complete ? "complete" : "not complete")
                                       : "error." + std::string(name(read.error())));
                break;
            }
        }
    }
}

TEST(DechunkTest, JoinsChunksUpToTheFirstDefect) {
    struct Case {
        const char* name;
        std::string body;
        std::string joined;
    };
    const Case cases[] = {
        {"one chunk and the last", "8\r\n12345678\r\n0\r\n\r\n", "12345678"},
        {"two chunks, upper-case size", "3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
         "abc0123456789"},
        {"bare line feeds", "3\nabc\n2\nde\n0\n\n", "abcde"},
        {"a size line that is not hexadecimal", "3\r\nabc\r\nzz\r\nde\r\n", "abc"},
        {"a chunk extension", "3\r\nabc\r\n2;x=1\r\nde\r\n0\r\n\r\n", "abc"},
        {"a chunk cut short", "3\r\nabc\r\n9\r\nde", "abc"},
        {"a chunk's data up to the end", "3\r\nabc\r\n2\r\nde", "abcde"},
        {"no line feed after the size", "3\r\nabc\r\n2", "abc"},
        {"trailers after the last chunk", "2\r\nab\r\n0\r\nX: y\r\n\r\n", "ab"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dechunkHttpBody(c.body), c.joined) << c.name;
}

} // namespace
