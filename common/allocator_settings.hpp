#pragma once

namespace brisvane {

// Links in how the allocator gives freed memory back to the system (see the
// definition for why): a program that calls this, anywhere, allocates with
// those settings from its first allocation on, before main; the MALLOC_CONF
// environment variable still overrides each of them. Call it first thing in
// a process that serves. Does nothing in builds on the system's allocator
// and in the sanitizers' builds, whose allocator is their own.
void settleAllocator();

} // namespace brisvane
