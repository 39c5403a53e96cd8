#include "services/quarantine_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantorra::quarantine_files {
namespace {

void step(const char* name) {
    if (hooks().onStep) hooks().onStep(name);
}

using posix_fs::Fd;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

[[noreturn]] void fail(const std::string& op, const std::string& path, int e = errno) {
    throw FileSystemError(op, path, e);
}

Fd openDir(int parent, const std::string& name, const std::string& shownPath) {
    Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) fail("open folder", shownPath);
    return fd;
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

void copyRange(int in, int out, off_t from, off_t to, const std::string& path) {
    auto& buf = buffer();
    while (from < to) {
        step("write");
        const size_t want = static_cast<size_t>(std::min<off_t>(to - from, off_t(buf.size())));
        const ssize_t got = posix_fs::preadFull(in, buf.data(), want, from);
        if (got < 0) fail("read", path);
        if (got == 0) return;  // the file shrank meanwhile
        if (!posix_fs::pwriteAll(out, buf.data(), size_t(got), from)) fail("write", path);
        from += got;
        if (t_onCopied && *t_onCopied) (*t_onCopied)(got);
    }
}

void copyFileAt(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName,
                const struct stat& st, const std::string& srcPath, const std::string& dstPath) {
    Fd in(::openat(srcDir, srcName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) fail("open", srcPath);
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
        copyRange(in.get(), out.get(), data, std::min(hole, st.st_size), srcPath);
        if (hole <= pos) break;
        pos = hole;
    }
    keepOwner(dstDir, dstName, st);
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail("set permissions", dstPath);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) fail("set times", dstPath);
    if (::close(out.release()) != 0) fail("write", dstPath);
}

void copyAt(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName,
            const std::string& srcPath, const std::string& dstPath) {
    struct stat st {};
    if (::fstatat(srcDir, srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("read", srcPath);
    if (S_ISDIR(st.st_mode)) {
        step("mkdir");
        if (::mkdirat(dstDir, dstName.c_str(), 0700) != 0) fail("create folder", dstPath);
        Fd src = openDir(srcDir, srcName, srcPath);
        Fd dst = openDir(dstDir, dstName, dstPath);
        const int listFd = ::dup(src.get());
        if (listFd < 0) fail("open folder", srcPath);
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
        if (!dir) {
            ::close(listFd);
            fail("open folder", srcPath);
        }
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir.get());
            if (!e) {
                if (errno != 0) fail("list folder", srcPath);
                break;
            }
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            copyAt(src.get(), name, dst.get(), name, join(srcPath, name), join(dstPath, name));
        }
        keepOwner(dstDir, dstName, st);
        if (::fchmod(dst.get(), st.st_mode & 07777) != 0) fail("set permissions", dstPath);
        // The folder's time is set last: adding its entries changed it.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(dst.get(), times) != 0) fail("set times", dstPath);
    } else if (S_ISREG(st.st_mode)) {
        copyFileAt(srcDir, srcName, dstDir, dstName, st, srcPath, dstPath);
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
        if (::fchmodat(dstDir, dstName.c_str(), st.st_mode & 07777, 0) != 0)
            fail("set permissions", dstPath);
        keepTimes(dstDir, dstName, st, dstPath);
    }
}

// Deletes what it can: the first failure is kept in `first` and the siblings of an entry that
// cannot go are still tried.
void removeAtCollecting(int parent, const std::string& name, const std::string& path,
                        std::optional<FileSystemError>& first) {
    auto note = [&first](const char* op, const std::string& p, int error) {
        if (!first) first.emplace(op, p, error);
    };
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) note("delete", path, errno);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        // A folder we own but cannot write into is opened up first, or its entries would stay.
        if ((st.st_mode & 0700) != 0700 && st.st_uid == ::geteuid())
            (void)::fchmodat(parent, name.c_str(), (st.st_mode & 07777) | 0700, 0);
        Fd dirFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dirFd.get() < 0) return note("open folder", path, errno);
        std::vector<std::string> names;
        {
            const int listFd = ::dup(dirFd.get());
            if (listFd < 0) return note("open folder", path, errno);
            std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
            if (!dir) {
                const int e = errno;
                ::close(listFd);
                return note("open folder", path, e);
            }
            for (;;) {
                errno = 0;
                const dirent* e = ::readdir(dir.get());
                if (!e) {
                    if (errno != 0) note("list folder", path, errno);
                    break;
                }
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
        }
        for (const auto& n : names) removeAtCollecting(dirFd.get(), n, join(path, n), first);
        step("rmdir");
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            note("delete folder", path, errno);
    } else {
        step("unlink");
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
            note("delete", path, errno);
    }
}

