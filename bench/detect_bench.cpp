// Times detection over a finished scan database in-process, as `vantorra-cli detect` runs it
// (scope = the database's scope root, home = HOME, the running system's family). Reports every
// run, the median and the spread, the finding count and the peak memory of the process.
// It starts with the allocator settings of the CLI and the application and, like
// the CLI, names the time zone file in TZ when TZ is unset (one time-zone read per run instead
// of a stat per local time); --as-app leaves TZ as it is, as the application does.
//
//   detect_bench DB [RUNS] [--duplicates] [--as-app]
#include "services/scan/detect_over_store.h"
#include "services/scan/host_detect_config.h"
#include "services/scan/scan_store.h"
#include "util/allocator.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace vantorra;
    std::string db;
    int runs = 3;
    bool duplicates = false, asApp = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--duplicates")
            duplicates = true;
        else if (a == "--as-app")
            asApp = true;
        else if (db.empty())
            db = a;
        else
            runs = std::max(1, std::atoi(a.c_str()));
    }
    if (db.empty()) {
        std::fprintf(stderr, "usage: detect_bench DB [RUNS] [--duplicates] [--as-app]\n");
        return 2;
    }
    tuneAllocator();
    if (!asApp && !std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 1);
    std::printf("TZ %s\n", std::getenv("TZ") ? std::getenv("TZ") : "unset");
    try {
        std::optional<DetectConfig> found;
        {
            auto store = ScanStore::open(db);
            found = hostDetectConfig(*store, db);
            store->dispose();
        }
        if (!found) {
            std::fprintf(stderr, "detect_bench: %s holds no finished scan\n", db.c_str());
            return 1;
        }
        DetectConfig config = *found;
        config.detectDuplicates = duplicates;

        // CPU time too: on a shared machine it moves less than wall time.
        auto cpuSeconds = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        std::vector<double> seconds, cpu;
        std::size_t findings = 0;
        for (int r = 0; r < runs; ++r) {
            const double cpu0 = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            const auto result = runDetection(config, [](const DetectProgress&) {});
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            seconds.push_back(took.count());
            cpu.push_back(cpuSeconds() - cpu0);
            findings = result.findings.size();
            std::printf("run %d: %.3f s (CPU %.3f s), %zu findings\n", r + 1, took.count(),
                        cpu.back(), findings);
            std::fflush(stdout);
        }
        std::sort(seconds.begin(), seconds.end());
        std::sort(cpu.begin(), cpu.end());
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf(
            "detect: median %.3f s (min %.3f, max %.3f), CPU median %.3f s (min %.3f, "
            "max %.3f) over %d runs, %zu findings, peak RSS %.1f MB\n",
            seconds[seconds.size() / 2], seconds.front(), seconds.back(), cpu[cpu.size() / 2],
            cpu.front(), cpu.back(), runs, findings, static_cast<double>(usage.ru_maxrss) / 1024.0);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "detect_bench: %s\n", e.what());
        return 1;
    }
}
