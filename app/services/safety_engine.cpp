#include "services/safety_engine.h"

#include "util/posix_fs.h"

#include <sys/stat.h>
#ifdef __linux__
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

namespace vantorra {

namespace {

bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// True when the absolute `path` is reached without a symbolic link on the way, so its real
// path is its own normalized text: one system call where realpath reads each level.
bool reachedWithoutLinks(const std::string& path) {
#if defined(__linux__) && defined(SYS_openat2)
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) return false;
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return true;
    }
    if (errno == ENOSYS) unsupported.store(true, std::memory_order_relaxed);
    return false;
#else
    (void)path;
    return false;
#endif
}

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// Opens a folder for looking at its entries by name, only when no symbolic link lies on the
// way to it: its real path is then its own text. An invalid descriptor otherwise.
posix_fs::Fd openReachedWithoutLinks(const std::string& folder) {
#if defined(__linux__) && defined(SYS_openat2)
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
    return posix_fs::Fd(fd >= 0 ? static_cast<int>(fd) : -1);
#else
    (void)folder;
    return {};
#endif
}

// The real path of a normalized absolute folder, as realpath gives it, remembered in `known`.
// A folder that is a plain folder (not a link) inside a resolved parent is the parent's real
// path plus its name: one lstat instead of a lookup per level. Anything else asks realpath.
const std::optional<std::string>& realFolder(
    const std::string& folder, std::unordered_map<std::string, std::optional<std::string>>& known) {
    if (auto it = known.find(folder); it != known.end()) return it->second;
    std::optional<std::string> real;
    const std::size_t cut = folder.find_last_of('/');
    const std::string name = cut == std::string::npos ? std::string() : folder.substr(cut + 1);
    bool composed = false;
    if (cut != std::string::npos && !name.empty() && name != "." && name != ".." &&
        folder.size() < PATH_MAX) {
        const auto& parent = realFolder(cut == 0 ? std::string("/") : folder.substr(0, cut), known);
        struct stat st {};
        if (parent && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string joined = posix_fs::join(*parent, name);
            if (joined.size() < PATH_MAX) {
                real = std::move(joined);
                composed = true;
            }
        }
    }
    if (!composed) real = realPath(folder);
    return known.emplace(folder, std::move(real)).first->second;
}

// `folded` is `parentFolded` or lies beneath it (both in compared form).
bool underFolded(const std::string& folded, const std::string& parentFolded, char sep) {
    if (folded == parentFolded) return true;
    if (parentFolded.empty() || parentFolded.back() != sep)
        return folded.size() > parentFolded.size() && folded[parentFolded.size()] == sep &&
               folded.compare(0, parentFolded.size(), parentFolded) == 0;
    return folded.compare(0, parentFolded.size(), parentFolded) == 0;
}

}  // namespace

SafetyEngine::SafetyEngine(OsProfile profile)
    : _profile(std::move(profile)),
      _denyFolded(_foldAll(_profile, _profile.protectedPrefixes())),
      _allowFolded(_foldAll(_profile, _profile.allowedPrefixes())) {
    for (const auto& exact : _profile.protectedExact())
        _exactFolded.push_back(_profile.fold(exact));
    for (const auto& exact : _exactFolded) _protectedRoots.push_back(exact);
    for (const auto& entry : _denyFolded)
        if (_isProtectedFolded(entry.folded)) _protectedRoots.push_back(entry.folded);
    _dataDir = _profile.home(".vantorra");
    _dataDirFolded.push_back(_profile.fold(_dataDir));
    if (_diskUsable()) {
        std::string real = _profile.fold(canonicalize(_dataDir, true));
        if (real != _dataDirFolded.front()) _dataDirFolded.push_back(std::move(real));
    }
}

std::vector<SafetyEngine::FoldedEntry> SafetyEngine::_foldAll(
    const OsProfile& profile, const std::vector<std::string>& list) {
    const char sep = profile.separator()[0];
    std::vector<FoldedEntry> out;
    out.reserve(list.size());
    for (const auto& entry : list) {
        FoldedEntry e{profile.fold(entry), {}};
        e.prefix = e.folded;
        if (e.prefix.empty() || e.prefix.back() != sep) e.prefix += sep;
        out.push_back(std::move(e));
    }
    return out;
}

