#include "services/safety_engine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace vantorra {

namespace {

bool hasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool isLink(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;  // an error counts as "not a link"
    return S_ISLNK(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// Length of the longest entry that `path` is under (the earlier one wins a tie), or -1.
// Entries are measured in their compared form: a doubled or trailing separator in the
// stored text must not make a carve-out look more specific than it is.
long longestCovering(const OsProfile& profile, const std::vector<std::string>& list,
                     const std::string& path) {
    long best = -1;
    for (const auto& entry : list) {
        if (!profile.isUnder(path, entry)) continue;
        best = std::max(best, static_cast<long>(profile._fold(entry).size()));
    }
    return best;
}

}  // namespace

SafetyEngine::SafetyEngine(OsProfile profile) : _profile(std::move(profile)) {}

bool SafetyEngine::_diskUsable() const {
#ifdef _WIN32
    return _profile.pathStyle() == OsProfile::PathStyle::windows;
#else
    return _profile.pathStyle() == OsProfile::PathStyle::posix;
#endif
}

SafetyVerdict SafetyEngine::evaluate(const std::string& path, const std::string& scope,
                                     bool resolveOnDisk) const {
    // A NUL byte ends the path the operating system sees, so the text judged would not be
    // the path acted on: such a text is no absolute path at all.
    if (hasNul(path) || !_profile.isAbsolute(path))
        return SafetyVerdict::deny(SafetyBlock::nonAbsolute, path);

    const bool onDisk = resolveOnDisk && _diskUsable();
    if (onDisk) {
        // Tested on the normalized text: the raw "link/" or "link/." would follow the link
        // and judge its target in its place.
        const std::string abs = _profile.absolute(path);
        if (isLink(abs)) return SafetyVerdict::deny(SafetyBlock::symlink, abs);
    }

    const std::string canonical = canonicalize(path, resolveOnDisk);
    if (hasNul(scope) || !isWithinScope(canonical, canonicalize(scope, resolveOnDisk)))
        return SafetyVerdict::deny(SafetyBlock::outsideScope, canonical);
    if (isProtected(canonical)) return SafetyVerdict::deny(SafetyBlock::protectedPath, canonical);
    return SafetyVerdict::allow(canonical);
}

std::string SafetyEngine::canonicalize(const std::string& path, bool resolveOnDisk) const {
    std::string text = _profile.absolute(path);
    // Relative text is never looked up: it would be resolved against the working directory.
    if (!resolveOnDisk || !_diskUsable() || hasNul(text) || !_profile.isAbsolute(text))
        return _profile.normalize(text);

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
        const std::string name = head.substr(cut + 1);
        tail = tail.empty() ? name : name + "/" + tail;
        head = cut == 0 ? "/" : head.substr(0, cut);
        struct stat st{};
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
    const std::string folded = _profile._fold(path);
    for (const auto& exact : _profile.protectedExact())
        if (_profile._fold(exact) == folded) return true;
    const long deny = longestCovering(_profile, _profile.protectedPrefixes(), path);
    if (deny < 0) return false;
    const long carve = longestCovering(_profile, _profile.allowedPrefixes(), path);
    return carve <= deny;  // a carve-out of equal length does not lift the protection
}

}  // namespace vantorra
