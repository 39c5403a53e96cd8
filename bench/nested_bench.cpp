// Times the nesting clean-up of detection findings: 100,000 findings, many inside
// others. Its path lookup is also run against the plain walk that compares every path with every
// kept one (on 10,000 paths), which must give the same result.
//
//   nested_bench [N]

#include "services/scan/detect_over_store.h"
#include "services/scan/nested_paths.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Builds exactly n paths from a generator with a fixed seed, so repeated runs of the same binary
// time the same input. The small ranges of the drawn numbers make paths repeat and fall inside one
// another, while the unbounded draws make mostly distinct file names.
std::vector<std::string> findingPaths(std::size_t n) {
    // What a large home yields: caches, build folders with nested node_modules, temp and log
    // files inside them and elsewhere, duplicates spread around.
    std::mt19937 rng(5);
    std::vector<std::string> out;
    out.reserve(n);
    while (out.size() < n) {
        const auto project = "/home/u/src/p" + std::to_string(rng() % 5000);
        switch (rng() % 6) {
            case 0:
                out.push_back(project + "/node_modules");
                break;
            // Lies inside the folder of case 0 when both drew the same project:
            // p7/node_modules/m3/node_modules is under p7/node_modules.
            case 1:
                out.push_back(project + "/node_modules/m" + std::to_string(rng() % 50) +
                              "/node_modules");
                break;
            case 2:
                out.push_back(project + "/build/tmp/x" + std::to_string(rng()) + ".tmp");
                break;
            case 3:
                out.push_back("/home/u/.cache/app" + std::to_string(rng() % 300) + "/logs/l" +
                              std::to_string(rng()) + ".log");
                break;
            case 4:
                out.push_back("/home/u/Pictures/d" + std::to_string(rng()) + ".jpg");
                break;
            default:
                out.push_back(project + "/__pycache__");
                break;
        }
        // About one pass in 500 adds a whole app cache folder, which takes in the log files that
        // case 3 made for the same app number. This is a second push in the same pass, so the list
        // can end one longer than n.
        if (rng() % 500 == 0) out.push_back("/home/u/.cache/app" + std::to_string(rng() % 300));
    }
    // Cuts off the one path too many that the last pass may have added.
    out.resize(n);
    return out;
}

// The reference answer: goes through the paths from shortest to longest and keeps one only if no
// path kept so far contains it. Returns indexes into the input, not paths. The work grows with
// paths times kept paths, so main gives it only a part of the list.
std::vector<std::size_t> plainWalk(const std::vector<std::string>& paths,
                                   const vantorra::OsProfile& p) {
    std::vector<std::size_t> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A folder's path is shorter than that of anything inside it, so every possible container is
    // decided before its contents. The stable sort leaves equal lengths in input order, so of two
    // identical paths the one with the lower index is tested first.
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return paths[a].size() < paths[b].size(); });
    std::vector<std::string> kept;
    std::vector<bool> keep(paths.size());
    for (auto i : order) {
        bool inside = false;
        for (const auto& k : kept)
            if (p.isUnder(paths[i], k)) {
                inside = true;
                break;
            }
        // A dropped path need not join the kept ones: what lies inside it also lies inside the
        // kept path that contains it.
        if (inside) continue;
        keep[i] = true;
        kept.push_back(paths[i]);
    }
    // Collecting by index brings the result back from length order to ascending input order, which
    // matters because main compares the two results element by element.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < keep.size(); ++i)
        if (keep[i]) out.push_back(i);
    return out;
}

// Converts to a floating-point count, so fractions survive: 1,500 microseconds give 1.5.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 100000;
    const auto profile = vantorra::OsProfile::linux("/home/u");
    const auto paths = findingPaths(n);
    std::vector<vantorra::Finding> findings(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        findings[i].id = vantorra::Finding::detectorId(static_cast<std::int64_t>(i));
        findings[i].path = paths[i];
        findings[i].sizeBytes = static_cast<std::int64_t>(i);
    }
    auto t0 = Clock::now();
    // As a detection calls it: the findings' own paths, read in place.
    const auto kept = vantorra::outermostPaths(
        findings.size(),
        [&findings](std::size_t i) -> const std::string& { return findings[i].path; }, profile);
    const double fast = ms(Clock::now() - t0);

    // The first 10,000 paths, or all of them when n is smaller. Both methods get this same list,
    // so their indexes can be compared directly.
    const std::vector<std::string> small(paths.begin(),
                                         paths.begin() + std::min<std::size_t>(n, 10000));
    t0 = Clock::now();
    const auto keptSmall = vantorra::outermostPaths(small, profile);
    const double fastSmall = ms(Clock::now() - t0);
    t0 = Clock::now();
    const auto plainSmall = plainWalk(small, profile);
    const double plain = ms(Clock::now() - t0);

    std::cout << std::fixed << std::setprecision(1);
    std::cout << n << " findings: " << kept.size() << " kept in " << fast << " ms\n";
    std::cout << small.size() << " findings: " << fastSmall << " ms, plain walk " << plain
              << " ms, " << (keptSmall == plainSmall ? "same result" : "DIFFERENT RESULT") << "\n";
    // A differing result also shows in the exit code, so a script can detect it without reading
    // the output.
    return keptSmall == plainSmall ? 0 : 1;
}
