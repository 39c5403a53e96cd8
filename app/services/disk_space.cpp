/*
 * Answers how full a disk is, which disk a path lies on, and how much space removing given trees
 * would free. Usage comes from running df and parsing its last line, while mount points are found
 * by comparing device numbers from lstat. The freed space is computed by walking each tree and
 * adding up allocated blocks. Files with several hard links are kept apart by inode and counted
 * only when all their links have been seen.
 */
#include "services/disk_space.h"

#include "util/posix_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <map>
#include <regex>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace vantorra {
namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::optional<std::int64_t> parseBlocks(const std::string& s) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
    // Callers multiply the result by 1024, so a larger value would overflow the signed 64-bit
    // range.
    if (v > std::numeric_limits<std::int64_t>::max() / 1024) return std::nullopt;
    return v;
}

struct Spawned {
    int exitCode = -1;
    std::string out;
};

// Runs a program directly (no shell) and collects its standard output.
Spawned runDirect(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its copy of the write end, or reading would not reach end of file
    // after the child exits. The output is read before waiting, since a child blocked on a full
    // pipe would not exit.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("could not start " + argv[0]);
    }
    Spawned r;
    (void)posix_fs::readToEnd(fds[0], r.out);  // a read error keeps what came before it
    close(fds[0]);
    int status = 0;
    (void)posix_fs::waitPid(pid, &status);
    // posix_spawnp reports a missing program as exit status 127 from the child.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