// Length of the longest entry that the path is under (the earlier one wins a tie), or -1.
// Entries are measured in their compared form: a doubled or trailing separator in the
// stored text must not make a carve-out look more specific than it is.
long SafetyEngine::_longestCovering(const std::vector<FoldedEntry>& list,
                                    const std::string& folded) {
    long best = -1;
    for (const auto& e : list) {
        if (folded != e.folded && folded.compare(0, e.prefix.size(), e.prefix) != 0) continue;
        best = std::max(best, static_cast<long>(e.folded.size()));
    }
    return best;
}

bool SafetyEngine::_diskUsable() const {
#ifdef _WIN32
    return _profile.pathStyle() == OsProfile::PathStyle::windows;
#else
    return _profile.pathStyle() == OsProfile::PathStyle::posix;
#endif
}

SafetyVerdict SafetyEngine::evaluate(const std::string& path, const std::string& scope,
                                     bool resolveOnDisk) const {
    return _evaluate(path, scope, resolveOnDisk, nullptr);
}

SafetyVerdict SafetyEngine::evaluate(const std::string& path, const std::string& scope,
                                     bool resolveOnDisk, ResolveCache& cache) const {
    return _evaluate(path, scope, resolveOnDisk, &cache);
}

SafetyVerdict SafetyEngine::_evaluate(const std::string& path, const std::string& scope,
                                      bool resolveOnDisk, ResolveCache* cache) const {
    // A NUL byte ends the path the operating system sees, so the text judged would not be
    // the path acted on: such a text is no absolute path at all.
    if (hasNul(path) || !_profile.isAbsolute(path))
        return SafetyVerdict::deny(SafetyBlock::nonAbsolute, path);

    const bool onDisk = resolveOnDisk && _diskUsable();
    std::string abs;
    bool plainEntry = false;  // there, and not a link
    bool inHeldFolder = false;
    if (onDisk) {
        // Tested on the normalized text: the raw "link/" or "link/." would follow the link
        // and judge its target in its place.
        abs = _profile.absolute(path);
        struct stat st {};
        const std::size_t cut = abs.find_last_of('/');
        if (cache && cut != std::string::npos && cut + 1 < abs.size()) {
            const std::string_view folder(abs.data(), cut == 0 ? 1 : cut);
            if (!cache->heldTried || folder != cache->heldFolder) {
                cache->heldFolder.assign(folder);
                cache->held = openReachedWithoutLinks(cache->heldFolder);
                cache->heldTried = true;
            }
            inHeldFolder = cache->held.ok();
        }
        const int looked = inHeldFolder ? ::fstatat(cache->held.get(), abs.c_str() + cut + 1, &st,
                                                    AT_SYMLINK_NOFOLLOW)
                                        : ::lstat(abs.c_str(), &st);
        if (looked == 0) {  // an error counts as "not a link"
            if (S_ISLNK(st.st_mode)) return SafetyVerdict::deny(SafetyBlock::symlink, abs);
            plainEntry = true;
        }
    }

    // An entry that is no link, in a folder reached without one, is its own real path.
    const std::string canonical = inHeldFolder && plainEntry ? _profile.normalize(abs)
                                  : cache && plainEntry ? _canonicalViaFolder(path, abs, *cache)
                                                        : canonicalize(path, resolveOnDisk);
    if (hasNul(scope)) return SafetyVerdict::deny(SafetyBlock::outsideScope, canonical);
    std::string ownScope;
    const std::string* scopeFolded = &ownScope;
    if (cache) {
        const char mode = resolveOnDisk ? '1' : '0';
        const auto& held = cache->scope;
        if (!held || held->first.size() != scope.size() + 1 || held->first[0] != mode ||
            held->first.compare(1, std::string::npos, scope) != 0)
            cache->scope.emplace(mode + scope, _profile.fold(canonicalize(scope, resolveOnDisk)));
        scopeFolded = &cache->scope->second;
    } else {
        ownScope = _profile.fold(canonicalize(scope, resolveOnDisk));
    }
    // Most canonical paths are their own folded form: no copy then.
    std::string ownFolded;
    const bool keeps = _profile._foldKeeps(canonical);
    if (!keeps) ownFolded = _profile.fold(canonical);
    const std::string& folded = keeps ? canonical : ownFolded;
    if (!underFolded(folded, *scopeFolded, _profile.separator()[0]))
        return SafetyVerdict::deny(SafetyBlock::outsideScope, canonical);
    if (_isProtectedFolded(folded))
        return SafetyVerdict::deny(SafetyBlock::protectedPath, canonical);
    // Choosing a parent must not remove what the lists protect, nor the program's own data.
    const char sep = _profile.separator()[0];
    for (const auto& dir : _dataDirFolded)
        if (underFolded(folded, dir, sep))
            return SafetyVerdict::deny(SafetyBlock::dataDirectory, canonical);
    if (_holdsFolded(_protectedRoots, folded))
        return SafetyVerdict::deny(SafetyBlock::containsProtected, canonical);
    if (_holdsFolded(_dataDirFolded, folded))
        return SafetyVerdict::deny(SafetyBlock::dataDirectory, canonical);
    return SafetyVerdict::allow(canonical);
}

