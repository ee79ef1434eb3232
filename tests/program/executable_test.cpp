// Runs the built executable with piped standard input and checks what a user
// sees: the console on standard output, the start-up lines on standard error,
// the exit status and the folder the process settles in.
#include "tests/program/run_launcher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace brisvane::test;
namespace fs = std::filesystem;

namespace {

const std::string P(brisvane::test::kPrompt);
const std::string kWaiting = P + " "; // the prompt as written before each read

// The console prints this line for each command that does not end it, using the trimmed text.
std::string echo(const std::string& line) {
    return P + " command received: " + line + "\n";
}

// Splits on '\n' without an empty last piece: "a\nb\n" gives two lines, text with no newline gives
// one, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Creates a small file; the marker checks only look at whether the name exists.
void touch(const fs::path& p) {
    std::ofstream(p) << "{}";
}

// A folder is complete when config.json, resources and protocol are all present. as_files swaps
// which of them are folders and which are files.
void makeComplete(const fs::path& dir, bool as_files = false) {
    fs::create_directories(dir);
    if (as_files) {
        fs::create_directory(dir / "config.json");
        touch(dir / "resources");
        touch(dir / "protocol");
    } else {
        touch(dir / "config.json");
        fs::create_directory(dir / "resources");
        fs::create_directory(dir / "protocol");
    }
}

// Hashes the bytes with the b3sum tool and keeps the first 64 characters of its output. Returns an
// empty string if the tool cannot be started.
std::string b3sumHex(const std::string& bytes) {
    TempFolder tmp;
    fs::path file = tmp.path() / "input";
    std::ofstream(file, std::ios::binary) << bytes;
    // --no-names makes b3sum print only the digest, so the first 64 characters are the hex hash.
    std::string cmd = "/usr/bin/b3sum --no-names '" + file.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return {};
    std::array<char, 128> buf{};
    std::string out;
    while (std::fgets(buf.data(), buf.size(), p) != nullptr)
        out += buf.data();
    ::pclose(p);
    return out.substr(0, 64);
}

// Returns the text after the HWID tag on the first stderr line that has it, or an empty string
// when no line does.
std::string hwidOf(const std::string& err) {
    const std::string tag = "info: Device HWID: ";
    for (const auto& l : lines(err)) {
        if (l.starts_with(tag)) return l.substr(tag.size());
    }
    return {};
}

} // namespace

