#pragma once

namespace brisvane {

// Sets how the allocator gives freed memory back to the system (see the
// definition for why). Called first thing in a process that serves, before
// any other thread starts. Does nothing in the sanitizers' builds, whose
// allocator is their own.
void settleAllocator();

} // namespace brisvane
