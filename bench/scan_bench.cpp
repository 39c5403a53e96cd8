// Times `du -sb` and the scan (`vantorra-cli scan`, indexes included) on the same tree in the
// same run, alternating, after one warm-up of each. Reports medians and the scan's peak memory.
//
//   scan_bench ROOT [RUNS] [CLI]
//   scan_bench --phases ROOT [WALKERS]   (in-process: walk and finish timed apart, peak memory
//                                         after each)
#include "services/scanner/scan_walk.h"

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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int phases(const std::string& root, int walkers) {
    const std::string db = "/tmp/vantorra-bench-phases.db";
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
    std::printf("walkers %d: %lld files, walk+inserts %.2f s (peak %.1f MB), commit+indexes %.2f s "
                "(peak %.1f MB), total %.2f s\n",
                walkers, static_cast<long long>(totals.files), secs(t0, t1), walkPeak, secs(t1, t2),
                rssMb(), secs(t0, t2));
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((db + suffix).c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--phases")
        return phases(argv[2], argc > 3 ? std::atoi(argv[3]) : 2);
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench ROOT [RUNS] [CLI]\n");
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

    runChild(du);
    runChild(scan);
    std::vector<double> duTimes, scanTimes;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        const Run d = runChild(du);
        const Run s = runChild(scan);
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
    std::printf("median of %d: du -sb %.2f s, scan %.2f s, ratio %.2f; scan peak memory %.1f MB\n",
                runs, dm, sm, sm / dm, peak / 1024.0);
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((db + suffix).c_str());
    return 0;
}
