#pragma once

namespace vantorra {

// For a process that may allocate hundreds of thousands of small objects (a detection over a
// million entries): the heap grows in large steps instead of the allocator's 128 KiB ones, which
// spares thousands of heap extensions and keeps the peak lower (less trimming and regrowing).
// Call first thing in `main`; does nothing where the allocator has no such setting.
void tuneAllocator();

}  // namespace vantorra
