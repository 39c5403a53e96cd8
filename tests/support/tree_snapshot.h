#pragma once

#include <map>
#include <string>

namespace vantorra::test {

// What a file tree holds, entry by entry, without following links: kind, permissions,
// modification time, size and a digest of the data (holes skipped) or the link's target.
struct EntryState {
    char kind = '?';  // d directory, f file, l link, p pipe, s socket, o other
    unsigned mode = 0;
    long long mtimeNs = 0;
    long long size = 0;
    std::string data;  // digest of a file's data, or a link's target
    bool operator==(const EntryState&) const = default;
};
using TreeSnapshot = std::map<std::string, EntryState>;  // relative path → state ("" = root)

TreeSnapshot snapshot(const std::string& root);

// Builds the awkward tree the removal tests share under `root` (which must not exist): nested
// folders, links (relative, absolute, dangling), an empty folder, a large sparse file, a pipe,
// a read-only folder and names with a newline, quotes, a backslash, a leading dash and bytes
// that are not UTF-8. Returns the size of the sparse file.
long long buildAwkwardTree(const std::string& root, long long sparseSize = 256LL << 20);

}  // namespace vantorra::test
