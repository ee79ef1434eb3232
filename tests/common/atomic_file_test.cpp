// The leftovers of atomic writes killed before their rename.
#include "common/atomic_file.hpp"

#include "tests/support/ended_process.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

using brisvane::test_support::TempFolder;

// A temporary whose writer runs under another user stays: the probe of that
// process fails with EPERM, which says it runs, so its write may be under
// way. Root's probe never meets EPERM, so a child that has become an
// unprivileged user removes the temporaries of a folder it may write:
// this process's (root's) stays, that of an ended process goes. The child
// says through its exit code how far it got.
TEST(StaleTemporariesTest, ATemporaryOfAnotherUsersRunningProcessStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run a child as another user";
    const pid_t dead = brisvane::test_support::endedProcessId();
    ASSERT_GT(dead, 0);
    const pid_t self = ::getpid();
    TempFolder dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string running = "state.json.tmp-" + std::to_string(self) + "-0";
    const std::string ended = "state.json.tmp-" + std::to_string(dead) + "-0";
    dir.write(running, "left over");
    dir.write(ended, "left over");
    const std::filesystem::path target = dir.path() / "state.json";

    enum ChildExit { kRemoved = 0, kStillRoot = 2, kFolderOutOfReach = 3, kProbeNotEperm = 4 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        constexpr gid_t kNoGroup = 65534;
        // The groups first: once the user is not root, they cannot change.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(kStillRoot);
        if (::access(dir.path().c_str(), W_OK | X_OK) != 0) ::_exit(kFolderOutOfReach);
        if (::kill(self, 0) == 0 || errno != EPERM) ::_exit(kProbeNotEperm);
        brisvane::files::removeStaleTemporaries(target);
        ::_exit(kRemoved);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kStillRoot) GTEST_SKIP() << "could not become another user";
    if (WEXITSTATUS(status) == kFolderOutOfReach)
        GTEST_SKIP() << "the temporary folder is out of another user's reach";
    ASSERT_EQ(WEXITSTATUS(status), kRemoved) << "the probe of this process met no EPERM";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / running));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ended));
}
