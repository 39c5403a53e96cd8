#pragma once

#include <cstdint>
#include <functional>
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
    // Sets of byte-identical files (so of equal SHA-256), as indexes into the group. A set's
    // members are in group order and sets are ordered by their first member: the order of a
    // digest map filled while hashing the group in order. Every set holds at least two distinct
    // files; paths that are hard links to one file (same device and inode) count once, under the
    // first of them.
    struct Set {
        std::vector<std::size_t> members;
    };
    std::vector<Set> sets;
    std::size_t attempted = 0;   // leading files of the group that counted against the budget
    bool budgetReached = false;  // the budget stopped this group before its end
};

// Decides which files of the size groups of one search are byte-identical, spending a budget of
// files and bytes over the whole search: before each file, a search that has attempted maxFiles
// files or maxBytes bytes (indexed sizes, failures included) stops.
//
// Which files are reported is that of the plain pass (hash every attempted file whole with
// SHA-256, in order, and group by digest); the work is cut where it cannot change that:
// - the budget decides which files are attempted before anything is read;
// - a file whose size, first or last 4 KiB differ from every other file of its group is never
//   read whole, and a further name of an already seen file is not read at all;
// - files that may match are read side by side in 64 KiB reads; one that differs from the others
//   stops being read there, and files that agree to the end are the same bytes, so their digests
//   are equal without computing them (only groups of more than 32 such files are digested, one
//   file after another);
// - groups are worked on by several threads while results are delivered in group order.
class DuplicateHasher {
public:
    static constexpr std::size_t kReadChunk = 65536;
    static constexpr std::size_t kProbeBytes = 4096;

    // threads = 0 uses every core.
    DuplicateHasher(std::int64_t maxFiles, std::int64_t maxBytes, unsigned threads = 0);

    // Supplies group g (0, 1, ...) or none after the last group. Called on the calling thread.
    using GroupSource = std::function<std::optional<std::vector<HashCandidate>>(std::size_t g)>;
    // Receives each group's outcome on the calling thread, in group order.
    using GroupSink = std::function<void(std::size_t g, const std::vector<HashCandidate>& group,
                                         GroupHashOutcome outcome)>;

    // Runs the search over the groups in order. Once a group has run into the budget, no further
    // group is asked for: that group is the last one delivered. An exception thrown by the source,
    // the sink or a digest failure ends the search and propagates after the threads have stopped.
    void run(const GroupSource& source, const GroupSink& sink);

    // One group on its own (shares the budget with earlier calls).
    GroupHashOutcome hashGroup(const std::vector<HashCandidate>& group);

    bool truncated() const { return _truncated; }
    std::int64_t filesAttempted() const { return _filesAttempted; }
    std::int64_t bytesAttempted() const { return _bytesAttempted; }

    // Lowercase hexadecimal SHA-256 of the file's whole content, read in 64 KiB reads; none when
    // the file cannot be opened or read.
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
