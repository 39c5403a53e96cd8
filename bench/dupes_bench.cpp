// Times our duplicate pass against jdupes on the same folder, in one run, and checks that both
// find the same duplicate sets (and, when DIR.sets from dupes_gen exists, the expected ones).
//
//   dupes_bench DIR [--rounds N] [--threads N] [--cold]
//   dupes_bench --db SCAN.db [--rounds N] [--threads N] [--cold]
//
// Our pass: list the folder, group files of at least 1 MiB by size, largest size first, and
// decide each group with DuplicateHasher under the detector's budgets.
// jdupes: `jdupes -r -X size+=:1M DIR`. The rounds alternate which tool goes first; a first
// untimed round warms the page cache for both. Reported: median wall and CPU time of each.
// --cold drops the page cache before every timed pass of either tool (root only; says so and
// skips otherwise), then loads jdupes once untimed (`jdupes -v`): only the files are cold.
// --db takes the size groups from a finished scan as detection does (its queries, largest size
// first, under its budgets, reading the database while hashing) and gives jdupes exactly the
// files our pass attempted (hard links to them in a folder beside the database).

#include "services/scan/duplicate_hasher.h"
#include "services/scan/scan_store.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using SetOfSets = std::set<std::set<std::string>>;

namespace {

constexpr std::int64_t kMinBytes = 1048576;
constexpr std::int64_t kMaxFiles = 20000;
constexpr std::int64_t kMaxBytes = 8589934592LL;

SetOfSets ourPass(const std::string& dir, unsigned threads, std::int64_t* hashedBytes) {
    std::map<std::int64_t, std::vector<vantorra::HashCandidate>, std::greater<>> bySize;
    for (auto it =
             fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        std::error_code ec;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const auto size = static_cast<std::int64_t>(it->file_size(ec));
        if (ec || size < kMinBytes) continue;
        bySize[size].push_back({it->path().string(), size});
    }
    std::vector<std::vector<vantorra::HashCandidate>> groups;
    for (auto& [size, group] : bySize)
        if (group.size() >= 2) groups.push_back(std::move(group));
    vantorra::DuplicateHasher hasher(kMaxFiles, kMaxBytes, threads);
    SetOfSets found;
    hasher.run(
        [&](std::size_t g) -> std::optional<std::vector<vantorra::HashCandidate>> {
            if (g >= groups.size()) return std::nullopt;
            return groups[g];
        },
        [&](std::size_t, const std::vector<vantorra::HashCandidate>& group,
            const vantorra::GroupHashOutcome& outcome) {
            for (const auto& s : outcome.sets) {
                std::set<std::string> paths;
                for (auto i : s.members)
                    paths.insert(fs::path(group[i].path).lexically_normal().string());
                found.insert(paths);
            }
        });
    *hashedBytes = hasher.bytesAttempted();
    return found;
}

// The duplicate pass of detection over a scan database; `attempted` gets the files it read.
SetOfSets ourPassFromDb(const std::string& db, unsigned threads, std::int64_t* hashedBytes,
                        std::vector<std::string>* attempted) {
    auto store = vantorra::ScanStore::open(db);
    std::vector<std::int64_t> sizes;
    for (const auto& row : store->selectRows(
             "SELECT size_bytes FROM nodes WHERE is_dir = 0 AND size_bytes >= ? GROUP BY "
             "size_bytes HAVING COUNT(*) > 1 ORDER BY size_bytes DESC",
             {kMinBytes}))
        sizes.push_back(std::get<std::int64_t>(row.at(0)));
    vantorra::DuplicateHasher hasher(kMaxFiles, kMaxBytes, threads);
    SetOfSets found;
    attempted->clear();
    hasher.run(
        [&](std::size_t g) -> std::optional<std::vector<vantorra::HashCandidate>> {
            if (g >= sizes.size()) return std::nullopt;
            std::vector<vantorra::HashCandidate> group;
            for (const auto& node : store->selectNodes(
                     "SELECT * FROM nodes WHERE is_dir = 0 AND size_bytes = ?", {sizes[g]}))
                group.push_back({node.path, node.sizeBytes});
            return group;
        },
        [&](std::size_t, const std::vector<vantorra::HashCandidate>& group,
            const vantorra::GroupHashOutcome& outcome) {
            for (std::size_t i = 0; i < outcome.attempted; ++i) attempted->push_back(group[i].path);
            for (const auto& s : outcome.sets) {
                std::set<std::string> paths;
                for (auto i : s.members)
                    paths.insert(fs::path(group[i].path).lexically_normal().string());
                found.insert(paths);
            }
        });
    store->dispose();
    *hashedBytes = hasher.bytesAttempted();
    return found;
}

SetOfSets parseSets(std::istream& in) {
    SetOfSets sets;
    std::set<std::string> cur;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!cur.empty()) sets.insert(cur);
            cur.clear();
        } else {
            cur.insert(fs::path(line).lexically_normal().string());
        }
    }
    if (!cur.empty()) sets.insert(cur);
    return sets;
}

// A folder of hard links to given files, named by their position, removed with it: jdupes
// (1.21) takes folders only, and treats each link as the file it names.
class LinkFolder {
public:
    LinkFolder(const std::string& parent, const std::vector<std::string>& files) {
        std::string tmpl = parent + "/.dupes-bench-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder in " + parent);
        _dir = tmpl;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (::link(files[i].c_str(), (_dir + "/" + std::to_string(i)).c_str()) != 0)
                throw std::runtime_error("cannot link " + files[i] + " into " + _dir +
                                         " (same file system needed): " + std::strerror(errno));
        }
        _files = files;
    }
    LinkFolder(const LinkFolder&) = delete;
    LinkFolder& operator=(const LinkFolder&) = delete;
    ~LinkFolder() {
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    const std::string& dir() const { return _dir; }
    // The file a link stands for.
    std::string original(const std::string& link) const {
        return _files.at(std::stoul(fs::path(link).filename().string()));
    }

private:
    std::string _dir;
    std::vector<std::string> _files;
};

