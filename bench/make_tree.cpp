// Generates a synthetic folder tree for the scan benchmark: about 6% folders, names of 8-34
// characters, depth 1-8, some symbolic links, files empty or sparse so the tree costs little disk.
// With --mixed (the detection benchmark's shape): no links, a sixth of the files named "*.tmp",
// a fifth sparse files of 1 B-16 MiB, the rest empty.
//
//   make_tree [--mixed] DIR ENTRIES [SEED]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Folder {
    int parent;
    int depth;
    std::string name;
    std::vector<int> children;
};

std::string randomName(std::mt19937_64& rng) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
    const int len = 8 + static_cast<int>(rng() % 27);
    std::string s;
    for (int i = 0; i < len; ++i) s += chars[rng() % (sizeof chars - 1)];
    if (s[0] == '.') s[0] = 'x';
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    bool mixed = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--mixed")
            mixed = true;
        else
            args.emplace_back(argv[i]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: make_tree [--mixed] DIR ENTRIES [SEED]\n");
        return 2;
    }
    const std::string root = args[0];
    const long entries = std::atol(args[1].c_str());
    std::mt19937_64 rng(args.size() > 2 ? std::strtoull(args[2].c_str(), nullptr, 10) : 42);
    if (::mkdir(root.c_str(), 0755) != 0) {
        std::perror(root.c_str());
        return 1;
    }

    // Folders: each hangs under a random earlier folder, at most 8 levels deep.
    const long folderCount = std::max(1L, entries * 6 / 100);
    std::vector<Folder> folders;
    folders.push_back({-1, 0, "", {}});
    for (long i = 1; i < folderCount; ++i) {
        int parent = 0;
        for (int tries = 0; tries < 8; ++tries) {
            parent = static_cast<int>(rng() % folders.size());
            if (folders[parent].depth < 8) break;
        }
        if (folders[parent].depth >= 8) parent = 0;
        folders.push_back({parent, folders[parent].depth + 1, randomName(rng), {}});
        folders[parent].children.push_back(static_cast<int>(folders.size() - 1));
    }

    // Create folders in order (a parent always comes first), then fill each with files and links.
    std::vector<std::string> paths(folders.size());
    paths[0] = root;
    for (size_t i = 1; i < folders.size(); ++i) {
        paths[i] = paths[folders[i].parent] + "/" + folders[i].name;
        if (::mkdir(paths[i].c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(paths[i].c_str());
            return 1;
        }
    }
    long made = static_cast<long>(folders.size()) - 1;
    const long rest = entries - made;
    for (long i = 0; i < rest; ++i) {
        const size_t f = rng() % folders.size();
        if (mixed) {
            std::string path = paths[f] + "/" + randomName(rng);
            if (rng() % 6 == 0) path += ".tmp";
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) continue;  // a rare name clash
            if (rng() % 5 == 0) {
                const off_t size = 1 + static_cast<off_t>(rng() % (16 << 20));
                if (::ftruncate(fd, size) != 0) std::perror("ftruncate");
            }
            ::close(fd);
            ++made;
            continue;
        }
        const std::string path = paths[f] + "/" + randomName(rng);
        const unsigned kind = static_cast<unsigned>(rng() % 100);
        if (kind < 1) {
            // A link to a folder or to nowhere; never followed by the scan.
            const std::string target = (rng() % 2) ? paths[rng() % folders.size()] : "missing";
            if (::symlink(target.c_str(), path.c_str()) == 0) ++made;
            continue;
        }
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;  // a rare name clash
        if (kind < 30) {
            // Sparse: a size without blocks.
            const off_t size = static_cast<off_t>(rng() % (kind < 5 ? 500'000'000 : 2'000'000));
            if (::ftruncate(fd, size) != 0) std::perror("ftruncate");
        }
        ::close(fd);
        ++made;
    }
    std::printf("%ld entries (%zu folders) under %s\n", made, folders.size() - 1, root.c_str());
    return 0;
}
