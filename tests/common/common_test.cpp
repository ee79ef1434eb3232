#include "common/error.hpp"
#include "common/hex.hpp"
#include "common/log.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <utility>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace brisvane;

namespace {

// A value whose text needs more memory than there is.
struct Unformattable {};

} // namespace

template <> struct fmt::formatter<Unformattable> {
    constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const Unformattable&, Context&) const -> typename Context::iterator {
        throw std::bad_alloc();
    }
};

TEST(ErrorTest, NamesAreTheEnumeratorNames) {
    EXPECT_EQ(name(Error::InvalidInput), "InvalidInput");
    EXPECT_EQ(name(Error::NotEnoughData), "NotEnoughData");
    EXPECT_EQ(name(Error::StreamTooLong), "StreamTooLong");
    EXPECT_EQ(name(Error::EmptyUrls), "EmptyUrls");
}

// A system error reaches the log under its own name, never as Unexpected: a
// read-only or full saves folder, say, is named as such.
TEST(ErrorTest, SystemErrorsKeepTheirNames) {
    const std::pair<int, const char*> cases[] = {
        {EROFS, "ReadOnlyFileSystem"},       {EDQUOT, "DiskQuota"},   {EINVAL, "InvalidArgument"},
        {EHOSTUNREACH, "HostUnreachable"},   {ENOSPC, "NoSpaceLeft"}, {EACCES, "AccessDenied"},
        {ENETUNREACH, "NetworkUnreachable"},
    };
    for (const auto& [err, expected] : cases)
        EXPECT_EQ(name(fromErrno(err)), expected) << err;
}

using brisvane::gameserver::testing::LogCapture;

TEST(LogTest, LineFormats) {
    LogCapture cap;
    log::info("Device HWID: unknown");
    log::Scoped{"handlers"}.warning("packet root.CmdID(0) was ignored");
    log::errorf("Input error: {}", name(Error::StreamTooLong));
    log::trace("plain");
    EXPECT_EQ(cap.text(), "info: Device HWID: unknown\n"
                          "warning(handlers): packet root.CmdID(0) was ignored\n"
                          "error: Input error: StreamTooLong\n"
                          "plain\n");
}

TEST(LogTest, LinesOfManyThreadsNeverInterleave) {
    LogCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                log::info(std::string(50, static_cast<char>('a' + t)));
        });
    for (auto& th : threads)
        th.join();
    const std::string text = cap.text();
    size_t pos = 0, lines = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string_view line(text.data() + pos, end - pos);
        ASSERT_EQ(line.size(), 56u);
        EXPECT_EQ(line.substr(6).find_first_not_of(line[6]), std::string_view::npos);
        pos = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 1600u);
}

// Control bytes (below 0x20), the backslash and everything from 0x7f up are
// escaped; the printable bytes between pass as they are. Each case is checked
// both ways: escaped into a string, and as the line is formatted.
TEST(LogTest, EscapeNeutralisesControlBytes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"CNPROD\r\n1.0\x1b[31m\\", "CNPROD\\x0d\\x0a1.0\\x1b[31m\\x5c"},
        {"plain text", "plain text"},
        {"CNPROD\r\n\xff\\", "CNPROD\\x0d\\x0a\\xff\\x5c"},
        // The bounds of the two escaped ranges.
        {"\x1f", "\\x1f"},
        {"\x20", " "},
        {"\x7e", "~"},
        {"\x7f", "\\x7f"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(log::escape(text), expected);
        EXPECT_EQ(fmt::format("<{}>", log::escaped(text)), fmt::format("<{}>", expected));
    }
}

// Logging never throws: a line that cannot be made for lack of memory is
// dropped, and the lines after it are written as usual.
TEST(LogTest, ALineThatCannotBeMadeIsDropped) {
    LogCapture cap;
    EXPECT_NO_THROW(log::warningf("[Dispatch] lost: {}", Unformattable{}));
    EXPECT_NO_THROW(log::tracef("lost: {}", Unformattable{}));
    log::info("kept");
    EXPECT_EQ(cap.text(), "info: kept\n");
}

TEST(HexTest, RoundTrip) {
    std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hex::encode(bytes), "000fa0ff");
    EXPECT_EQ(hex::decode("000FA0ff"), bytes);
    EXPECT_FALSE(hex::decode("abc"));
    EXPECT_FALSE(hex::decode("zz"));
}