TEST(ConsoleTest, AnswersEachLineUntilTheConsoleEnds) {
    const std::string a255(255, 'a');
    const std::string a256(256, 'a');
    struct Case {
        const char* name;
        std::string input;
        std::string out; // expected standard output, whole
        int status;
        std::string error_line; // expected "error: ..." line on stderr, or none
        Stdin in = Stdin::Pipe;
        Stdout out_kind = Stdout::Pipe;
    } cases[] = {
        {"empty input ends at once", "", kWaiting, 0, ""},
        {"255-byte line is echoed whole", a255 + "\n", kWaiting + echo(a255) + kWaiting, 0, ""},
        {"256-byte line is too long", a256 + "\nhello\n", kWaiting, 0,
         "error: Input error: StreamTooLong"},
        {"256 bytes at the end of input are too long", a256, kWaiting, 0,
         "error: Input error: StreamTooLong"},
        {"exit between blanks ends", "  exit  \nhello\n", kWaiting, 0, ""},
        {"exit before CR ends", "exit\r\nhello\n", kWaiting, 0, ""},
        {"quit ends", "quit\nhello\n", kWaiting, 0, ""},
        {"EXIT is echoed", "EXIT\n", kWaiting + echo("EXIT") + kWaiting, 0, ""},
        {"exit with a further word is echoed", "exit now\n", kWaiting + echo("exit now") + kWaiting,
         0, ""},
        {"exit after a tab is echoed", "\texit\n", kWaiting + echo("\texit") + kWaiting, 0, ""},
        {"blank line gives a new prompt only", "   \n\r\n\nhi\n",
         kWaiting + kWaiting + kWaiting + kWaiting + echo("hi") + kWaiting, 0, ""},
        {"surrounding blanks and CR are trimmed", "  two words \r\n",
         kWaiting + echo("two words") + kWaiting, 0, ""},
        {"last line without line feed is handled", "one\ntwo",
         kWaiting + echo("one") + kWaiting + echo("two") + kWaiting, 0, ""},
        {"lines after exit are not read", "a\nexit\nb\n", kWaiting + echo("a") + kWaiting, 0, ""},
        {"closed stdin is a read error", "", kWaiting, 0, "error: Input error: NotOpenForReading",
         Stdin::Closed},
        {"a folder as stdin is a read error", "", kWaiting, 0, "error: Input error: IsDir",
         Stdin::Directory},
        {"stdout without reader fails the write", "hello\n", "", 1, "error: BrokenPipe",
         Stdin::Pipe, Stdout::ReaderClosed},
        {"full stdout fails the write", "hello\n", "", 1, "error: NoSpaceLeft", Stdin::Pipe,
         Stdout::Full},
    };
    // One start folder serves every case, since the console cases do not depend on its contents.
    TempFolder start;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchPlan plan;
        plan.cwd = start.path();
        plan.input = c.input;
        plan.stdin_kind = c.in;
        plan.stdout_kind = c.out_kind;
        auto r = runLauncher(plan);
        EXPECT_EQ(r.status, c.status);
        // Standard output is only compared when it is a plain pipe; in the closed and full cases
        // there is nothing readable to check.
        if (c.out_kind == Stdout::Pipe) {
            EXPECT_EQ(r.out, c.out);
        }
        std::vector<std::string> errors;
        for (const auto& l : lines(r.err)) {
            // Only input and write errors are collected, so start-up lines on stderr do not
            // disturb the check.
            if (l.starts_with("error: Input error: ") || l == "error: BrokenPipe" ||
                l == "error: NoSpaceLeft") {
                errors.push_back(l);
            }
        }
        // A case with no expected error must log none. Otherwise exactly one matching line must
        // appear.
        if (c.error_line.empty()) {
            EXPECT_TRUE(errors.empty()) << r.err;
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{c.error_line}) << r.err;
        }
    }
}