std::string SafetyEngine::_canonicalViaFolder(const std::string& path, const std::string& abs,
                                              ResolveCache& cache) const {
    // The entry is no link, so its real path is its folder's real path plus its own name.
    const std::size_t cut = abs.find_last_of('/');
    if (cut == std::string::npos || cut + 1 >= abs.size()) return canonicalize(path, true);
    const auto& real = realFolder(cut == 0 ? "/" : abs.substr(0, cut), cache.realFolders);
    if (!real) return canonicalize(path, true);
    return _profile.normalize(_profile.join(*real, abs.substr(cut + 1)));
}

std::string SafetyEngine::canonicalize(const std::string& path, bool resolveOnDisk) const {
    std::string text = _profile.absolute(path);
    // Relative text is never looked up: it would be resolved against the working directory.
    if (!resolveOnDisk || !_diskUsable() || hasNul(text) || !_profile.isAbsolute(text))
        return _profile.normalize(text);

    if (reachedWithoutLinks(text)) return _profile.normalize(text);
    if (exists(text)) {
        if (auto real = realPath(text)) text = *real;
        return _profile.normalize(text);
    }
    // Nothing there: resolve the deepest folder that does exist, so a linked parent is
    // followed even when the last part is missing; the missing rest is appended as text.
    std::string head = text;
    std::string tail;
    while (true) {
        const std::size_t cut = head.find_last_of('/');
        if (cut == std::string::npos || head == "/") break;
        std::string name = head.substr(cut + 1);
        if (!tail.empty()) name.append("/").append(tail);
        tail = std::move(name);
        head = cut == 0 ? "/" : head.substr(0, cut);
        struct stat st {};
        if (::stat(head.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (auto real = realPath(head)) text = _profile.join(*real, tail);
        }
        break;
    }
    return _profile.normalize(text);
}

bool SafetyEngine::isWithinScope(const std::string& path, const std::string& scope) const {
    return _profile.isUnder(path, scope);
}

bool SafetyEngine::isProtected(const std::string& path) const {
    // Compared in folded form: plain text would let "c:\" slip past "C:\" on Windows.
    return _isProtectedFolded(_profile.fold(path));
}

bool SafetyEngine::_holdsFolded(const std::vector<std::string>& inner,
                                const std::string& folded) const {
    const char sep = _profile.separator()[0];
    const bool endsWithSep = !folded.empty() && folded.back() == sep;
    for (const auto& entry : inner) {
        if (entry.size() <= folded.size() || entry.compare(0, folded.size(), folded) != 0) continue;
        if (endsWithSep || entry[folded.size()] == sep) return true;
    }
    return false;
}

bool SafetyEngine::isInDataDirectory(const std::string& path) const {
    const std::string folded = _profile.fold(path);
    for (const auto& dir : _dataDirFolded)
        if (underFolded(folded, dir, _profile.separator()[0])) return true;
    return false;
}

bool SafetyEngine::_isProtectedFolded(const std::string& folded) const {
    for (const auto& exact : _exactFolded)
        if (exact == folded) return true;
    const long deny = _longestCovering(_denyFolded, folded);
    if (deny < 0) return false;
    const long carve = _longestCovering(_allowFolded, folded);
    return carve <= deny;  // a carve-out of equal length does not lift the protection
}

}  // namespace vantorra
