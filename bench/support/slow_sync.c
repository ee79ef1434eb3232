// A slow disk for measuring: preloaded into a program, it makes each fsync and
// fdatasync of a regular file take SLOW_SYNC_MS milliseconds longer (default
// 200), and of a folder SLOW_FOLDER_SYNC_MS longer (default 0). The release
// build makes it as build/bin/slow_sync.so; from the project's root:
// LD_PRELOAD=$PWD/build/bin/slow_sync.so SLOW_SYNC_MS=200 SLOW_FOLDER_SYNC_MS=200 build/bin/dispatch_bench --benchmark_filter=BM_GatewayLandings
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

static void pause_for(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    const char* v = getenv(S_ISDIR(st.st_mode) ? "SLOW_FOLDER_SYNC_MS" : "SLOW_SYNC_MS");
    long ms = v ? atol(v) : (S_ISDIR(st.st_mode) ? 0 : 200);
    if (ms <= 0) return;
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, 0);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    pause_for(fd);
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    pause_for(fd);
    return real(fd);
}
