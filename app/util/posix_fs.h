#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The POSIX file calls every part needs, written once: an owned descriptor, reads and writes that
// go on after a signal, and the few path and rename rules the moves rely on. Paths are bytes.
namespace vantorra::posix_fs {

// Owns a file descriptor; closed on every way out.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : _fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : _fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();

    int get() const { return _fd; }
    bool ok() const { return _fd >= 0; }
    int release();
    // Closes now; false (errno set) when the close reports a failure, such as a late write error.
    bool close();

private:
    int _fd = -1;
};

// open(2), tried again when a signal interrupts it.
Fd open(const std::string& path, int flags, mode_t mode = 0);

// Writes all of `data`; false with errno set on failure.
bool writeAll(int fd, std::string_view data);
// Writes all of `size` bytes at `offset`; false with errno set on failure.
bool pwriteAll(int fd, const void* data, std::size_t size, off_t offset);
// Reads until `size` bytes are in or the file ends; the count read, or -1 with errno set.
ssize_t readFull(int fd, void* buf, std::size_t size);
// The same at `offset`.
ssize_t preadFull(int fd, void* buf, std::size_t size, off_t offset);
// Appends everything up to the end of the file to `out`; false on a read error or once more
// than `limit` bytes have been read.
bool readToEnd(int fd, std::string& out, std::size_t limit = std::string::npos);
// Appends `text` to the file, creating it with `mode`; false with errno set on failure.
bool appendToFile(const std::string& path, std::string_view text, mode_t mode = 0644);
// waitpid(2), tried again when a signal interrupts it.
pid_t waitPid(pid_t pid, int* status, int options = 0);

// Where writeFileAtomically stopped and why (an errno value).
struct WriteFailure {
    enum class Step { create, setMode, write, rename } step;
    int error;
};

// Writes the file under a temporary name beside it (created exclusively, never through a link),
// syncs it and renames it over `path`, so a reader sees the old content or the new one, never a
// part. With `exactMode` the file gets `mode` whatever the umask.
std::optional<WriteFailure> writeFileAtomically(const std::string& path, std::string_view content,
                                                mode_t mode, bool exactMode = false);

// rename(2) that never replaces an entry at `to`: RENAME_NOREPLACE where the file system has it,
// else a check just before the rename. 0, or -1 with errno set (EEXIST when `to` exists).
int renameNoReplace(const std::string& from, const std::string& to);

// renameat2(2) with RENAME_NOREPLACE between two folders given by descriptor, with the same
// fallback as renameNoReplace.
int renameAtNoReplace(int fromDir, const std::string& fromName, int toDir,
                      const std::string& toName);

// Opens the folder at the absolute `path` (an O_PATH descriptor) one name at a time, never
// following a link: a link anywhere on the way fails with ELOOP, a relative path or ".." with
// EINVAL. With `createMode`, missing folders are created with that mode on the way.
// Invalid descriptor with errno set on failure. Works on paths longer than PATH_MAX.
Fd openDirNoFollow(const std::string& path, std::optional<mode_t> createMode = std::nullopt);

// Every mount point this process sees (bind mounts included), decoded from
// /proc/self/mountinfo; empty when that cannot be read.
std::vector<std::string> mountPoints();

// Whether anything (a dangling link included) exists at `path`, without following a link.
bool existsNoFollow(const std::string& path);

// Creates `dir` (its parent must exist) with `mode`; false with errno set (EEXIST when
// something is already there) when it was not created.
bool makeDirExclusive(const std::string& dir, mode_t mode);

// Creates `dir` and its missing parents with `mode`; an existing directory is fine. 0, or the
// errno value of the failure (ENOTDIR when something else is in the way).
int makeDirs(const std::string& dir, mode_t mode);

// "/a/b" → "/a"; "/a" → "/"; "a" → ".".
std::string parentOf(const std::string& path);
// "/a/b" → "b".
std::string baseName(const std::string& path);
// Joins with one slash between.
std::string join(const std::string& dir, const std::string& name);

}  // namespace vantorra::posix_fs
