#include "services/scanner/scan_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vantorra::detail {
namespace {

// `excluded`: a virtual file system under "/", left out without a trace; `unwanted`: a folder the
// options exclude, kept as an empty folder row.
enum class Kind : std::uint8_t { file, dir, link, failed, excluded, unwanted, other };

// The excluded folders below the root, one level of names per node.
struct ExcludeNode {
    bool excluded = false;
    std::map<std::string, ExcludeNode, std::less<>> below;

    const ExcludeNode* child(std::string_view name) const {
        if (below.empty()) return nullptr;
        const auto it = below.find(name);
        return it == below.end() ? nullptr : &it->second;
    }
};

// The names of an absolute form of `path` (relative ones from the working folder), with "."
// and ".." taken out lexically.
std::vector<std::string> pathNames(const std::string& path) {
    std::string p = path;
    if (p.empty() || p[0] != '/') {
        std::vector<char> buf(PATH_MAX);
        if (::getcwd(buf.data(), buf.size())) p = std::string(buf.data()) + "/" + p;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string seg = p.substr(i, j - i);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(std::move(seg));
        }
        i = j + 1;
    }
    return parts;
}

// The excluded folders strictly below `root`; others cannot be met by its walk.
ExcludeNode excludeTree(const std::string& root, const std::vector<std::string>& excluded) {
    ExcludeNode tree;
    const std::vector<std::string> rootNames = pathNames(root);
    for (const auto& path : excluded) {
        const std::vector<std::string> names = pathNames(path);
        if (names.size() <= rootNames.size() ||
            !std::equal(rootNames.begin(), rootNames.end(), names.begin()))
            continue;
        ExcludeNode* node = &tree;
        for (size_t k = rootNames.size(); k < names.size(); ++k) node = &node->below[names[k]];
        node->excluded = true;
        node->below.clear();  // nothing beneath is met
    }
    return tree;
}

struct Entry {
    std::string name;
    Kind kind = Kind::other;
    std::int64_t size = 0;
    std::int64_t mtimeMs = 0;
    NodeDisk disk;  // files and links; dev, ino and nlink only for hard-linked files
};

struct Job;

// The folder handles the walk may keep open at once. A deep tree would otherwise hold one per
// level (each folder's handle waits for its last sub-folder), and read-ahead adds more, until
// the process runs out of descriptors. Folders past the budget are reopened by path instead.
class HandleBudget {
public:
    explicit HandleBudget(int handles) : _left(handles) {}
    bool take() {
        int n = _left.load();
        while (n > 0)
            if (_left.compare_exchange_weak(n, n - 1)) return true;
        return false;
    }
    void give() { _left.fetch_add(1); }

    // A share of the process's limit on open files: the rest of the program needs some too.
    static int fromLimit() {
        struct rlimit rl {};
        if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1024;
        return static_cast<int>(std::clamp<rlim_t>(rl.rlim_cur / 4, 4, 1024));
    }

private:
    std::atomic<int> _left;
};

bool outOfHandles(int error) {
    return error == EMFILE || error == ENFILE;
}

// One listed folder: its entries in name order, files already stat'ed.
struct DirRec {
    // Held open while sub-folders remain to be opened through it, when the budget allows;
    // fixed once the folder is read. `pins` counts who may still use it: each sub-folder not yet
    // opened, plus any deeper folder opening a path through it just now. It is closed when the
    // count reaches zero.
    int fd = -1;
    std::shared_ptr<HandleBudget> budget;
    std::atomic<int> pins{0};
    std::int64_t ownDisk = 0;      // the folder's own allocated bytes
    bool failed = false;           // could not be opened or listed
    bool exhausted = false;        // could not be opened for want of descriptors: to be tried again
    bool otherFileSystem = false;  // on another device than the root: not entered
    const ExcludeNode* excl = nullptr;  // excluded folders beneath, if any
    std::vector<Entry> entries;
    std::vector<std::shared_ptr<Job>> childJobs;  // one per sub-folder entry, in entry order

    DirRec() = default;
    DirRec(const DirRec&) = delete;
    DirRec& operator=(const DirRec&) = delete;
    ~DirRec() {
        if (fd >= 0 && pins.load() > 0) _close();
    }
    // Takes a use of the held handle; false when it is not held (or no longer).
    bool pin() {
        if (fd < 0) return false;
        int n = pins.load();
        while (n > 0)
            if (pins.compare_exchange_weak(n, n + 1)) return true;
        return false;
    }
    void releaseOne() {
        if (fd >= 0 && pins.fetch_sub(1) == 1) _close();
    }

private:
    void _close() {
        ::close(fd);
        if (budget) budget->give();
    }
};

