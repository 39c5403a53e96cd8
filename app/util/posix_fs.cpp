/*
 * Wraps POSIX file calls for the rest of the program: an owning descriptor, reads and writes that
 * run to completion, atomic file replacement, renames that refuse to overwrite, and path and
 * directory helpers. Errors come back as return values, mostly with errno left for the caller to
 * read straight after the call. The file writers open through `open`, which hands the descriptor
 * to an `Fd`, so early returns cannot leak it, and then loop in `writeAll`. Reads share the loop
 * in `fill`.
 */
#include "util/posix_fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <utility>

namespace vantorra::posix_fs {

// The self-check matters: without it, `x = std::move(x)` would close the descriptor it is meant to
// keep. Taking it through `release` leaves the source at -1, so just one object closes it.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        close();
        _fd = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (_fd >= 0) ::close(_fd);
}

int Fd::release() {
    return std::exchange(_fd, -1);
}

// `release` runs first, so the destructor won't close the same number again even when this close
// fails. That number may by then belong to another file. An empty `Fd` counts as success.
bool Fd::close() {
    if (_fd < 0) return true;
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    return ::close(release()) == 0;
}

Fd open(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return Fd(fd);
}

// A write may take fewer bytes than offered, so the loop goes on from `done`. On failure part of
// the data may already be written.
bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool pwriteAll(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

namespace {

// Calls `readAt(p, n, offset)` until `size` bytes are in or it reports the end.
template <typename ReadAt>
ssize_t fill(void* buf, std::size_t size, ReadAt readAt) {
    auto* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = readAt(p + got, size - got, off_t(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    return ssize_t(got);
}

}  // namespace

ssize_t readFull(int fd, void* buf, std::size_t size) {
    // The offset goes unused because `read` advances the descriptor's own position.
    return fill(buf, size, [fd](char* p, std::size_t n, off_t) { return ::read(fd, p, n); });
}

// Leaves the descriptor's position alone. For 80 bytes at offset 100, a first read of 30 is
// followed by one for 50 at offset 130.
ssize_t preadFull(int fd, void* buf, std::size_t size, off_t offset) {
    return fill(buf, size, [fd, offset](char* p, std::size_t n, off_t done) {
        return ::pread(fd, p, n, offset + done);
    });
}

// Exactly `limit` bytes still succeed: with a limit of 5000, a 5000-byte file arrives as 4096 and
// 904. On false, `out` keeps what was read so far, which can run past the limit by up to one
// buffer.
bool readToEnd(int fd, std::string& out, std::size_t limit) {
    char buf[4096];
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = readFull(fd, buf, sizeof buf);
        if (n < 0) return false;
        out.append(buf, std::size_t(n));
        total += std::size_t(n);
        if (total > limit) return false;
        // Relies on `readFull` returning less than a full buffer at the end alone; a plain `read`
        // on a pipe could stop here too early.
        if (std::size_t(n) < sizeof buf) return true;
    }
}

// O_APPEND puts each write at the current end, so other writers' text is not overwritten. `mode`
// counts just when the file is created.
bool appendToFile(const std::string& path, std::string_view text, mode_t mode) {
    Fd fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
    return fd.ok() && writeAll(fd.get(), text);
}

pid_t waitPid(pid_t pid, int* status, int options) {
    pid_t r;
    do {
        r = ::waitpid(pid, status, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::optional<WriteFailure> writeFileAtomically(const std::string& path, std::string_view content,
                                                mode_t mode, bool exactMode) {
    using Step = WriteFailure::Step;
    // Next to the target, so the rename stays within one file system: "/a/b" in process 42 gives
    // "/a/b.partial-42".
    const std::string temp = path + ".partial-" + std::to_string(::getpid());
    ::unlink(temp.c_str());  // left by a run that was stopped
    Fd fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (!fd.ok()) return WriteFailure{Step::create, errno};
    auto failed = [&temp](Step step) {
        // Saved before `unlink`, which may overwrite errno.
        const int e = errno;
        ::unlink(temp.c_str());
        return WriteFailure{step, e};
    };
    // `open` cuts the mode by the umask: 0666 under umask 022 becomes 0644. `fchmod` sets it in
    // full.
    if (exactMode && ::fchmod(fd.get(), mode) != 0) return failed(Step::setMode);
    // The content is synced before the rename, so `path` never names a file whose data has yet to
    // reach the disk.
    if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0 || !fd.close())
        return failed(Step::write);
    // A rename replaces a link at `path` rather than writing through it.
    if (::rename(temp.c_str(), path.c_str()) != 0) return failed(Step::rename);
    return std::nullopt;
}

int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two mean the flag or the call is unsupported; other errors, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // File systems without the flag: check first; the window left is as small as we can make it.
    struct stat st {};
    // `lstat` makes a dangling link at `to` count as taken.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// Works as `renameNoReplace` does, but resolves each name against an open directory, so renaming
// that directory's path meanwhile doesn't redirect the move.
int renameAtNoReplace(int fromDir, const std::string& fromName, int toDir,
                      const std::string& toName) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    struct stat st {};
    if (::fstatat(toDir, toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str());
}

// Walks an absolute path one name at a time, refusing a link at every level, where O_NOFOLLOW on
// the whole path would check the last name alone. The result is an O_PATH descriptor: a base for
// the `*at` calls, not for reading entries.
Fd openDirNoFollow(const std::string& path, std::optional<mode_t> createMode) {
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return Fd();
    }
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t pos = 0;
    while (dir.ok() && pos < path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            errno = EINVAL;
            return Fd();
        }
        for (int attempt = 0;; ++attempt) {
            Fd next(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!next.ok()) {
                if (errno == EINTR) continue;
                if (errno == ENOENT && createMode && attempt == 0) {
                    // EEXIST is fine: someone else made it first, and the next attempt opens and
                    // checks whatever is there.
                    if (::mkdirat(dir.get(), name.c_str(), *createMode) == 0 || errno == EEXIST)
                        continue;
                }
                return Fd();
            }
            struct stat st {};
            if (::fstat(next.get(), &st) != 0) return Fd();
            if (!S_ISDIR(st.st_mode)) {
                // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so links must be
                // caught here.
                errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
                return Fd();
            }
            dir = std::move(next);
            break;
        }
    }
    return dir;
}

std::vector<std::string> mountPoints() {
    std::vector<std::string> out;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        // "id parent major:minor root mountpoint ..."; spaces and the like are octal escapes.
        std::size_t pos = 0;
        // Steps over four fields, leaving `pos` at the fifth, the mount point.
        for (int field = 0; field < 4 && pos != std::string::npos; ++field) {
            pos = line.find(' ', pos);
            if (pos != std::string::npos) ++pos;
        }
        if (pos == std::string::npos) continue;
        const std::size_t end = line.find(' ', pos);
        const std::string raw = line.substr(pos, end == std::string::npos ? end : end - pos);
        std::string point;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // "\040" becomes 0*64 + 4*8 + 0 = 32, a space. A first digit of at most 3 keeps the
            // value within a byte.
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '3') {
                point +=
                    char((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0'));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        out.push_back(point);
    }
    return out;
}

bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool makeDirExclusive(const std::string& dir, mode_t mode) {
    return ::mkdir(dir.c_str(), mode) == 0;
}

// Returns 0 or an errno value. Parents are made first, each with `mode`; EEXIST below covers a
// directory that appeared since the check.
int makeDirs(const std::string& dir, mode_t mode) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = parentOf(dir);
    if (parent != dir && parent != "." && parent != "/") {
        if (const int e = makeDirs(parent, mode)) return e;
    }
    if (::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST) return 0;
    return errno;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Empty for a path ending in "/", since nothing follows the last slash.
std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace vantorra::posix_fs