void removeAt(int parent, const std::string& name, const std::string& path) {
    std::optional<FileSystemError> first;
    removeAtCollecting(parent, name, path, first);
    if (first) throw *first;
}

std::string partialName() {
    static std::atomic<unsigned> counter{0};
    return ".vantorra-partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

FileSystemError::FileSystemError(const std::string& operation, const std::string& path, int error)
    : std::runtime_error("Cannot " + operation + " " + path + ": " + std::strerror(error)),
      _error(error),
      _path(path) {}

Hooks& hooks() {
    static Hooks h;
    return h;
}

bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void makeDirs(const std::string& dir) {
    if (const int e = posix_fs::makeDirs(dir, 0755)) fail("create folder", dir, e);
}

bool makeDirExclusive(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0755) == 0) return true;
    if (errno == EEXIST) return false;
    fail("create folder", dir);
}

void copyDir(const std::string& from, const std::string& to) {
    Fd srcParent(::open(parentOf(from).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (srcParent.get() < 0) fail("open folder", parentOf(from));
    Fd dstParent(::open(parentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dstParent.get() < 0) fail("open folder", parentOf(to));
    copyAt(srcParent.get(), baseName(from), dstParent.get(), baseName(to), from, to);
}

void removeTree(const std::string& path) {
    Fd parent(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) fail("open folder", parentOf(path));
    const std::string name = baseName(path);
    if (name.empty() || name == "." || name == "..") fail("delete", path, EINVAL);
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("delete", path);
    removeAt(parent.get(), name, path);
}

void move(const std::string& from, const std::string& to,
          const std::function<void(std::int64_t)>& onCopied) {
    struct CounterScope {
        explicit CounterScope(const std::function<void(std::int64_t)>* f)
            : saved(std::exchange(t_onCopied, f)) {}
        ~CounterScope() { t_onCopied = saved; }
        const std::function<void(std::int64_t)>* saved;
    } counter(&onCopied);
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) fail("move", from);
    step("rename");
    if (hooks().failRename) {
        errno = EXDEV;
    } else if (posix_fs::renameNoReplace(from, to) == 0) {
        return;
    }
    // Only a move across file systems is carried out by copying; any other refusal is final.
    if (errno != EXDEV) fail("move", from);
    const std::string partial = join(parentOf(to), partialName());
    try {
        copyDir(from, partial);  // copies any kind of entry, not only folders
    } catch (...) {
        try {
            removeTree(partial);
        } catch (...) {
        }
        throw;
    }
    {
        // The copy reaches the disk before the original goes.
        Fd dst(::open(parentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dst.get() >= 0) (void)::syncfs(dst.get());
    }
    step("rename");
    if (posix_fs::renameNoReplace(partial, to) != 0) {
        const int e = errno;
        try {
            removeTree(partial);
        } catch (...) {
        }
        fail("move", to, e);
    }
    // From here on the item is in its new place; what cannot be deleted at the source is left.
    try {
        removeTree(from);
    } catch (const FileSystemError& e) {
        throw SourceLeftError(e);
    }
}

void appendJournalLine(const std::string& journalPath,
                       const nlohmann::ordered_json& line) noexcept {
    try {
        // Text that is not UTF-8 is written with replacement characters rather than lost.
        const std::string text =
            line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        (void)posix_fs::appendToFile(journalPath, text, 0644);
    } catch (...) {
    }
}

}  // namespace vantorra::quarantine_files
