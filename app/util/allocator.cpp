#include "util/allocator.h"

#include <cstdlib>  // names the C library (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantorra {

void tuneAllocator() {
#if defined(__GLIBC__)
    constexpr int kTopPad = 32 * 1024 * 1024;
    ::mallopt(M_TOP_PAD, kTopPad);
#endif
}

}  // namespace vantorra
