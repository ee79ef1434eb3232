#include "common/allocator_settings.hpp"

#ifdef BRISVANE_JEMALLOC
#include <jemalloc/jemalloc.h>
#endif

#ifdef BRISVANE_JEMALLOC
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
// So the programs allocate with jemalloc, which gives back the pages that
// stay unused wherever they lie, a few at a time, without walking the heap:
// pages unused for a second go back to the system (its default is ten),
// gradually over that time, so that memory reused within a moment is not
// given back and taken again; one thread of the allocator's own gives them
// back, not the threads that answer requests. The pages it gives back leave
// the process at once instead of being only marked free for the system to
// take when it runs short, so that the system's count of the process's
// memory shows them gone; that is jemalloc 5.3's own default
// (muzzy_decay_ms 0), so no setting here names it.
//
// Freed large blocks next to each other are joined at once into one free
// extent, and jemalloc by default neither splits a free extent of more than
// 64 times the size of a request for it nor keeps one of 8 MB or more (it
// gives it back at once). A flood's attempts end together and are started
// again within a tenth of a second, so the memory the first round freed lay
// in such extents when the next one asked for it: each round took fresh pages
// and faulted them in (65 000 minor faults for the silent host's 3 000
// attempts against 31 000 with glibc, 269 MB at the peak with nothing given
// back). Here a free extent up to 2^16 (65 536) times the size of a request
// may be split for it, and one of 8 MB or more is given back over its
// second like any other, so a round reuses the last one's pages.
//
// jemalloc reads this when it starts, and MALLOC_CONF after it: a setting
// named there wins over the same one here.
const char* malloc_conf = "dirty_decay_ms:1000,background_thread:true,max_background_threads:1,"
                          "lg_extent_max_active_fit:16,oversize_threshold:0";
#endif

namespace brisvane {

void settleAllocator() {
    // The settings are made by the definition above, which a call of this
    // links into the program.
}

} // namespace brisvane
