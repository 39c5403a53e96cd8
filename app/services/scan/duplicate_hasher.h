#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// One indexed file of a size group, as the index recorded it.
struct HashCandidate {
    std::string path;
    std::int64_t sizeBytes = 0;
};

// What hashing one size group found.
struct GroupHashOutcome {
    // Sets of byte-identical files, as indexes into the group. A set's members are in group order
    // and sets are ordered by their first member, the order a digest map filled in file order gives.
    // Every set holds at least two distinct files: paths that are hard links to one file count once.
    std::vector<std::vector<std::size_t>> sets;
    std::size_t attempted = 0;   // leading files of the group that counted against the budget
    bool budgetReached = false;  // the budget stopped this group before its end
};

// Decides which files of a size group are byte-identical by whole-file SHA-256, spending a budget
// of files and bytes that runs over every group of one search.
//
// The result is the one a plain pass gives (hash every attempted file in group order, group by
// digest), but work is saved where it cannot change the result: a file whose size, first or last
// 4 KiB differ from every other attempted file of the group cannot match and is never read whole,
// a second name of an already seen file (same device and inode) is not read again, and the
// remaining files are hashed on several threads.
class DuplicateHasher {
public:
    static constexpr std::size_t kReadChunk = 65536;
    static constexpr std::size_t kProbeBytes = 4096;

    // threads = 0 uses every core.
    DuplicateHasher(std::int64_t maxFiles, std::int64_t maxBytes, unsigned threads = 0);

    // Hashes the group's leading files while the budget lasts. Every attempted file counts one file
    // and its indexed size, whether it could be read or not. Once the budget has run out, every
    // later call attempts nothing and reports budgetReached.
    GroupHashOutcome hashGroup(const std::vector<HashCandidate>& group);

    bool truncated() const { return _truncated; }
    std::int64_t filesAttempted() const { return _filesAttempted; }
    std::int64_t bytesAttempted() const { return _bytesAttempted; }

    // Lowercase hexadecimal SHA-256 of the file's whole content, read in 64 KiB reads; none when the
    // file cannot be opened or read.
    static std::optional<std::string> hashFile(const std::string& path);

private:
    std::int64_t _maxFiles;
    std::int64_t _maxBytes;
    unsigned _threads;
    std::int64_t _filesAttempted = 0;
    std::int64_t _bytesAttempted = 0;
    bool _truncated = false;
};

}  // namespace vantorra