// jdupes over a folder, or over the files a link folder stands for.
SetOfSets jdupesPass(const std::string& dir, const LinkFolder* links = nullptr) {
    char tmpl[] = "/tmp/dupes-bench-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    std::vector<std::string> args = {"jdupes", "-r", "-X", "size+=:1M", links ? links->dir() : dir};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "jdupes", &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run jdupes");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fd);
    std::ifstream in(tmpl);
    auto sets = parseSets(in);
    ::unlink(tmpl);
    if (!WIFEXITED(status)) throw std::runtime_error("jdupes failed");
    if (!links) return sets;
    SetOfSets named;
    for (const auto& set : sets) {
        std::set<std::string> paths;
        for (const auto& link : set)
            paths.insert(fs::path(links->original(link)).lexically_normal().string());
        named.insert(paths);
    }
    return named;
}

// Runs jdupes with `args`, its output thrown away; true when it ran and exited.
bool runJdupes(std::vector<std::string> args) {
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devNull, 1);
    args.insert(args.begin(), "jdupes");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, "jdupes", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(devNull);
    int status = 0;
    return spawned && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
}

// Writes dirty pages out, then drops clean cached pages, dentries and inodes.
bool dropCaches() {
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    out.close();
    return static_cast<bool>(out);
}

double cpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int run(int argc, char** argv) {
    const bool fromDb = argc >= 3 && !std::strcmp(argv[1], "--db");
    if (argc < 2 || (!std::strcmp(argv[1], "--db") && !fromDb)) {
        std::cerr << "usage: dupes_bench DIR|--db SCAN.db [--rounds N] [--threads N] [--cold]\n";
        return 2;
    }
    const std::string dir = fromDb ? argv[2] : fs::weakly_canonical(argv[1]).string();
    int rounds = 5;
    unsigned threads = 0;
    bool cold = false;
    for (int i = fromDb ? 3 : 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--cold"))
            cold = true;
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::stoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = static_cast<unsigned>(std::stoul(argv[++i]));
    }
    if (cold && ::geteuid() != 0) {
        std::cout << "dupes_bench: --cold needs root (writing /proc/sys/vm/drop_caches); "
                     "skipped\n";
        return 0;
    }
    auto coldStart = [&](bool jdupesNext) {
        if (!cold) return;
        if (!dropCaches()) throw std::runtime_error("cannot drop the page cache");
        if (jdupesNext) runJdupes({"-v"});
    };
    std::int64_t hashed = 0;
    std::vector<std::string> attempted;  // with --db: the files our pass attempted
    auto pass = [&] {
        return fromDb ? ourPassFromDb(dir, threads, &hashed, &attempted)
                      : ourPass(dir, threads, &hashed);
    };
    // Warm-up round, untimed: both tools then read from the page cache.
    const auto ours = pass();
    std::unique_ptr<LinkFolder> links;
    if (fromDb)
        links = std::make_unique<LinkFolder>(fs::absolute(dir).parent_path().string(), attempted);
    const auto theirs = jdupesPass(dir, links.get());

    std::vector<double> ourTimes, jdupesTimes, ourCpu, jdupesCpu;
    for (int r = 0; r < rounds; ++r) {
        auto timeOurs = [&] {
            coldStart(false);
            const auto t0 = Clock::now();
            const double c0 = cpuSeconds(RUSAGE_SELF);
            if (pass() != ours) throw std::runtime_error("unstable result");
            ourTimes.push_back(seconds(Clock::now() - t0));
            ourCpu.push_back(cpuSeconds(RUSAGE_SELF) - c0);
        };
        auto timeJdupes = [&] {
            coldStart(true);
            const auto t0 = Clock::now();
            const double c0 = cpuSeconds(RUSAGE_CHILDREN);
            jdupesPass(dir, links.get());
            jdupesTimes.push_back(seconds(Clock::now() - t0));
            jdupesCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - c0);
        };
        if (r % 2) {
            timeJdupes();
            timeOurs();
        } else {
            timeOurs();
            timeJdupes();
        }
    }

    bool ok = ours == theirs;
    std::size_t files = 0;
    for (const auto& s : ours) files += s.size();
    std::cout << (fromDb ? "scan database     " : "folder            ") << dir << "\n";
    if (fromDb) std::cout << "files attempted   " << attempted.size() << "\n";
    std::cout << "duplicate sets    ours " << ours.size() << " (" << files << " files), jdupes "
              << theirs.size() << (ok ? " - same sets" : " - DIFFERENT SETS") << "\n";
    std::ifstream expectedFile(fromDb ? std::string() : dir + ".sets");
    if (expectedFile) {
        const bool asExpected = parseSets(expectedFile) == ours;
        std::cout << "expected sets     " << (asExpected ? "match" : "DO NOT MATCH") << "\n";
        ok = ok && asExpected;
    }
    const double o = median(ourTimes), j = median(jdupesTimes);
    std::cout << std::fixed << std::setprecision(3);
    std::cout << "bytes attempted   " << hashed << "\n";
    std::cout << "rounds            " << rounds
              << (cold ? " (page cache dropped before each pass)\n" : " (warm page cache)\n");
    std::cout << "ours   median s   " << o << "  (cpu " << median(ourCpu) << " s)\n";
    std::cout << "jdupes median s   " << j << "  (cpu " << median(jdupesCpu) << " s)\n";
    std::cout << "ratio ours/jdupes " << std::setprecision(2) << o / j << "\n";
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "dupes_bench: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "dupes_bench: failed\n";
    }
    return 1;
}
