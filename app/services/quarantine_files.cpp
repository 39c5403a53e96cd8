#include "services/quarantine_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantorra::quarantine_files {
namespace {

void step(const char* name) {
    if (hooks().onStep) hooks().onStep(name);
}

using posix_fs::baseName;
using posix_fs::Fd;
using posix_fs::join;
using posix_fs::parentOf;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

[[noreturn]] void fail(const std::string& op, const std::string& path, int e = errno) {
    throw FileSystemError(op, path, e);
}

FileSystemError changedError(const std::string& path) {
    return FileSystemError::withText(
        path + " changed while it was being moved; it was left in place", path, EAGAIN);
}

FileSystemError appearedError(const std::string& path) {
    return FileSystemError::withText(
        path + " appeared while its folder was being moved; it was left in place", path, EAGAIN);
}

FileSystemError mountError(const std::string& path) {
    return FileSystemError::withText(
        path + " is a mount point; what is mounted there was left in place", path, EXDEV);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The folder at `path`, opened without following a link anywhere on the way.
Fd openFolder(const std::string& path) {
    Fd fd = posix_fs::openDirNoFollow(path);
    if (!fd.ok()) fail("open folder", path);
    return fd;
}

// Opens `name` in `parent` as a folder for listing, and checks it is still the entry `st`
// describes (a folder swapped in meanwhile is not followed).
Fd openListable(int parent, const std::string& name, const struct stat& st, int& error) {
    Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    if (!fd.ok()) {
        error = errno;
    } else if (::fstat(fd.get(), &now) != 0 || !sameFile(now, st)) {
        error = EAGAIN;
        return Fd();
    }
    return fd;
}

std::vector<std::string> listNames(int dirFd, int& error) {
    std::vector<std::string> names;
    const int listFd = ::dup(dirFd);
    if (listFd < 0) {
        error = errno;
        return names;
    }
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
    if (!dir) {
        error = errno;
        ::close(listFd);
        return names;
    }
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0) error = errno;
            break;
        }
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    return names;
}

// Where a move must stop: the device of the item and every mount point below it.
class Boundaries {
public:
    Boundaries(const std::string& root, dev_t dev) : _dev(dev) {
        const std::string below = root == "/" ? root : root + "/";
        for (auto& p : posix_fs::mountPoints()) {
            if (p == root) _self = true;
            if (p.compare(0, below.size(), below) == 0) _points.push_back(std::move(p));
        }
        std::sort(_points.begin(), _points.end());
    }
    bool any() const { return !_points.empty(); }
    // Whether the item itself is a mount point.
    bool self() const { return _self; }
    // Whether the folder `st` at `path` lies on another mount than the item.
    bool crossed(const std::string& path, const struct stat& st) const {
        return st.st_dev != _dev || std::binary_search(_points.begin(), _points.end(), path);
    }

private:
    dev_t _dev;
    std::vector<std::string> _points;
    bool _self = false;
};

