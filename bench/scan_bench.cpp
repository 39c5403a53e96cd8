// Times `du -sb` and the scan (`vantorra-cli scan`, indexes included) on the same tree in the
// same run, alternating, after one warm-up of each. Reports medians and the scan's peak memory.
//
//   scan_bench [--cold] ROOT [RUNS] [CLI]
//   scan_bench [--cold] --phases ROOT [WALKERS] [RUNS]   (in-process: walk and finish timed
//                                         apart, peak memory after each)
// --cold drops the page cache before every timed run (a user's first scan); it needs root and
// skips with a message otherwise.
#include "services/scanner/scan_walk.h"
#include "util/posix_fs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    int status = 0;
};

Run runChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", 1, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        std::perror(args[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    Run r;
    struct rusage ru {};
    wait4(pid, &r.status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKb = ru.ru_maxrss;
    return r;
}

// Writes dirty pages out, then drops clean cached pages, dentries and inodes.
bool dropCaches() {
    ::sync();
    auto fd = vantorra::posix_fs::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    return fd.ok() && vantorra::posix_fs::writeAll(fd.get(), "3\n") && fd.close();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

bool cold = false;

int phases(const std::string& root, int walkers) {
    const std::string db = "/tmp/vantorra-bench-phases.db";
    if (cold) dropCaches();
    std::atomic<bool> stop{false};
    auto rssMb = [] {
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        return ru.ru_maxrss / 1024.0;
    };
    const auto t0 = std::chrono::steady_clock::now();
    auto writer = vantorra::ScanDbWriter::create(db);
    vantorra::detail::WalkOptions options;
    options.walkers = walkers;
    const auto totals = vantorra::detail::walkTree(root, *writer, stop, {}, options);
    const auto t1 = std::chrono::steady_clock::now();
    const double walkPeak = rssMb();
    writer->finish();
    const auto t2 = std::chrono::steady_clock::now();
    auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf(
        "walkers %d: %lld files, walk+inserts %.2f s (peak %.1f MB), commit+indexes %.2f s "
        "(peak %.1f MB), total %.2f s\n",
        walkers, static_cast<long long>(totals.files), secs(t0, t1), walkPeak, secs(t1, t2),
        rssMb(), secs(t0, t2));
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((db + suffix).c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--cold") {
        if (!dropCaches()) {
            std::printf(
                "scan_bench: --cold needs root (writing /proc/sys/vm/drop_caches); "
                "skipped\n");
            return 0;
        }
        cold = true;
        --argc;
        ++argv;
    }
    if (argc > 2 && std::string(argv[1]) == "--phases") {
        const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
        for (int r = 0; r < runs; ++r)
            if (const int rc = phases(
                    argv[2], argc > 3 ? std::atoi(argv[3]) : vantorra::detail::defaultWalkers());
                rc != 0)
                return rc;
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench [--cold] ROOT [RUNS] [CLI]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string cli = argc > 3 ? argv[3] : "";
    if (cli.empty()) {
        // The CLI of the same build folder.
        std::string self = argv[0];
        cli = self.substr(0, self.rfind('/') + 1) + "../cli/vantorra-cli";
    }
    const std::string db = "/tmp/vantorra-bench-scan.db";
    const std::vector<std::string> du{"du", "-sb", root};
    const std::vector<std::string> scan{cli, "scan", root, "--db", db};

    if (!cold) {
        runChild(du);
        runChild(scan);
    }
    std::vector<double> duTimes, scanTimes;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternating which goes first, so neither always runs right after the other.
        // Cold: only the tree is cold; each program is loaded once after the drop, untimed, as
        // a running application would be.
        auto coldStart = [&](const std::vector<std::string>& loader) {
            if (!cold) return;
            dropCaches();
            runChild(loader);
        };
        Run d, s;
        if (i % 2 == 0) {
            coldStart({"du", "--version"});
            d = runChild(du);
            coldStart({cli});
            s = runChild(scan);
        } else {
            coldStart({cli});
            s = runChild(scan);
            coldStart({"du", "--version"});
            d = runChild(du);
        }
        if (s.status != 0) {
            std::fprintf(stderr, "scan failed (status %d)\n", s.status);
            return 1;
        }
        duTimes.push_back(d.seconds);
        scanTimes.push_back(s.seconds);
        peak = std::max(peak, s.maxRssKb);
        std::printf("run %d: du -sb %.2f s, scan %.2f s (%.2fx), scan peak %.1f MB\n", i + 1,
                    d.seconds, s.seconds, s.seconds / d.seconds, s.maxRssKb / 1024.0);
        std::fflush(stdout);
    }
    const double dm = median(duTimes), sm = median(scanTimes);
    std::vector<double> ratios;
    for (size_t i = 0; i < duTimes.size(); ++i) ratios.push_back(scanTimes[i] / duTimes[i]);
    std::printf(
        "%s, median of %d: du -sb %.2f s (%.2f-%.2f), scan %.2f s (%.2f-%.2f), ratio %.2f "
        "(runs %.2f-%.2f); scan peak memory %.1f MB\n",
        cold ? "cold" : "warm", runs, dm, *std::min_element(duTimes.begin(), duTimes.end()),
        *std::max_element(duTimes.begin(), duTimes.end()), sm,
        *std::min_element(scanTimes.begin(), scanTimes.end()),
        *std::max_element(scanTimes.begin(), scanTimes.end()), sm / dm,
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), peak / 1024.0);
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((db + suffix).c_str());
    return 0;
}
