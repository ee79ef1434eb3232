#include "program/src/launcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace brisvane::program;
namespace fs = std::filesystem;

TEST(FolderOfTest, FolderPartOfAPath) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> folder;
    } cases[] = {
        {"/a/b/c", "/a/b"},  {"/a/b/c/", "/a/b"}, {"/a", "/"},   {"/", std::nullopt},
        {"a", std::nullopt}, {"a/b", "a"},        {"a//b", "a"}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
}

TEST(FileExistsTest, EntryOfAnyKindAndPathBufferLimit) {
    fs::path dir =
        fs::temp_directory_path() / fs::path("brisvane-exists-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "file") << "x";
    const std::string d = dir.string();

    EXPECT_TRUE(fileExists(d, "file"));
    EXPECT_TRUE(fileExists(d, "folder"));
    EXPECT_TRUE(fileExists(d + "/", "file"));
    EXPECT_FALSE(fileExists(d, "missing"));
    EXPECT_TRUE(fileExists("", d + "/file"));

    // Repeated "/" keeps naming the same folder, so the path grows to any
    // length while still existing: 4095 bytes fit the buffer with its
    // terminator, 4096 do not.
    auto padded = [&](std::size_t total) { return d + std::string(total - d.size() - 4, '/'); };
    EXPECT_TRUE(fileExists(padded(4095), "file"));
    EXPECT_FALSE(fileExists(padded(4096), "file"));
    fs::remove_all(dir);
}

// The console names its failed writes as writes: a descriptor that cannot be
// written is NotOpenForWriting, not the read's name for the same errno.
TEST(ConsoleTest, WriteToADescriptorNotOpenForWriting) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const brisvane::Status st = runConsole(fds[0], /*out_fd=*/fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(st, brisvane::fail(brisvane::Error::NotOpenForWriting));
}
