#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace brisvane::test_support {

// Runs `work` on a thread of its own that file permissions hold for, even in
// a process run as root (as the suite is in CI): the thread gives up the
// capabilities that let root pass them. Capabilities belong to each thread,
// so the rest of the process keeps its own. Returns false, without running
// `work`, when they could not be given up.
template <typename Work> bool runWithoutPermissionOverride(Work&& work) {
    bool ran = false;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, data) != 0) return;
        std::forward<Work>(work)();
        ran = true;
    }).join();
    return ran;
}

} // namespace brisvane::test_support
