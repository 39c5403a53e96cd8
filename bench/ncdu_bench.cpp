// Import and export of the ncdu JSON format against ncdu itself, on one tree:
//   import: `vantorra-cli import FILE --db DB`  vs  `ncdu -0 -f FILE -o /dev/null`
//   export: `vantorra-cli export DB -o OUT`      vs  `ncdu -0 -f FILE -o OUT` (ncdu's re-export)
// FILE is written once by `ncdu -0 -o FILE TREE`. Each round runs both programs, alternating
// which goes first; the medians of wall time and the largest peak resident memory are printed.
//
//   ncdu_bench TREE WORKDIR [ROUNDS]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Run {
    double seconds = 0;
    long peakKb = 0;
};

Run run(const std::vector<std::string>& argv, const char* stdoutTo = nullptr) {
    std::fflush(stdout);  // the child would write what is still buffered again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) std::exit(1);
    if (pid == 0) {
        if (stdoutTo && !std::freopen(stdoutTo, "w", stdout)) ::_exit(126);
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKb = ru.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
        std::exit(1);
    }
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    std::vector<double> ours, theirs;
    long oursKb = 0, theirsKb = 0;
    void add(const Run& o, const Run& t) {
        ours.push_back(o.seconds);
        theirs.push_back(t.seconds);
        oursKb = std::max(oursKb, o.peakKb);
        theirsKb = std::max(theirsKb, t.peakKb);
    }
    void print(const char* what) const {
        const double a = median(ours), b = median(theirs);
        std::printf("%-8s ours %.2f s (peak %.1f MB)   ncdu %.2f s (peak %.1f MB)   ratio %.2f\n",
                    what, a, static_cast<double>(oursKb) / 1024, b,
                    static_cast<double>(theirsKb) / 1024, a / b);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ncdu_bench TREE WORKDIR [ROUNDS]\n");
        return 2;
    }
    const std::string tree = argv[1];
    const std::string work = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::string cli =
        (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "cli" /
         "vantorra-cli")
            .string();
    std::filesystem::create_directories(work);
    const std::string file = work + "/tree.ncdu.json";
    const std::string db = work + "/imported.db";
    const std::string ours = work + "/ours.json";
    const std::string theirs = work + "/theirs.json";

    std::printf("writing %s with ncdu...\n", file.c_str());
    run({"ncdu", "-0", "-o", file, tree});
    struct stat st {};
    ::stat(file.c_str(), &st);
    std::printf("%.1f MB of JSON\n", static_cast<double>(st.st_size) / 1e6);

    Pair imports, exports;
    const char* devNull = "/dev/null";
    for (int i = 0; i < rounds; ++i) {
        const auto importOurs = [&] { return run({cli, "import", file, "--db", db}, devNull); };
        const auto importNcdu = [&] { return run({"ncdu", "-0", "-f", file, "-o", "/dev/null"}); };
        if (i % 2 == 0) {
            const Run o = importOurs();
            imports.add(o, importNcdu());
        } else {
            const Run t = importNcdu();
            imports.add(importOurs(), t);
        }
        const auto exportOurs = [&] { return run({cli, "export", db, "-o", ours}, devNull); };
        const auto exportNcdu = [&] { return run({"ncdu", "-0", "-f", file, "-o", theirs}); };
        if (i % 2 == 0) {
            const Run o = exportOurs();
            exports.add(o, exportNcdu());
        } else {
            const Run t = exportNcdu();
            exports.add(exportOurs(), t);
        }
    }
    std::printf("medians of %d rounds\n", rounds);
    imports.print("import");
    exports.print("export");
    return 0;
}
