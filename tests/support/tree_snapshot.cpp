/*
 * Turns a file tree into a map that can be compared with ==, and builds a tree full of hard cases
 * to try it on. `snapshot` starts `walk` at the root; `walk` examines an entry without following
 * links, descends into folders and calls `digestOf` for regular files. The order in which a folder
 * lists its names has no effect, since the map sorts by relative path. The builder creates
 * contents first and sets permissions and times afterwards, because later writes would disturb
 * them.
 */
#include "support/tree_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace vantorra::test {
namespace {

// Hashes the offset and bytes of the chunks that hold something other than zeros. The file's
// length is not part of the digest; the caller stores it separately.
std::string digestOf(const std::string& path, long long size) {
    // O_NOFOLLOW makes the open fail if the path is a link by now. The word returned on failure
    // cannot equal a digest, which is all decimal digits.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return "unreadable";
    unsigned long long h = 1469598103934665603ULL;
    auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
    };
    std::vector<char> buf(1 << 16);
    off_t pos = 0;
    while (pos < size) {
        // Fails when no data follows `pos`, so a file that ends in a hole, or is one big hole,
        // leaves the loop here.
        off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        for (off_t at = data; at < hole;) {
            const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
            if (n <= 0) break;
            // Zero blocks hash like holes, so a copy that writes zeros instead of holes matches.
            bool zero = true;
            for (ssize_t i = 0; i < n && zero; ++i) zero = buf[size_t(i)] == 0;
            if (!zero) {
                // Mixing in the offset makes the same bytes at another position give another
                // digest.
                mix(&at, sizeof at);
                mix(buf.data(), size_t(n));
            }
            at += n;
        }
        pos = hole;
    }
    ::close(fd);
    return std::to_string(h);
}

void walk(const std::string& root, const std::string& rel, TreeSnapshot& out) {
    const std::string path = rel.empty() ? root : root + "/" + rel;
    struct stat st {};
    // An entry that cannot be examined is left out of the map.
    if (::lstat(path.c_str(), &st) != 0) return;
    EntryState e;
    // Drops the file type but keeps setuid, setgid and sticky along with the nine permission bits.
    e.mode = st.st_mode & 07777;
    // 1000000000 s and 123456789 ns become 1000000000123456789, which fits in 64 bits.
    e.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISDIR(st.st_mode)) {
        e.kind = 'd';
        // If the folder cannot be opened, `d` is null and the folder is recorded without children.
        DIR* d = ::opendir(path.c_str());
        std::vector<std::string> names;
        while (d) {
            const dirent* ent = ::readdir(d);
            if (!ent) break;
            const std::string n = ent->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        if (d) ::closedir(d);
        // Recursion starts after the handle is closed, so a deep tree does not hold one open
        // handle per level.
        for (const auto& n : names) walk(root, rel.empty() ? n : rel + "/" + n, out);
    } else if (S_ISREG(st.st_mode)) {
        e.kind = 'f';
        // Size is recorded for regular files and stays 0 for the other kinds.
        e.size = st.st_size;
        e.data = digestOf(path, st.st_size);
    } else if (S_ISLNK(st.st_mode)) {
        e.kind = 'l';
        e.mode = 0;  // link permissions mean nothing on Linux
        e.data = std::filesystem::read_symlink(path).native();
    } else {
        e.kind = S_ISFIFO(st.st_mode) ? 'p' : S_ISSOCK(st.st_mode) ? 's' : 'o';
    }
    out[rel] = e;
}

void write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

TreeSnapshot snapshot(const std::string& root) {
    TreeSnapshot out;
    walk(root, "", out);
    return out;
}

long long buildAwkwardTree(const std::string& root, long long sparseSize) {
    namespace fs = std::filesystem;
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(root + "/empty");
    write(root + "/a/b/c/deep.txt", "deep");
    // 3145745 bytes is an odd size, so copying in even-sized chunks ends with a short one.
    write(root + "/a/top.bin", std::string(3 * 1024 * 1024 + 17, 'x'));  // several copy chunks
    write(root + "/new\nline", "newline");
    write(root + "/qu\"o'te", "quotes");
    write(root + "/back\\slash", "backslash");
    write(root + "/-leading", "dash");
    write(root + "/bad\xff\xfe name", "not utf-8");
    // 0xC3 opens a two-byte UTF-8 sequence that 0x28, a plain "(", cannot complete.
    fs::create_directories(root + "/dir \xc3\x28");
    write(root + "/dir \xc3\x28/inner", "inner");
    fs::create_symlink("a/b", root + "/rel-link");
    fs::create_symlink("/etc/hostname", root + "/abs-link");
    fs::create_symlink("nowhere", root + "/dangling");
    ::mkfifo((root + "/pipe").c_str(), 0640);
    {
        // Two short pieces of data, at the start and at the middle, sit between holes. Setting the
        // length last leaves the tail as a hole too; at the default size "middle" starts at byte
        // 134217728.
        const int fd = ::open((root + "/sparse.img").c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0) throw std::runtime_error("cannot create sparse file");
        ::pwrite(fd, "head", 4, 0);
        ::pwrite(fd, "middle", 6, sparseSize / 2);
        if (::ftruncate(fd, sparseSize) != 0) throw std::runtime_error("cannot size sparse file");
        ::close(fd);
    }
    ::chmod((root + "/a/top.bin").c_str(), 0751);
    fs::create_directories(root + "/locked");
    // Written before the folder becomes 0500, after which an ordinary user could not create it.
    write(root + "/locked/file", "locked");
    ::chmod((root + "/locked").c_str(), 0500);
    // Known, distinct times, so that keeping them is visible.
    const struct timespec old[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    // Done last, because adding an entry to a folder renews that folder's modification time.
    for (const char* rel : {"a/b/c/deep.txt", "a/b", "empty", "sparse.img", "pipe", "locked"})
        ::utimensat(AT_FDCWD, (root + "/" + rel).c_str(), old, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, (root + "/rel-link").c_str(), old, AT_SYMLINK_NOFOLLOW);
    return sparseSize;
}

}  // namespace vantorra::test