enum class JobState : std::uint8_t { pending, claimed, done };

// A folder still to be read. Ordered by walk position so the helper reads just ahead.
struct Job {
    std::shared_ptr<Job> parent;  // for ordering only
    std::shared_ptr<DirRec> parentRec;
    std::string name;
    std::uint32_t index = 0;  // position among the parent's sub-folders
    std::uint32_t depth = 0;
    JobState state = JobState::pending;
    std::shared_ptr<DirRec> rec;
    std::weak_ptr<DirRec> self;  // this folder's record once read, for paths through it
    const ExcludeNode* excl = nullptr;
};

// Walk (pre-)order of two jobs.
bool walkOrderLess(const Job* a, const Job* b) {
    if (a == b) return false;
    const Job* x = a;
    const Job* y = b;
    while (x->depth > y->depth) x = x->parent.get();
    while (y->depth > x->depth) y = y->parent.get();
    if (x == y) return a->depth < b->depth;  // an ancestor comes first
    while (x->parent.get() != y->parent.get()) {
        x = x->parent.get();
        y = y->parent.get();
    }
    return x->index < y->index;
}

struct JobOrder {
    bool operator()(const std::shared_ptr<Job>& a, const std::shared_ptr<Job>& b) const {
        return walkOrderLess(a.get(), b.get());
    }
};

std::int64_t millisOf(const struct timespec& ts) {
    // Rounds down, also before 1970.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool isExcludedName(const std::string& n) {
    return n == "proc" || n == "sys" || n == "dev" || n == "run";
}

// Lexically normalised form of a path is "/".
bool normalisesToSlash(const std::string& p) {
    if (p.empty() || p[0] != '/') return false;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string seg = p.substr(i, j - i);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    return parts.empty();
}

