#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brisvane::test_support {

// The id of a process that has ended: a child made, ended at once and waited
// for, so that no process has the id until the system hands it out again,
// which takes a while on a machine that starts few processes. -1 when no
// child could be made.
inline pid_t endedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child < 0 || ::waitpid(child, nullptr, 0) != child) return -1;
    return child;
}

} // namespace brisvane::test_support
