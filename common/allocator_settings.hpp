#pragma once

namespace brisvane {

// Links in how the allocator gives freed memory back to the system (see the
// definition for why): a program that calls this, from anywhere, allocates
// with those settings from its first allocation on, before main; the call
// itself does nothing. The MALLOC_CONF environment variable still overrides
// each of them. Builds on the system's allocator and the sanitizers' builds,
// whose allocator is their own, link in no settings.
void settleAllocator();

} // namespace brisvane
