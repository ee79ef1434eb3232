#include "common/allocator_settings.hpp"

#ifdef BRISVANE_JEMALLOC
#include <jemalloc/jemalloc.h>
#include <sys/types.h>

#include <cstddef>
#endif

namespace brisvane {

#ifdef BRISVANE_JEMALLOC
namespace {

// A flood of gateway misses runs a thousand or more hotfix fetches at once,
// each holding a TLS stream of about 100 KB, and frees them all within
// seconds, while blocks that outlive the flood (socket bookkeeping, caches of
// the threads) were placed between them. glibc's allocator gives memory back
// only from the top of each arena, so such a flood left the process at its
// peak for good; its whole-heap trim gives the memory back, but holds each
// arena's lock while it walks that arena, and an answer that frees a block of
// that arena waits as long (stalls of up to a second were seen). Fixing
// glibc's thresholds so that the streams' buffers are mapped apart gave back
// only half of a flood, cost a flood of handshakes half again as much CPU
// time, and made the game server map and unmap its large blocks on every use
// (a battle of 20 000 monsters built up to twenty times slower).
//
// Every program is therefore linked with jemalloc, which gives back the
// pages that stay unused wherever they lie, a few at a time, without walking
// the heap: pages unused for this long go back to the system (its default is
// ten seconds), gradually over that time, so memory reused within a moment is
// not given back and taken again, and a flood's is gone a second or two after
// it.
constexpr ssize_t kUnusedPagesKeptMs = 1000;
// The giving back is done by one thread of the allocator's own, not by the
// threads that answer requests, whichever of them happens to allocate next.
constexpr std::size_t kBackgroundThreads = 1;

template <typename T> void setOption(const char* name, T value) {
    // A setting that cannot be made leaves the allocator's default: the
    // process serves as well, only keeps more memory.
    (void)mallctl(name, nullptr, nullptr, &value, sizeof value);
}

} // namespace
#endif

void settleAllocator() {
#ifdef BRISVANE_JEMALLOC
    // The arenas made from now on, as threads start to allocate, and the one
    // this thread has used since before main.
    setOption("arenas.dirty_decay_ms", kUnusedPagesKeptMs);
    setOption("arena.0.dirty_decay_ms", kUnusedPagesKeptMs);
    // Pages given back are given back at once rather than only marked free,
    // so that the system's count of the process's memory shows it.
    setOption("arenas.muzzy_decay_ms", ssize_t{0});
    setOption("arena.0.muzzy_decay_ms", ssize_t{0});
    setOption("max_background_threads", kBackgroundThreads);
    setOption("background_thread", true);
#endif
}

} // namespace brisvane
