#include "util/large_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vantorra {

#if defined(__linux__) && defined(__GLIBC__)

namespace {
constexpr const char* kTunables = "GLIBC_TUNABLES";
// Holds the caller's GLIBC_TUNABLES while the process starts over with its own.
constexpr const char* kCallerTunables = "VANTORRA_CALLER_GLIBC_TUNABLES";
}  // namespace

// In 4 KiB pages, a detection over a million entries takes some 50,000 page faults, which in a
// virtual machine cost more than the work. glibc reads these settings only at start-up.
void startWithLargePages(char** argv) {
    if (const char* caller = std::getenv(kCallerTunables)) {
        if (*caller)
            ::setenv(kTunables, caller, 1);
        else
            ::unsetenv(kTunables);
        ::unsetenv(kCallerTunables);
        return;
    }
    const char* current = std::getenv(kTunables);
    const std::string caller = current ? current : "";
    std::string tunables = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432";
    if (!caller.empty()) tunables += ":" + caller;  // read last, so the caller's settings win
    ::setenv(kCallerTunables, caller.c_str(), 1);
    ::setenv(kTunables, tunables.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Not started over: carry on as started.
    if (caller.empty())
        ::unsetenv(kTunables);
    else
        ::setenv(kTunables, caller.c_str(), 1);
    ::unsetenv(kCallerTunables);
}

#else

void startWithLargePages(char**) {}

#endif

}  // namespace vantorra
