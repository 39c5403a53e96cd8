#pragma once

namespace vantorra {

// For a process that may allocate hundreds of thousands of objects (a detection over a million
// entries): on glibc, starts the program over once so that the allocator takes huge pages and
// grows its heap in large steps, then gives the process back the caller's GLIBC_TUNABLES, so
// children see the environment they were given. Call first thing in `main`, with `main`'s
// `argv`; elsewhere, or when starting over fails, it does nothing.
void startWithLargePages(char** argv);

}  // namespace vantorra