std::optional<DiskUsage> DiskSpace::forPath(const std::string& path) {
    // A failed pipe, a program that cannot be started or another exception becomes "no answer", so
    // callers deal with a single kind of failure.
    try {
        return _posix(path);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<DiskUsage> DiskSpace::_posix(const std::string& path) {
    const auto r = runDirect({"df", "-kP", path});
    if (r.exitCode != 0) return std::nullopt;
    return parseDfOutput(r.out);
}

std::optional<DiskUsage> DiskSpace::parseDfOutput(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= output.size()) {
        auto nl = output.find('\n', start);
        if (nl == std::string::npos) nl = output.size();
        auto line = trim(output.substr(start, nl - start));
        if (!line.empty()) lines.push_back(std::move(line));
        start = nl + 1;
    }
    // A single line can only be the column header, with no figures below it.
    if (lines.size() <= 1) return std::nullopt;

    static const std::regex ws("\\s+");
    static const std::regex capacity("^\\d+%$");
    const std::string& last = lines.back();
    std::vector<std::string> fields(std::sregex_token_iterator(last.begin(), last.end(), ws, -1),
                                    std::sregex_token_iterator());
    // The percentage column serves as the anchor because the device name and the mount point may
    // contain spaces. For "/dev/sda1 1000 600 400 60% /mnt/my disk" pos is 4, so total, used and
    // available are fields 1, 2 and 3, giving 1024000, 614400 and 409600 bytes.
    size_t pos = 0;
    while (pos < fields.size() && !std::regex_match(fields[pos], capacity)) ++pos;
    if (pos == fields.size() || pos < 3) return std::nullopt;

    const auto total = parseBlocks(fields[pos - 3]);
    const auto used = parseBlocks(fields[pos - 2]);
    const auto avail = parseBlocks(fields[pos - 1]);
    if (!total || !used || !avail) return std::nullopt;
    return DiskUsage{*total * 1024, *used * 1024, *avail * 1024};
}

namespace {

// st_blocks counts units of 512 bytes whatever the file system's block size. This is the space
// really occupied, so a sparse file counts for less than its length.
std::int64_t allocated(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

using InodeKey = std::pair<dev_t, ino_t>;

// A file with more than one link: it frees its blocks only once every link goes.
struct Linked {
    std::int64_t bytes = 0;
    nlink_t links = 0;
    nlink_t seen = 0;
};

// Walks one tree without following links or leaving its file system; single-link files and
// folders are summed, files with more links are collected by inode.
std::int64_t walkTree(const std::string& root, std::map<InodeKey, Linked>& linked) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return 0;
    const dev_t dev = st.st_dev;
    std::int64_t sum = 0;
    const auto visit = [&](const struct stat& s) {
        // A folder's link count can exceed one because of its subfolders, so folders are summed
        // directly and not treated as hard-linked files.
        if (S_ISDIR(s.st_mode) || s.st_nlink <= 1) {
            sum += allocated(s);
            return;
        }
        Linked& l = linked[{s.st_dev, s.st_ino}];
        l.bytes = allocated(s);
        l.links = s.st_nlink;
        // Each name met for the inode adds one, while the size is assigned and not added, so a
        // file with three links in this tree still counts its blocks once.
        ++l.seen;
    };
    visit(st);
    if (!S_ISDIR(st.st_mode)) return sum;
    std::vector<std::string> folders{root};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        // Only sizes are read here, so a folder swapped meanwhile can at worst skew a figure.
        posix_fs::Fd fd = posix_fs::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder that cannot be opened, or that has been replaced by a link, adds nothing more;
        // its own blocks were already counted when its parent was read.
        if (!fd.ok()) continue;
        DIR* dir = ::fdopendir(fd.get());
        if (!dir) continue;
        fd.release();  // the stream owns it now
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            struct stat child {};
            if (::fstatat(::dirfd(dir), e->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Another device number means something else is mounted here, and its space belongs to
            // a different disk.
            if (child.st_dev != dev) continue;
            visit(child);
            if (S_ISDIR(child.st_mode)) folders.push_back(posix_fs::join(folder, e->d_name));
        }
        ::closedir(dir);
    }
    return sum;
}

}  // namespace

std::optional<std::string> DiskSpace::mountPointOf(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::string current = path;
    struct stat st {};
    // The path itself may not exist yet, so the search starts from its nearest existing ancestor.
    while (::lstat(current.c_str(), &st) != 0) {
        if (current == "/") return std::nullopt;
        current = posix_fs::parentOf(current);
    }
    // Climbs while the parent is on the same device. For /mnt/usb/a, if /mnt/usb shares its device
    // but /mnt does not, the result is /mnt/usb. A parent that cannot be examined also ends the
    // climb.
    while (current != "/") {
        const std::string parent = posix_fs::parentOf(current);
        struct stat up {};
        if (::lstat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) return current;
        current = parent;
    }
    return current;
}

std::vector<DiskShare> DiskSpace::sharesByDisk(
    const std::vector<std::pair<std::string, std::int64_t>>& sized) {
    std::vector<DiskShare> shares;
    // Maps a device to its index in shares, since pointers into the vector could be invalidated
    // when it grows. Shares therefore appear in the order in which their devices are first met.
    std::map<dev_t, std::size_t> byDevice;
    for (const auto& [path, bytes] : sized) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        auto it = byDevice.find(st.st_dev);
        if (it == byDevice.end()) {
            const auto mount = mountPointOf(path);
            if (!mount) continue;
            it = byDevice.emplace(st.st_dev, shares.size()).first;
            shares.push_back(DiskShare{*mount, 0});
        }
        // A negative size counts as zero, so it cannot reduce the share of other paths.
        shares[it->second].bytes += std::max<std::int64_t>(bytes, 0);
    }
    return shares;
}

FreedOnDisk DiskSpace::freedByRemoving(const std::vector<std::string>& roots) {
    FreedOnDisk out;
    std::map<InodeKey, Linked> all;
    for (const auto& root : roots) {
        std::map<InodeKey, Linked> mine;
        const std::int64_t single = walkTree(root, mine);
        std::int64_t own = single;
        // Multi-link files are judged twice: here for removing this root alone, and after the loop
        // for removing all roots together. An 8192-byte file with one of its two links in each of
        // two roots adds nothing to either root's own figure, but the seen counts add up to 2 and
        // the total gains 8192.
        for (const auto& [key, l] : mine) {
            if (l.seen >= l.links) own += l.bytes;
            Linked& a = all[key];
            a.bytes = l.bytes;
            a.links = l.links;
            a.seen += l.seen;
        }
        // Each root gets an entry, 0 if it does not exist, so perRoot lines up with roots by
        // index.
        out.perRoot.push_back(own);
        out.total += single;
        if (out.mountPoint.empty())
            if (const auto mount = mountPointOf(root)) out.mountPoint = *mount;
    }
    // A file whose links are split between trees frees its blocks only when all go together.
    for (const auto& entry : all)
        if (entry.second.seen >= entry.second.links) out.total += entry.second.bytes;
    return out;
}

}  // namespace vantorra