// Lists an open folder: entries in byte order of their names, kinds without following links,
// size and time for regular files. Takes ownership of fd; keeps it open for the sub-folders
// while the budget allows.
void readDir(int fd, DirRec& rec, bool atSlashRoot, const ExcludeNode* excl,
             const std::atomic<bool>& stop, const std::shared_ptr<HandleBudget>& budget) {
    rec.excl = excl;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        rec.failed = true;
        return;
    }
    struct stat self;
    if (::fstat(fd, &self) == 0) rec.ownDisk = static_cast<std::int64_t>(self.st_blocks) * 512;
    errno = 0;
    while (struct dirent* de = readdir(d)) {
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        Entry e;
        e.name.assign(n);
        switch (de->d_type) {
            case DT_REG:
                e.kind = Kind::file;
                break;
            case DT_DIR:
                e.kind = Kind::dir;
                break;
            case DT_LNK:
                e.kind = Kind::link;
                break;
            case DT_UNKNOWN:
                e.kind = Kind::failed;
                break;  // decided by fstatat below
            default:
                e.kind = Kind::other;
                break;
        }
        rec.entries.push_back(std::move(e));
        errno = 0;
    }
    if (errno != 0) {
        rec.entries.clear();
        rec.failed = true;
        closedir(d);
        return;
    }
    const int dfd = dirfd(d);
    if (afterListingHook) afterListingHook(dfd);
    for (auto& e : rec.entries) {
        if (stop.load(std::memory_order_relaxed)) break;
        // Links too: a long target takes a block, which du counts.
        if (e.kind == Kind::file || e.kind == Kind::failed || e.kind == Kind::link) {
            struct stat st;
            if (fstatat(dfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                e.kind = Kind::failed;  // vanished or unreadable: counted as skipped
            } else if (S_ISREG(st.st_mode)) {
                e.kind = Kind::file;
                e.size = st.st_size;
                e.mtimeMs = millisOf(st.st_mtim);
                e.disk = diskOf(st);
            } else if (S_ISDIR(st.st_mode)) {
                e.kind = Kind::dir;
            } else if (S_ISLNK(st.st_mode)) {
                e.kind = Kind::link;
                e.disk = diskOf(st);
            } else {
                e.kind = Kind::other;
            }
        }
        if (e.kind == Kind::dir && atSlashRoot && isExcludedName(e.name)) e.kind = Kind::excluded;
        if (e.kind == Kind::dir && excl) {
            const ExcludeNode* sub = excl->child(e.name);
            if (sub && sub->excluded) e.kind = Kind::unwanted;
        }
    }
    std::sort(rec.entries.begin(), rec.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // One use per sub-folder job (a stop above may leave kinds undecided; jobs follow kinds).
    const int subdirs =
        static_cast<int>(std::count_if(rec.entries.begin(), rec.entries.end(),
                                       [](const Entry& e) { return e.kind == Kind::dir; }));
    // Only the descriptor is kept, not the listing's buffer.
    if (subdirs > 0 && budget->take()) {
        rec.fd = ::fcntl(dfd, F_DUPFD_CLOEXEC, 0);
        if (rec.fd >= 0) {
            rec.budget = budget;
            rec.pins.store(subdirs);
        } else {
            budget->give();
        }
    }
    closedir(d);
}

// What every reader needs to find a folder again by path.
struct WalkRoot {
    std::string path;
    std::weak_ptr<DirRec> rec;
    std::shared_ptr<HandleBudget> budget;
    dev_t device = 0;
    bool crossFileSystems = false;
    ExcludeNode excludes;
};

// File systems that describe the running system rather than hold files: never entered.
bool isVirtualFileSystem([[maybe_unused]] int fd) {
#ifdef __linux__
    struct statfs sf {};
    if (::fstatfs(fd, &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case BPF_FS_MAGIC:
            return true;
        default:
            return false;
    }
#else
    return false;
#endif
}

// Opens a job's folder from the nearest folder above it whose handle is still held (the root
// by its path when none is), one name at a time without following links. -1 with errno set
// on failure. With `noXdev` the kernel refuses to cross a mount point on the way (EXDEV) where
// it can, at no cost; `mountChecked` says whether it did.
int openJobDir(const Job& job, const WalkRoot& root, bool noXdev, bool& mountChecked) {
    mountChecked = false;
    std::vector<const std::string*> names{&job.name};
    std::shared_ptr<DirRec> base;
    for (const Job* p = job.parent.get();; p = p->parent.get()) {
        std::shared_ptr<DirRec> rec = p ? p->self.lock() : root.rec.lock();
        if (rec && rec->pin()) {
            base = std::move(rec);
            break;
        }
        if (!p) break;
        names.push_back(&p->name);
    }
    int cur = base ? base->fd : ::open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool own = !base;
#ifdef SYS_openat2
    // All names in one call where the kernel can refuse links (and mount points) on the way
    // itself.
    if (cur >= 0 && (names.size() > 1 || noXdev)) {
        std::string rel;
        for (size_t k = names.size(); k-- > 0;) {
            if (!rel.empty()) rel += '/';
            rel += *names[k];
        }
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (noXdev ? RESOLVE_NO_XDEV : 0);
        const int fd =
            rel.size() < PATH_MAX
                ? static_cast<int>(::syscall(SYS_openat2, cur, rel.c_str(), &how, sizeof how))
                : -1;
        const int error = errno;
        if (fd >= 0 || (error != ENOSYS && error != E2BIG && error != EINVAL &&
                        error != ENAMETOOLONG && rel.size() < PATH_MAX)) {
            if (own) ::close(cur);
            if (base) base->releaseOne();
            mountChecked = noXdev;
            errno = error;
            return fd;
        }
    }
#endif
    for (auto it = names.rbegin(); cur >= 0 && it != names.rend(); ++it) {
        const int next =
            ::openat(cur, (*it)->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        if (own) ::close(cur);
        cur = next;
        own = true;
        errno = error;
    }
    const int error = errno;
    if (base) base->releaseOne();
    errno = error;
    return cur;
}

// Opens a job's folder unless it lies on another file system than the root and those are not
// entered (then -1 with `otherFileSystem` set); virtual file systems are never entered. The
// kernel checks for mount points while opening where it can; elsewhere the open folder's
// status is compared with the root's.
int openChecked(const Job& job, const WalkRoot& root, bool& otherFileSystem) {
    otherFileSystem = false;
    bool checked = false;
    int fd = openJobDir(job, root, true, checked);
    if (checked) {
        if (fd >= 0 || errno != EXDEV) return fd;
        if (!root.crossFileSystems) {
            otherFileSystem = true;
            return -1;
        }
        fd = openJobDir(job, root, false, checked);
        if (fd >= 0 && isVirtualFileSystem(fd)) {
            ::close(fd);
            otherFileSystem = true;
            return -1;
        }
        return fd;
    }
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev != root.device &&
        (!root.crossFileSystems || isVirtualFileSystem(fd))) {
        ::close(fd);
        otherFileSystem = true;
        return -1;
    }
    return fd;
}

// Opens and reads the folder of a job, normally through its parent's descriptor.
void readJob(Job& job, const WalkRoot& root, const std::atomic<bool>& stop) {
    auto rec = std::make_shared<DirRec>();
    bool otherFileSystem = false;
    const int fd = openChecked(job, root, otherFileSystem);
    const int error = errno;
    job.parentRec->releaseOne();  // this folder's use of its parent's handle
    job.parentRec.reset();
    if (fd >= 0)
        readDir(fd, *rec, false, job.excl, stop, root.budget);
    else if (otherFileSystem)
        rec->otherFileSystem = true;
    else if (outOfHandles(error))
        rec->exhausted = true;
    else
        rec->failed = true;
    job.self = rec;
    job.rec = std::move(rec);
}

// A folder that could not be opened for want of descriptors is opened again on the walk's own
// thread, waiting for other handles to close; a shortage that lasts fails the scan rather than
// record the folder as empty.
std::shared_ptr<DirRec> reopenExhausted(Job& job, const WalkRoot& root,
                                        const std::atomic<bool>& stop) {
    using namespace std::chrono_literals;
    for (int attempt = 0;; ++attempt) {
        if (stop.load(std::memory_order_relaxed)) throw ScanCancelled{};
        bool otherFileSystem = false;
        const int fd = openChecked(job, root, otherFileSystem);
        const int error = errno;
        auto rec = std::make_shared<DirRec>();
        if (fd >= 0)
            readDir(fd, *rec, false, job.excl, stop, root.budget);
        else if (otherFileSystem)
            rec->otherFileSystem = true;
        else if (!outOfHandles(error))
            rec->failed = true;
        else if (attempt < 200) {
            std::this_thread::sleep_for(25ms);
            continue;
        } else {
            std::string path;
            for (const Job* p = &job; p; p = p->parent.get())
                path.insert(0, p->name).insert(0, "/");
            throw std::runtime_error("Too many open files to read " + root.path + path);
        }
        job.self = rec;
        return rec;
    }
}

// --- Rows, in batches, to the writer thread ---

struct Row {
    std::int64_t id;
    std::int64_t parentId;  // 0: none
    std::int64_t size;
    std::int64_t files;
    std::int64_t dirs;
    std::int64_t mtime;
    NodeDisk disk;
    std::uint32_t pathOff, pathLen, nameOff, nameLen;
    bool isDir, isLink, hasMtime;
};

struct Batch {
    std::vector<Row> rows;
    std::string text;
};

constexpr size_t kBatchRows = 4096;
constexpr size_t kMaxQueuedBatches = 8;

class RowSink {
public:
    RowSink(ScanDbWriter& writer) : _writer(writer), _thread([this] { _run(); }) {
        _cur = std::make_unique<Batch>();
        _cur->rows.reserve(kBatchRows);
    }
    ~RowSink() { _shutdown(); }

    // Appends one row; `path` may be split in two pieces (prefix + name).
    void add(std::string_view prefix, std::string_view name, std::string_view rootName,
             std::int64_t id, std::int64_t parentId, bool isDir, bool isLink, std::int64_t size,
             std::int64_t files, std::int64_t dirs, std::optional<std::int64_t> mtime,
             const NodeDisk& disk) {
        Batch& b = *_cur;
        Row r;
        r.disk = disk;
        r.id = id;
        r.parentId = parentId;
        r.size = size;
        r.files = files;
        r.dirs = dirs;
        r.mtime = mtime.value_or(0);
        r.hasMtime = mtime.has_value();
        r.isDir = isDir;
        r.isLink = isLink;
        r.pathOff = static_cast<std::uint32_t>(b.text.size());
        b.text.append(prefix);
        b.text.append(name);
        r.pathLen = static_cast<std::uint32_t>(b.text.size()) - r.pathOff;
        if (rootName.data()) {
            r.nameOff = static_cast<std::uint32_t>(b.text.size());
            b.text.append(rootName);
            r.nameLen = static_cast<std::uint32_t>(rootName.size());
        } else {
            r.nameLen = static_cast<std::uint32_t>(name.size());
            r.nameOff = r.pathOff + r.pathLen - r.nameLen;
        }
        b.rows.push_back(r);
        if (b.rows.size() >= kBatchRows) _push();
    }

    // Hands over the last rows and waits until all are written; throws the writer's failure.
    void flush() {
        if (!_cur->rows.empty()) _push();
        _shutdown();
        if (_failed) throw std::runtime_error(_error);
    }

    void checkFailed() {
        if (_failed.load(std::memory_order_relaxed)) {
            std::lock_guard lock(_m);
            throw std::runtime_error(_error);
        }
    }

private:
    void _push() {
        std::unique_lock lock(_m);
        _cv.wait(lock, [this] { return _queue.size() < kMaxQueuedBatches || _failed; });
        if (_failed) throw std::runtime_error(_error);
        _queue.push_back(std::move(_cur));
        _cv.notify_all();
        lock.unlock();
        _cur = std::make_unique<Batch>();
        _cur->rows.reserve(kBatchRows);
    }

    void _shutdown() {
        {
            std::lock_guard lock(_m);
            _closing = true;
            _cv.notify_all();
        }
        if (_thread.joinable()) _thread.join();
    }

    void _run() {
        for (;;) {
            std::unique_ptr<Batch> b;
            {
                std::unique_lock lock(_m);
                _cv.wait(lock, [this] { return !_queue.empty() || _closing; });
                if (_queue.empty()) return;
                b = std::move(_queue.front());
                _queue.pop_front();
                _cv.notify_all();
            }
            if (_failed) continue;  // drain
            try {
                for (const Row& r : b->rows) {
                    const char* t = b->text.data();
                    _writer.insertNode(
                        r.id, r.parentId ? std::optional<std::int64_t>(r.parentId) : std::nullopt,
                        std::string_view(t + r.nameOff, r.nameLen),
                        std::string_view(t + r.pathOff, r.pathLen), r.isDir, r.isLink, r.size,
                        r.files, r.dirs,
                        r.hasMtime ? std::optional<std::int64_t>(r.mtime) : std::nullopt, r.disk);
                }
            } catch (const std::exception& e) {
                std::lock_guard lock(_m);
                _error = e.what();
                _failed = true;
                _cv.notify_all();
            }
        }
    }

    ScanDbWriter& _writer;
    std::mutex _m;
    std::condition_variable _cv;
    std::deque<std::unique_ptr<Batch>> _queue;
    std::unique_ptr<Batch> _cur;
    bool _closing = false;
    std::atomic<bool> _failed{false};
    std::string _error;
    std::thread _thread;  // last: starts after everything above exists
};

// --- Folder reading shared by the walk and the helper threads ---

class Readers {
public:
    Readers(int helpers, const WalkRoot& root, const std::atomic<bool>& stop)
        : _root(root), _stop(stop) {
        for (int i = 0; i < helpers; ++i) _threads.emplace_back([this] { _helperLoop(); });
    }
    ~Readers() {
        {
            std::lock_guard lock(_m);
            _closing = true;
            _cv.notify_all();
        }
        for (auto& t : _threads) t.join();
    }

    // Creates the jobs for a freshly read folder's sub-folders.
    void publish(const std::shared_ptr<Job>& self, const std::shared_ptr<DirRec>& rec) {
        std::uint32_t index = 0;
        for (const auto& e : rec->entries) {
            if (e.kind != Kind::dir) continue;
            auto j = std::make_shared<Job>();
            j->parent = self;
            j->parentRec = rec;
            j->name = e.name;
            j->index = index++;
            j->depth = self ? self->depth + 1 : 1;
            j->excl = rec->excl ? rec->excl->child(e.name) : nullptr;
            rec->childJobs.push_back(j);
        }
        if (_threads.empty() || rec->childJobs.empty()) return;
        std::lock_guard lock(_m);
        for (const auto& j : rec->childJobs) _pending.insert(j);
        _cv.notify_all();
    }

    // The walk needs this folder now: read it here unless a helper has it already.
    std::shared_ptr<DirRec> take(const std::shared_ptr<Job>& job) {
        std::shared_ptr<DirRec> rec = _take(job);
        if (rec->exhausted) {
            rec = reopenExhausted(*job, _root, _stop);
            publish(job, rec);
        }
        return rec;
    }

    void wakeAll() {
        std::lock_guard lock(_m);
        _cv.notify_all();
    }

private:
    std::shared_ptr<DirRec> _take(const std::shared_ptr<Job>& job) {
        if (_threads.empty()) {
            readJob(*job, _root, _stop);
            publish(job, job->rec);
            return std::move(job->rec);
        }
        std::unique_lock lock(_m);
        for (;;) {
            if (job->state == JobState::done) {
                --_buffered;
                _cv.notify_all();
                return std::move(job->rec);
            }
            if (job->state == JobState::pending) {
                _pending.erase(job);
                job->state = JobState::claimed;
                lock.unlock();
                readJob(*job, _root, _stop);
                publish(job, job->rec);
                lock.lock();
                job->state = JobState::done;
                return std::move(job->rec);
            }
            if (_stop.load(std::memory_order_relaxed)) throw ScanCancelled{};
            _cv.wait(lock);
        }
    }

    void _helperLoop() {
        std::unique_lock lock(_m);
        for (;;) {
            _cv.wait(lock, [this] {
                return _closing || _stop.load() || (!_pending.empty() && _buffered < kMaxBuffered);
            });
            if (_closing || _stop.load()) return;
            std::shared_ptr<Job> job = *_pending.begin();
            _pending.erase(_pending.begin());
            job->state = JobState::claimed;
            lock.unlock();
            readJob(*job, _root, _stop);
            publish(job, job->rec);
            lock.lock();
            job->state = JobState::done;
            ++_buffered;
            _cv.notify_all();
        }
    }

    static constexpr int kMaxBuffered = 256;
    const WalkRoot& _root;
    const std::atomic<bool>& _stop;
    std::mutex _m;
    std::condition_variable _cv;
    std::set<std::shared_ptr<Job>, JobOrder> _pending;
    int _buffered = 0;
    bool _closing = false;
    std::vector<std::thread> _threads;
};

struct Frame {
    std::shared_ptr<DirRec> rec;
    std::shared_ptr<Job> job;  // null for the root
    size_t next = 0;
    size_t nextJob = 0;
    std::int64_t id = 0;
    std::int64_t parentId = 0;
    size_t prefixLen = 0;  // of the shared path buffer: this folder's path, then "/"
    std::string name;
    std::int64_t subBytes = 0, subFiles = 0, subDirs = 0;
    // Allocated bytes beneath; `subDiskHeld` of it is a hard-linked inode the folder above has
    // counted already through another link, so it goes no higher.
    std::int64_t subDisk = 0, subDiskHeld = 0;
    std::optional<std::int64_t> newest;
};

// Counts each hard-linked inode once per folder total. Ids are handed out in walk order and a
// folder on the stack holds every id given out since its own, so the folders already holding
// an earlier link of an inode are the stack's frames whose id is at most that link's id; the
// latest earlier link is the one sharing the deepest folder with the current one.
class HardLinkCounter {
public:
    // The index of the first frame of `stack` that has not counted this inode yet (the
    // stack's size when all have), and remembers `fileId` as its latest link.
    size_t firstNotCounting(const NodeDisk& disk, std::int64_t fileId,
                            const std::vector<Frame>& stack) {
        const auto [it, inserted] = _latest.try_emplace({disk.dev, disk.ino}, fileId);
        if (inserted) return 0;
        const std::int64_t earlier = it->second;
        it->second = fileId;
        const auto past =
            std::upper_bound(stack.begin(), stack.end(), earlier,
                             [](std::int64_t id, const Frame& f) { return id < f.id; });
        return static_cast<size_t>(past - stack.begin());
    }

private:
    struct KeyHash {
        size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
            return std::hash<std::int64_t>()(k.second) ^ (std::hash<std::int64_t>()(k.first) << 1);
        }
    };
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::int64_t, KeyHash> _latest;
};

// Jobs and folder records point at each other until each job is taken; when a walk ends early
// (cancelled or failed) what was never taken is unlinked here, so it is freed.
class JobUnlinker {
public:
    explicit JobUnlinker(std::vector<Frame>& stack) : _stack(stack) {}
    JobUnlinker(const JobUnlinker&) = delete;
    JobUnlinker& operator=(const JobUnlinker&) = delete;
    ~JobUnlinker() {
        std::vector<std::shared_ptr<DirRec>> work;
        for (auto& f : _stack)
            if (f.rec) work.push_back(f.rec);
        while (!work.empty()) {
            std::shared_ptr<DirRec> rec = std::move(work.back());
            work.pop_back();
            for (auto& job : rec->childJobs) {
                if (!job) continue;
                if (job->rec) work.push_back(std::move(job->rec));
                job->parentRec.reset();
                job->parent.reset();
            }
            rec->childJobs.clear();
        }
    }

private:
    std::vector<Frame>& _stack;
};

}  // namespace