// Changes the mode of the entry `name` only if it is still the folder `st` describes; a link
// swapped in meanwhile is neither followed nor changed.
void chmodSame(int parent, const std::string& name, const struct stat& st, mode_t mode) {
    Fd fd(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    if (!fd.ok() || ::fstat(fd.get(), &now) != 0 || !sameFile(now, st)) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::chmod(self.c_str(), mode) != 0)
        (void)::fchmodat(parent, name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// Extended attributes, ACLs among them ("system.posix_acl_access"); best effort, as a file
// system may not take them. Set after the owner (a change of owner drops capabilities) and
// before the final mode.
void copyXattrs(int in, int out) {
    ssize_t size = ::flistxattr(in, nullptr, 0);
    if (size <= 0) return;
    std::string names(size_t(size), '\0');
    size = ::flistxattr(in, names.data(), names.size());
    if (size <= 0) return;
    names.resize(size_t(size));
    std::string value;
    for (std::size_t pos = 0; pos < names.size();) {
        const std::string name(names.c_str() + pos);
        pos += name.size() + 1;
        if (name.empty()) continue;
        ssize_t n = ::fgetxattr(in, name.c_str(), nullptr, 0);
        if (n < 0) continue;
        value.resize(size_t(n));
        n = ::fgetxattr(in, name.c_str(), value.data(), value.size());
        if (n < 0) continue;
        (void)::fsetxattr(out, name.c_str(), value.data(), size_t(n), 0);
    }
}

// Ownership is kept where we may set it (running as the owner or as root); else left as is.
void keepOwner(int dir, const std::string& name, const struct stat& st) {
    (void)::fchownat(dir, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
}

void keepTimes(int dir, const std::string& name, const struct stat& st, const std::string& path) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) fail("set times", path);
}

// The running move's byte counter on this thread; copies report each chunk they write.
thread_local const std::function<void(std::int64_t)>* t_onCopied = nullptr;

std::vector<char>& buffer() {
    thread_local std::vector<char> buf(1 << 20);
    return buf;
}

void copyRange(int in, int out, off_t from, off_t to, const std::string& srcPath,
               const std::string& dstPath) {
    auto& buf = buffer();
    while (from < to) {
        step("write");
        const size_t want = static_cast<size_t>(std::min<off_t>(to - from, off_t(buf.size())));
        const ssize_t got = posix_fs::preadFull(in, buf.data(), want, from);
        if (got < 0) fail("read", srcPath);
        if (got == 0) return;  // the file shrank meanwhile
        if (!posix_fs::pwriteAll(out, buf.data(), size_t(got), from)) fail("write", dstPath);
        from += got;
        if (t_onCopied && *t_onCopied) (*t_onCopied)(got);
    }
}

// What one entry was when it was copied: only entries still so are deleted at the source.
struct Copied {
    std::string name;
    struct stat st {};
    std::vector<Copied> children;  // a folder's, sorted by name
};

struct CopyRun {
    const Boundaries* bounds = nullptr;  // none: copy everything (a plain copyDir)
    std::map<std::pair<dev_t, ino_t>, std::string> linked;  // source file → path of its copy
    std::vector<FileSystemError> left;                      // not copied, left at the source
};

void copyFileAt(CopyRun& run, int srcDir, const std::string& srcName, int dstDir,
                const std::string& dstName, struct stat& st, const std::string& srcPath,
                const std::string& dstPath) {
    // Non-blocking, so a pipe swapped in for the file cannot hang the copy; then it must
    // still be the same regular file.
    step("open");
    Fd in(::openat(srcDir, srcName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) fail("open", srcPath);
    struct stat now {};
    if (::fstat(in.get(), &now) != 0) fail("read", srcPath);
    if (!S_ISREG(now.st_mode) || !sameFile(now, st)) throw changedError(srcPath);
    st = now;
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    if (st.st_nlink > 1) {
        // A hard link to a file already copied in this item becomes a link to that copy.
        if (const auto it = run.linked.find(id); it != run.linked.end()) {
            step("link");
            Fd firstDir = posix_fs::openDirNoFollow(parentOf(it->second));
            if (firstDir.ok() && ::linkat(firstDir.get(), baseName(it->second).c_str(), dstDir,
                                          dstName.c_str(), 0) == 0)
                return;
        }
    }
    step("create");
    Fd out(::openat(dstDir, dstName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600));
    if (out.get() < 0) fail("create", dstPath);
    // Holes stay holes: only the data segments are copied onto a file of the full length.
    if (::ftruncate(out.get(), st.st_size) != 0) fail("resize", dstPath);
    off_t pos = 0;
    while (pos < st.st_size) {
        off_t data = ::lseek(in.get(), pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            data = pos;                 // no hole support: copy everything
        }
        off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
        if (hole < 0) hole = st.st_size;
        copyRange(in.get(), out.get(), data, std::min(hole, st.st_size), srcPath, dstPath);
        if (hole <= pos) break;
        pos = hole;
    }
    (void)::fchown(out.get(), st.st_uid, st.st_gid);
    copyXattrs(in.get(), out.get());
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail("set permissions", dstPath);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) fail("set times", dstPath);
    if (::close(out.release()) != 0) fail("write", dstPath);
    if (st.st_nlink > 1) run.linked.emplace(id, dstPath);
}

// Copies the entry and records it in `rec`; false when it was left out (a mount point).
bool copyAt(CopyRun& run, int srcDir, const std::string& srcName, int dstDir,
            const std::string& dstName, const std::string& srcPath, const std::string& dstPath,
            Copied& rec) {
    struct stat st {};
    if (::fstatat(srcDir, srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("read", srcPath);
    rec.name = srcName;
    if (S_ISDIR(st.st_mode)) {
        if (run.bounds && run.bounds->crossed(srcPath, st)) {
            run.left.push_back(mountError(srcPath));
            return false;
        }
        int error = 0;
        Fd src = openListable(srcDir, srcName, st, error);
        if (!src.ok()) {
            if (error == EAGAIN) throw changedError(srcPath);
            fail("open folder", srcPath, error);
        }
        step("mkdir");
        if (::mkdirat(dstDir, dstName.c_str(), 0700) != 0) fail("create folder", dstPath);
        Fd dst(::openat(dstDir, dstName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dst.ok()) fail("open folder", dstPath);
        auto names = listNames(src.get(), error);
        if (error) fail("list folder", srcPath, error);
        std::sort(names.begin(), names.end());
        rec.children.reserve(names.size());
        for (const auto& name : names) {
            Copied child;
            if (copyAt(run, src.get(), name, dst.get(), name, join(srcPath, name),
                       join(dstPath, name), child))
                rec.children.push_back(std::move(child));
        }
        (void)::fchown(dst.get(), st.st_uid, st.st_gid);
        copyXattrs(src.get(), dst.get());
        if (::fchmod(dst.get(), st.st_mode & 07777) != 0) fail("set permissions", dstPath);
        // The folder's time is set last: adding its entries changed it.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(dst.get(), times) != 0) fail("set times", dstPath);
    } else if (S_ISREG(st.st_mode)) {
        copyFileAt(run, srcDir, srcName, dstDir, dstName, st, srcPath, dstPath);
    } else if (S_ISLNK(st.st_mode)) {
        // A link is carried as the link itself, never as what it points to.
        std::string target(size_t(st.st_size) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlinkat(srcDir, srcName.c_str(), target.data(), target.size());
            if (n < 0) fail("read link", srcPath);
            if (size_t(n) < target.size()) {
                target.resize(size_t(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        step("link");
        if (::symlinkat(target.c_str(), dstDir, dstName.c_str()) != 0) fail("create link", dstPath);
        keepOwner(dstDir, dstName, st);
        keepTimes(dstDir, dstName, st, dstPath);
    } else {
        // Pipes, sockets and device nodes are re-created as the same kind of node.
        step("node");
        if (::mknodat(dstDir, dstName.c_str(), st.st_mode, st.st_rdev) != 0)
            fail("create", dstPath);
        keepOwner(dstDir, dstName, st);
        if (::fchmodat(dstDir, dstName.c_str(), st.st_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0)
            fail("set permissions", dstPath);
        keepTimes(dstDir, dstName, st, dstPath);
    }
    rec.st = st;
    return true;
}

// Collects what stays: the first reason in full, and how many entries stayed.
struct Left {
    std::optional<FileSystemError> first;
    std::size_t count = 0;
    void note(const FileSystemError& e) {
        if (!first) first.emplace(e);
        ++count;
    }
};

// Deletes the source of a finished copy: only entries that are still the file, size and
// modification time that were copied; what changed or appeared meanwhile stays.
void removeCopied(int parent, const Copied& rec, const std::string& path, Left& left) {
    struct stat st {};
    if (::fstatat(parent, rec.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) left.note(FileSystemError("delete", path, errno));
        return;
    }
    if (!sameFile(st, rec.st)) return left.note(changedError(path));
    if (!S_ISDIR(st.st_mode)) {
        if (st.st_size != rec.st.st_size || st.st_mtim.tv_sec != rec.st.st_mtim.tv_sec ||
            st.st_mtim.tv_nsec != rec.st.st_mtim.tv_nsec)
            return left.note(changedError(path));
        step("unlink");
        if (::unlinkat(parent, rec.name.c_str(), 0) != 0 && errno != ENOENT)
            left.note(FileSystemError("delete", path, errno));
        return;
    }
    if ((st.st_mode & 0700) != 0700 && st.st_uid == ::geteuid()) {
        step("chmod");
        chmodSame(parent, rec.name, st, (st.st_mode & 07777) | 0700);
    }
    int error = 0;
    Fd dir = openListable(parent, rec.name, st, error);
    if (!dir.ok())
        return left.note(error == EAGAIN ? changedError(path)
                                         : FileSystemError("open folder", path, error));
    const auto names = listNames(dir.get(), error);
    if (error) left.note(FileSystemError("list folder", path, error));
    const std::size_t before = left.count;
    for (const auto& name : names) {
        const auto it =
            std::lower_bound(rec.children.begin(), rec.children.end(), name,
                             [](const Copied& c, const std::string& n) { return c.name < n; });
        if (it == rec.children.end() || it->name != name) {
            left.note(appearedError(join(path, name)));
            continue;
        }
        removeCopied(dir.get(), *it, join(path, name), left);
    }
    step("rmdir");
    if (::unlinkat(parent, rec.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
        left.count == before)
        left.note(FileSystemError("delete folder", path, errno));
}

// Deletes what it can: the first failure is kept in `first` and the siblings of an entry that
// cannot go are still tried. Never crosses into another mount (`bounds`).
void removeAtCollecting(int parent, const std::string& name, const std::string& path,
                        const Boundaries& bounds, std::optional<FileSystemError>& first) {
    auto note = [&first](const FileSystemError& e) {
        if (!first) first.emplace(e);
    };
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) note(FileSystemError("delete", path, errno));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (bounds.crossed(path, st)) return note(mountError(path));
        // A folder we own but cannot write into is opened up first, or its entries would stay.
        if ((st.st_mode & 0700) != 0700 && st.st_uid == ::geteuid()) {
            step("chmod");
            chmodSame(parent, name, st, (st.st_mode & 07777) | 0700);
        }
        int error = 0;
        Fd dirFd = openListable(parent, name, st, error);
        if (!dirFd.ok()) return note(FileSystemError("open folder", path, error));
        const auto names = listNames(dirFd.get(), error);
        if (error) note(FileSystemError("list folder", path, error));
        for (const auto& n : names)
            removeAtCollecting(dirFd.get(), n, join(path, n), bounds, first);
        step("rmdir");
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            note(FileSystemError("delete folder", path, errno));
    } else {
        step("unlink");
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
            note(FileSystemError("delete", path, errno));
    }
}

void removeAt(int parent, const std::string& name, const std::string& path, dev_t dev) {
    const Boundaries bounds(path, dev);
    if (bounds.self()) throw mountError(path);
    std::optional<FileSystemError> first;
    removeAtCollecting(parent, name, path, bounds, first);
    if (first) throw *first;
}

std::string partialName() {
    static std::atomic<unsigned> counter{0};
    return kPartialPrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::string checkedName(const std::string& path, const char* op) {
    std::string name = baseName(path);
    if (path.empty() || path[0] != '/' || name.empty() || name == "." || name == "..")
        fail(op, path, EINVAL);
    return name;
}

}  // namespace

FileSystemError::FileSystemError(const std::string& operation, const std::string& path, int error)
    : std::runtime_error("Cannot " + operation + " " + path + ": " + std::strerror(error)),
      _error(error),
      _path(path) {}

FileSystemError::FileSystemError(Text, const std::string& text, const std::string& path, int error)
    : std::runtime_error(text), _error(error), _path(path) {}

FileSystemError FileSystemError::withText(const std::string& text, const std::string& path,
                                          int error) {
    return FileSystemError(Text{}, text, path, error);
}

Hooks& hooks() {
    static Hooks h;
    return h;
}

void copyDir(const std::string& from, const std::string& to) {
    const std::string name = checkedName(from, "copy");
    const std::string toName = checkedName(to, "copy");
    Fd srcParent = openFolder(parentOf(from));
    Fd dstParent = openFolder(parentOf(to));
    CopyRun run;
    Copied rec;
    copyAt(run, srcParent.get(), name, dstParent.get(), toName, from, to, rec);
}

void removeTree(const std::string& path) {
    const std::string name = checkedName(path, "delete");
    Fd parent = openFolder(parentOf(path));
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("delete", path);
    removeAt(parent.get(), name, path, st.st_dev);
}

void move(const std::string& from, const std::string& to,
          const std::function<void(std::int64_t)>& onCopied) {
    struct CounterScope {
        explicit CounterScope(const std::function<void(std::int64_t)>* f)
            : saved(std::exchange(t_onCopied, f)) {}
        ~CounterScope() { t_onCopied = saved; }
        const std::function<void(std::int64_t)>* saved;
    } counter(&onCopied);
    const std::string name = checkedName(from, "move");
    const std::string toName = checkedName(to, "move");
    // Both parents are held from here on: a folder on either path swapped for a link later is
    // not followed.
    Fd srcParent = openFolder(parentOf(from));
    Fd dstParent = openFolder(parentOf(to));
    struct stat st {};
    if (::fstatat(srcParent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("move", from);
    const Boundaries bounds(from, st.st_dev);
    if (bounds.self()) throw mountError(from);
    step("rename");
    // A rename would carry a mount inside along: such an item is copied, the mount left.
    if (hooks().failRename || bounds.any()) {
        errno = EXDEV;
    } else if (posix_fs::renameAtNoReplace(srcParent.get(), name, dstParent.get(), toName) == 0) {
        return;
    }
    // Only a move across file systems is carried out by copying; any other refusal is final.
    if (errno != EXDEV) fail("move", from);
    const std::string partial = partialName();
    const std::string partialPath = join(parentOf(to), partial);
    CopyRun run;
    run.bounds = &bounds;
    Copied rec;
    auto dropPartial = [&] {
        try {
            struct stat pst {};
            if (::fstatat(dstParent.get(), partial.c_str(), &pst, AT_SYMLINK_NOFOLLOW) == 0)
                removeAt(dstParent.get(), partial, partialPath, pst.st_dev);
        } catch (...) {
        }
    };
    try {
        copyAt(run, srcParent.get(), name, dstParent.get(), partial, from, partialPath, rec);
    } catch (...) {
        dropPartial();
        throw;
    }
    // The copy reaches the disk before the original goes.
    (void)::syncfs(dstParent.get());
    step("rename");
    if (posix_fs::renameAtNoReplace(dstParent.get(), partial, dstParent.get(), toName) != 0) {
        const int e = errno;
        dropPartial();
        fail("move", to, e);
    }
    // From here on the item is in its new place; only what was copied goes at the source.
    Left left;
    for (const auto& e : run.left) left.note(e);
    removeCopied(srcParent.get(), rec, from, left);
    if (left.first) throw SourceLeftError(*left.first, left.count);
}

void appendJournalLine(const std::string& journalPath,
                       const nlohmann::ordered_json& line) noexcept {
    try {
        // Text that is not UTF-8 is written with replacement characters rather than lost.
        const std::string text =
            line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        (void)posix_fs::appendToFile(journalPath, text, 0600);
    } catch (...) {
    }
}

}  // namespace vantorra::quarantine_files