TEST(WorkingFolderTest, SettlesInTheFirstCompleteCandidate) {
    // The executable lies at <tmp>/root/app/bin/brisvane, so its folder is
    // root/app/bin, the parent root/app and the grandparent root.
    struct Case {
        const char* name;
        std::vector<std::string> complete;
        std::vector<std::string> complete_as_files; // markers of the other kind
        std::vector<std::string> partial;           // only two of the three markers
        std::string start;                          // where the process is started
        std::string expected;
        bool warns;
    } cases[] = {
        {"grandparent before parent", {"root", "root/app"}, {}, {}, "elsewhere", "root", false},
        {"parent when grandparent is incomplete",
         {"root/app", "root/app/bin"},
         {},
         {"root"},
         "elsewhere",
         "root/app",
         false},
        {"own folder when complete", {"root/app/bin"}, {}, {}, "elsewhere", "root/app/bin", false},
        {"markers of any kind count", {}, {"root"}, {}, "elsewhere", "root", false},
        {"current folder first", {"root", "elsewhere"}, {}, {}, "elsewhere", "elsewhere", false},
        {"current folder through a link",
         {"root", "elsewhere"},
         {},
         {},
         "link",
         "elsewhere",
         false},
        {"nothing complete: own folder and warnings",
         {},
         {},
         {"root", "root/app", "elsewhere"},
         "elsewhere",
         "root/app/bin",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const fs::path root = tmp.path();
        // elsewhere always exists and link points to it, so every start folder is valid even when
        // it is not complete.
        fs::create_directories(root / "elsewhere");
        fs::create_directory_symlink(root / "elsewhere", root / "link");
        for (const auto& d : c.complete)
            makeComplete(root / d);
        for (const auto& d : c.complete_as_files)
            makeComplete(root / d, true);
        // A partial folder has config.json and resources but no protocol, so it does not count as
        // complete.
        for (const auto& d : c.partial) {
            fs::create_directories(root / d);
            touch(root / d / "config.json");
            fs::create_directory(root / d / "resources");
        }
        // The launcher is copied here so that its own folder is root/app/bin.
        placeExecutable(launcherPath(), root / "root/app/bin/brisvane");

        LaunchPlan plan;
        plan.exe = root / "root/app/bin/brisvane";
        plan.cwd = root / c.start;
        fs::path settled;
        // By the first prompt the process has settled. Its working folder is read from
        // /proc/<pid>/cwd, which gives a resolved path.
        plan.at_first_prompt = [&](pid_t pid) {
            settled = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd");
        };
        auto r = runLauncher(plan);
        EXPECT_EQ(r.status, 0);
        // canonical resolves the temporary path so it matches what /proc reports. The link case
        // therefore expects elsewhere, not link.
        const fs::path expected = fs::canonical(root / c.expected);
        EXPECT_EQ(settled, expected);

        auto err = lines(r.err);
        std::vector<std::string> head;
        if (c.warns) {
            // These two warnings come first when no candidate is complete, and they name the
            // folder that was settled in.
            head.push_back("warning: [Program] could not find complete "
                           "config/resources/protocol; continuing with cwd '" +
                           expected.string() + "'");
            head.push_back("warning: [Program] ensure config.json, resources/, protocol/ are "
                           "present in cwd or parent directories");
        }
        // The two banner lines, the HWID line and the start-up line follow any warnings.
        ASSERT_GE(err.size(), head.size() + 4) << r.err;
        for (std::size_t i = 0; i < head.size(); ++i)
            EXPECT_EQ(err[i], head[i]);
        std::size_t i = head.size();
        for (std::size_t b = 0; b < 2; ++b) {
            const auto& banner = err[i + b];
            // Each banner line is wrapped in an escape sequence that is reset at its end, and it
            // contains the program name.
            EXPECT_TRUE(banner.starts_with("\x1b[95;1m") && banner.ends_with("\x1b[0m") &&
                        banner.find("Brisvane") != std::string::npos)
                << banner;
        }
        EXPECT_TRUE(err[i + 2].starts_with("info: Device HWID: ")) << err[i + 2];
        EXPECT_EQ(err[i + 3], "info: Starting embedded servers (dispatch + gameserver)...");
        // No [Program] warning may appear in a case that expects none.
        for (const auto& l : err)
            EXPECT_FALSE(l.starts_with("warning: [Program]") && !c.warns);
    }
}

TEST(DeviceIdTest, IsTheHashOfComputerNameAndExecutablePath) {
    TempFolder tmp;
    const fs::path other = tmp.path() / "other place" / "brisvane";
    // A second copy at a path with a space shows that the path, not only the computer name, feeds
    // the id.
    placeExecutable(launcherPath(), other);
    struct Case {
        const char* name;
        fs::path exe;
        std::optional<std::string> computername;
    } cases[] = {
        {"name set", launcherPath(), "WORKSTATION-7"},
        {"name unset", launcherPath(), std::nullopt},
        {"empty name", launcherPath(), ""},
        {"other path", other, "WORKSTATION-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchPlan plan;
        plan.exe = c.exe;
        plan.cwd = tmp.path();
        plan.computername = c.computername;
        auto r = runLauncher(plan);
        ASSERT_EQ(r.status, 0);
        // The hashed input is the computer name followed by the canonical executable path. An
        // unset name and an empty name both add nothing.
        std::string hashed = c.computername.value_or("") + fs::canonical(c.exe).string();
        // The id is the first 32 of the 64 hex digits.
        std::string expected = b3sumHex(hashed).substr(0, 32);
        ASSERT_EQ(expected.size(), 32u);
        EXPECT_EQ(hwidOf(r.err), expected) << r.err;
        // The same executable from the same path gives the same id each run.
        EXPECT_EQ(hwidOf(runLauncher(plan).err), expected);
    }
}
