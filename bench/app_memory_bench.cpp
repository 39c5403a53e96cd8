// The memory the application holds for one detection: runs detection over a finished scan
// database as the application does, then keeps what it keeps once the findings arrive (the
// findings, the briefing, the plan with one safety verdict per item) and reports the peak
// resident memory of the process at each step, with the time of each step. It starts with the
// application's allocator settings.
//
//   app_memory_bench DB [--duplicates]
#include "platform/host.h"
#include "services/copilot_service.h"
#include "services/plan_builder.h"
#include "services/scan/detect_over_store.h"
#include "services/scan/host_detect_config.h"
#include "services/scan/scan_store.h"
#include "util/allocator.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Resident memory now (not the peak), from /proc.
double residentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / 1048576.0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantorra;
    tuneAllocator();
    std::string db;
    bool duplicates = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--duplicates")
            duplicates = true;
        else
            db = a;
    }
    if (db.empty()) {
        std::fprintf(stderr, "usage: app_memory_bench DB [--duplicates]\n");
        return 2;
    }
    try {
        std::optional<DetectConfig> found;
        {
            auto store = ScanStore::open(db);
            found = hostDetectConfig(*store, db);
            store->dispose();
        }
        if (!found) {
            std::fprintf(stderr, "app_memory_bench: %s holds no finished scan\n", db.c_str());
            return 1;
        }
        DetectConfig config = *found;
        config.detectDuplicates = duplicates;
        std::printf("start: resident %.1f MB\n", residentMb());

        auto t0 = std::chrono::steady_clock::now();
        auto result = runDetection(config, [](const DetectProgress&) {});
        auto t1 = std::chrono::steady_clock::now();
        std::printf("detection: %.2f s, %zu findings, peak %.1f MB, resident after %.1f MB\n",
                    std::chrono::duration<double>(t1 - t0).count(), result.findings.size(),
                    peakMb(), residentMb());

        // What the application keeps: the findings, the briefing, the plan and its verdicts.
        const SafetyEngine engine(Host::profile());
        t0 = std::chrono::steady_clock::now();
        const auto briefing = RuleBasedCopilot().brief(result.findings);
        // Held as the application holds them: once, shared by the plan's items.
        const auto findings =
            std::make_shared<const std::vector<Finding>>(std::move(result.findings));
        const DeletePlan plan = PlanBuilder(engine).buildSharing(findings, config.scanRoot);
        t1 = std::chrono::steady_clock::now();
        std::printf(
            "briefing + plan: %.2f s, %zu items (%d ticked), peak %.1f MB, resident "
            "holding findings + plan + verdicts %.1f MB\n",
            std::chrono::duration<double>(t1 - t0).count(), plan.items().size(),
            plan.selectedCount(), peakMb(), residentMb());
        std::printf("(%s)\n", briefing.headline.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "app_memory_bench: %s\n", e.what());
        return 1;
    }
}