void (*afterListingHook)(int) = nullptr;

int defaultWalkers() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(4 * cores, 8, 32);
}

bool isExistingFolder(const std::string& root) {
    struct stat st;
    return !root.empty() && ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

WalkTotals walkTree(const std::string& root, ScanDbWriter& writer, const std::atomic<bool>& stop,
                    const std::function<void(const ScanProgress&)>& onProgress,
                    const WalkOptions& options) {
    WalkTotals t;
    std::int64_t lastEmitFiles = 0;
    std::int64_t idCounter = 0;
    auto nextId = [&] { return ++idCounter; };
    auto maybeEmit = [&](std::string_view prefix, std::string_view name) {
        if (t.files - lastEmitFiles >= 1500) {
            lastEmitFiles = t.files;
            if (onProgress) {
                std::string p(prefix);
                p.append(name);
                onProgress(ScanProgress{t.files, t.dirs, t.bytes, std::move(p)});
            }
        }
    };

    RowSink sink(writer);
    HardLinkCounter links;
    WalkRoot walkRoot;
    walkRoot.path = root;
    walkRoot.budget = std::make_shared<HandleBudget>(HandleBudget::fromLimit());
    walkRoot.crossFileSystems = options.scan.crossFileSystems;
    walkRoot.excludes = excludeTree(root, options.scan.excluded);
    const ExcludeNode* rootExcl = walkRoot.excludes.below.empty() ? nullptr : &walkRoot.excludes;

    std::string rootPrefix = root;
    while (!rootPrefix.empty() && rootPrefix.back() == '/') rootPrefix.pop_back();
    std::string rootName = rootPrefix.substr(rootPrefix.rfind('/') + 1);
    if (rootName.empty()) rootName = root;
    rootPrefix += '/';
    std::int64_t rootParentId = 0;
    if (options.placement) {
        rootName = options.placement->rootName;
        rootParentId = options.placement->rootParentId;
        idCounter = options.placement->firstId - 1;
    }

    // One buffer holds the path of the deepest folder in progress; frames keep only lengths,
    // so a very deep tree costs memory in proportion to its depth, not its square.
    std::string pathBuf;
    auto prefixOf = [&](const Frame& f) { return std::string_view(pathBuf.data(), f.prefixLen); };
    std::vector<Frame> stack;
    {
        Frame f;
        f.id = options.placement ? options.placement->rootId : nextId();
        f.rec = std::make_shared<DirRec>();
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int attempt = 0; fd < 0 && outOfHandles(errno) && attempt < 200; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0 && outOfHandles(errno))
            throw std::runtime_error("Too many open files to read " + root);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0) walkRoot.device = st.st_dev;
        if (fd < 0)
            f.rec->failed = true;
        else
            readDir(fd, *f.rec, normalisesToSlash(root), rootExcl, stop, walkRoot.budget);
        walkRoot.rec = f.rec;
        f.prefixLen = rootPrefix.size();
        pathBuf = rootPrefix;
        f.name = rootName;
        stack.push_back(std::move(f));
    }
    const JobUnlinker unlinker(
        stack);  // runs after the readers have stopped, before the stack goes
    Readers readers(std::max(0, options.walkers - 1), walkRoot, stop);
    readers.publish(nullptr, stack.back().rec);

    auto finishFolder = [&](Frame& f) -> void {
        const bool isRoot = stack.size() == 1;
        if (isRoot) {
            sink.add(root, {}, rootName, f.id, rootParentId, true, false, f.subBytes, f.subFiles,
                     f.subDirs, f.newest, NodeDisk{f.subDisk + f.rec->ownDisk});
        } else {
            const std::string_view parentPrefix(pathBuf.data(), f.prefixLen - 1 - f.name.size());
            sink.add(parentPrefix, f.name, {}, f.id, f.parentId, true, false, f.subBytes,
                     f.subFiles, f.subDirs, f.newest, NodeDisk{f.subDisk + f.rec->ownDisk});
        }
    };

    while (!stack.empty()) {
        if (stop.load(std::memory_order_relaxed)) throw ScanCancelled{};
        Frame& f = stack.back();
        if (f.rec->failed && f.next == 0 && f.rec->entries.empty()) {
            t.skipped += 1;
            f.next = 1;  // counted once
        }
        if (f.next < f.rec->entries.size() && !f.rec->failed) {
            const Entry& e = f.rec->entries[f.next++];
            switch (e.kind) {
                case Kind::link:
                    sink.add(prefixOf(f), e.name, {}, nextId(), f.id, false, true, 0, 0, 0,
                             std::nullopt, e.disk);
                    f.subDisk += e.disk.diskBytes;
                    break;
                case Kind::file: {
                    const std::int64_t id = nextId();
                    sink.add(prefixOf(f), e.name, {}, id, f.id, false, false, e.size, 1, 0,
                             e.mtimeMs, e.disk);
                    if (e.disk.nlink > 1) {
                        const size_t from = links.firstNotCounting(e.disk, id, stack);
                        if (from < stack.size()) {
                            f.subDisk += e.disk.diskBytes;
                            if (from > 0) stack[from].subDiskHeld += e.disk.diskBytes;
                        }
                    } else {
                        f.subDisk += e.disk.diskBytes;
                    }
                    t.files += 1;
                    t.bytes += e.size;
                    if (!f.newest || e.mtimeMs > *f.newest) f.newest = e.mtimeMs;
                    f.subBytes += e.size;
                    f.subFiles += 1;
                    maybeEmit(prefixOf(f), e.name);
                    break;
                }
                case Kind::failed:
                    t.skipped += 1;
                    break;
                case Kind::dir: {
                    Frame child;
                    child.id = nextId();
                    child.parentId = f.id;
                    child.job = f.rec->childJobs[f.nextJob++];
                    pathBuf.resize(f.prefixLen);
                    pathBuf += e.name;
                    pathBuf += '/';
                    child.prefixLen = pathBuf.size();
                    child.name = e.name;
                    child.rec = readers.take(child.job);
                    if (stop.load(std::memory_order_relaxed)) throw ScanCancelled{};
                    if (child.rec->otherFileSystem) t.otherFileSystemIds.push_back(child.id);
                    stack.push_back(std::move(child));  // invalidates f
                    break;
                }
                case Kind::unwanted: {
                    const std::int64_t id = nextId();
                    sink.add(prefixOf(f), e.name, {}, id, f.id, true, false, 0, 0, 0, std::nullopt,
                             NodeDisk{});
                    t.excludedIds.push_back(id);
                    f.subDirs += 1;
                    t.dirs += 1;
                    break;
                }
                case Kind::excluded:
                case Kind::other:
                    break;
            }
            sink.checkFailed();
            continue;
        }
        // Everything inside this folder is done.
        finishFolder(f);
        if (stack.size() == 1) {
            t.diskBytes = f.subDisk + f.rec->ownDisk;
            stack.pop_back();
            break;
        }
        Frame done = std::move(stack.back());
        stack.pop_back();
        Frame& parent = stack.back();
        parent.subBytes += done.subBytes;
        parent.subFiles += done.subFiles;
        parent.subDirs += done.subDirs + 1;
        parent.subDisk += done.subDisk + done.rec->ownDisk - done.subDiskHeld;
        t.dirs += 1;
        maybeEmit(std::string_view(pathBuf.data(), done.prefixLen - 1), {});
        pathBuf.resize(parent.prefixLen);
    }
    sink.flush();
    return t;
}

NodeDisk diskOf(const struct stat& st) {
    NodeDisk d;
    d.diskBytes = static_cast<std::int64_t>(st.st_blocks) * 512;
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
        d.dev = static_cast<std::int64_t>(st.st_dev);
        d.ino = static_cast<std::int64_t>(st.st_ino);
        d.nlink = static_cast<std::int64_t>(st.st_nlink);
    }
    return d;
}

}  // namespace vantorra::detail
