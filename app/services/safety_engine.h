#pragma once

#include "models/os_profile.h"
#include "models/safety_verdict.h"
#include "util/posix_fs.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorra {

// The single gate in front of every removal. Refusals are values: every input gets a
// verdict, and callers act on the verdict's canonical path only. Immutable; holds no state
// besides its profile, and touches the file system only to test for links and resolve real
// paths (and only when asked to).
class SafetyEngine {
public:
    explicit SafetyEngine(OsProfile profile);

    const OsProfile& profile() const { return _profile; }

    // Remembers on-disk resolutions for a batch of verdicts over a tree that does not change
    // meanwhile (one detection run): the scope's canonical form and each folder's real path.
    struct ResolveCache {
        std::optional<std::pair<std::string, std::string>> scope;  // (key, folded canonical)
        std::unordered_map<std::string, std::optional<std::string>> realFolders;
        // The folder of the last entry judged, held open when it is reached without a link:
        // the entries of one folder come together, and each is then looked at by its name.
        std::string heldFolder;
        posix_fs::Fd held;
        bool heldTried = false;
    };

    SafetyVerdict evaluate(const std::string& path, const std::string& scope,
                           bool resolveOnDisk = true) const;
    SafetyVerdict evaluate(const std::string& path, const std::string& scope, bool resolveOnDisk,
                           ResolveCache& cache) const;
    std::string canonicalize(const std::string& path, bool resolveOnDisk) const;
    bool isWithinScope(const std::string& path, const std::string& scope) const;
    // `path` is already canonical.
    bool isProtected(const std::string& path) const;
    // The program's own data folder ("~/.vantorra" of the profile's home).
    const std::string& dataDirectory() const { return _dataDir; }
    // `path` is the data folder or lies inside it, by text (as written or as resolved).
    bool isInDataDirectory(const std::string& path) const;

private:
    // An entry of a protected list in compared form.
    struct FoldedEntry {
        std::string folded;
        std::string prefix;  // folded, ending with the separator
    };
    static std::vector<FoldedEntry> _foldAll(const OsProfile& profile,
                                             const std::vector<std::string>& list);
    static long _longestCovering(const std::vector<FoldedEntry>& list, const std::string& folded);
    bool _isProtectedFolded(const std::string& folded) const;
    // A protected location or the data folder lies strictly beneath `folded`.
    bool _holdsFolded(const std::vector<std::string>& inner, const std::string& folded) const;
    // The canonical form of an entry that exists and is no link, through its folder's real path.
    std::string _canonicalViaFolder(const std::string& path, const std::string& abs,
                                    ResolveCache& cache) const;
    SafetyVerdict _evaluate(const std::string& path, const std::string& scope, bool resolveOnDisk,
                            ResolveCache* cache) const;
    // On-disk checks only mean something when the profile's path style is the host's.
    bool _diskUsable() const;

    OsProfile _profile;
    // The profile's lists, folded once.
    std::vector<std::string> _exactFolded;
    std::vector<FoldedEntry> _denyFolded;
    std::vector<FoldedEntry> _allowFolded;
    // Every listed location that is protected in effect (not carved out), folded.
    std::vector<std::string> _protectedRoots;
    std::string _dataDir;
    // The data folder as written and, when it differs, as resolved on disk; folded.
    std::vector<std::string> _dataDirFolded;
};

}  // namespace vantorra
