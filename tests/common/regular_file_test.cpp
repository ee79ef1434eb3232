/*
 * Checks that files::readRegularFile and files::openRegularFile accept only regular files, reached
 * directly or through a symbolic link, and name an error for anything else. Each case builds what
 * stands at a path inside a fresh TempFolder, then reads it and compares the whole Result. A read
 * that reaches its size cap exactly still succeeds, and one byte more fails. The other tests check
 * that a FIFO is refused without waiting for a writer, and that the cap applies to what is read,
 * not to the size at opening.
 */
#include "common/regular_file.hpp"

#include "tests/support/stand_in_fifo.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

using namespace brisvane;
using brisvane::test_support::StandInFifo;
using brisvane::test_support::TempFolder;

namespace {

// What stands at "f" in the folder, and what reading it gives: the text, or
// the error.
TEST(RegularFileTest, OnlyRegularFilesAreRead) {
    struct Case {
        const char* name;
        std::function<void(const TempFolder&)> make;
        std::size_t max_size;
        Result<std::string> expected;
    };
    // The text is captured by value, so each returned maker keeps its own copy after this call
    // ends.
    const auto write = [](std::string text) {
        return [text](const TempFolder& dir) { dir.write("f", text); };
    };
    // The largest size_t, a cap that no file made here can reach.
    const std::size_t kAny = static_cast<std::size_t>(-1);
    const Case cases[] = {
        {"regular file", write("{\"a\": 1}"), kAny, std::string("{\"a\": 1}")},
        {"empty file", write(""), kAny, std::string()},
        {"exactly the cap", write("12345"), 5, std::string("12345")},
        {"one byte over the cap", write("123456"), 5, fail(Error::StreamTooLong)},
        {"link to a regular file",
         [](const TempFolder& dir) {
             dir.write("target", "linked");
             // A relative target resolves against the link's own folder, so "f" reaches "target"
             // beside it.
             std::filesystem::create_symlink("target", dir.path() / "f");
         },
         kAny, std::string("linked")},
        {"missing", [](const TempFolder&) {}, kAny, fail(Error::FileNotFound)},
        {"dangling link",
         [](const TempFolder& dir) {
             std::filesystem::create_symlink("nowhere", dir.path() / "f");
         },
         kAny, fail(Error::FileNotFound)},
        {"folder",
         [](const TempFolder& dir) { std::filesystem::create_directory(dir.path() / "f"); }, kAny,
         fail(Error::IsDir)},
        {"character device",
         [](const TempFolder& dir) {
             std::filesystem::create_symlink("/dev/zero", dir.path() / "f");
         },
         // Capped, so that reading the endless device ends too.
         4096, fail(Error::NotAFile)},
        {"socket",
         [](const TempFolder& dir) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (dir.path() / "f").string();
             // The address starts zeroed and memcpy copies no terminator, so the path must leave
             // at least one zero byte in sun_path; a failed assertion returns only from this
             // lambda.
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), path.size());
             // Binding creates the socket file at "f", which stays there after the descriptor is
             // closed.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         kAny, fail(Error::NotAFile)},
    };
    for (const auto& c : cases) {
        // A fresh folder per case, so what one case made at "f" never meets the next case.
        TempFolder dir;
        c.make(dir);
        auto got = files::readRegularFile(dir.path() / "f", c.max_size, Error::StreamTooLong);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// A FIFO, directly or through a link, is refused at once, without a writer.
TEST(RegularFileTest, AFifoIsRefusedWithoutWaiting) {
    for (bool through_link : {false, true}) {
        TempFolder dir;
        StandInFifo fifo(dir.path() / "fifo");
        if (through_link) std::filesystem::create_symlink("fifo", dir.path() / "f");
        const auto path = dir.path() / (through_link ? "f" : "fifo");
        auto read = files::readRegularFile(path);
        auto opened = files::openRegularFile(path, /*writable=*/true);
        // Called before every assertion, so an ASSERT that ends the iteration early cannot skip
        // it.
        fifo.done();
        EXPECT_EQ(read, Result<std::string>(fail(Error::NotAFile))) << through_link;
        ASSERT_FALSE(opened) << through_link;
        EXPECT_EQ(opened.error(), Error::NotAFile) << through_link;
        EXPECT_FALSE(fifo.released()) << through_link;
    }
}

// The cap holds however much the file has grown since it was opened.
TEST(RegularFileTest, TheCapHoldsForAFileThatGrows) {
    TempFolder dir;
    dir.write("f", "1234");
    auto file = files::openRegularFile(dir.path() / "f");
    ASSERT_TRUE(file);
    dir.write("f", std::string(100, 'x')); // the same file, rewritten longer
    // The cap of 50 is below the 100 bytes now in the file; readAll names this FileTooBig, not the
    // error passed to readRegularFile above.
    EXPECT_EQ(files::readAll(*file, 50), Result<std::string>(fail(Error::FileTooBig)));
    auto again = files::openRegularFile(dir.path() / "f");
    ASSERT_TRUE(again);
    // A new handle with a cap equal to the file's size reads all 100 bytes.
    EXPECT_EQ(files::readAll(*again, 100), Result<std::string>(std::string(100, 'x')));
}

} // namespace
