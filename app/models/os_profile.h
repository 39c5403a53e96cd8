#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Some compilers in GNU mode predefine `linux` as a macro; the family below needs the word.
#ifdef linux
#undef linux
#endif

namespace vantorra {

enum class OsFamily { linux, macos, windows };

// "linux", "macos" or "windows".
std::string osFamilyName(OsFamily family);
std::optional<OsFamily> parseOsFamily(const std::string& name);

// The facts about one operating system that the Safety Engine and the detectors rely on:
// home directory, path style, case folding and the protected locations. Immutable.
class OsProfile {
public:
    enum class PathStyle { posix, windows };

    static OsProfile macos(const std::string& home);
    static OsProfile linux(const std::string& home);
    static OsProfile windows(const std::string& home);
    // windows and macos give their own profile, anything else the Linux one.
    static OsProfile forHost(OsFamily family, const std::string& home);
    // A profile with lists of its own (tools and tests); the family gives the path style.
    static OsProfile withLists(OsFamily family, const std::string& home,
                               std::vector<std::string> protectedPrefixes,
                               std::vector<std::string> allowedPrefixes,
                               std::vector<std::string> protectedExact);

    OsFamily family() const { return _family; }
    const std::string& homePath() const { return _homePath; }
    // The deny-list: an entry protects itself and everything beneath it.
    const std::vector<std::string>& protectedPrefixes() const { return _protectedPrefixes; }
    // Carve-outs inside the deny-list, effective when longer than the covering entry.
    const std::vector<std::string>& allowedPrefixes() const { return _allowedPrefixes; }
    // Protected only as themselves.
    const std::vector<std::string>& protectedExact() const { return _protectedExact; }
    PathStyle pathStyle() const { return _style; }

    // homePath joined with `relative`, normalized.
    std::string home(const std::string& relative) const;
    // "/" for POSIX, "\" for Windows.
    std::string separator() const;
    // `path` is `parent` or lies beneath it, compared in folded form.
    bool isUnder(const std::string& path, const std::string& parent) const;

    // Path context, lexical only (the current directory is "."):
    bool isAbsolute(const std::string& path) const;
    // Repeated separators collapsed, "." dropped, ".." resolved, no trailing separator;
    // the Windows style also accepts "/" and writes "\".
    std::string normalize(const std::string& path) const;
    // Absolute paths normalized; relative ones stay relative (the current directory is ".").
    std::string absolute(const std::string& path) const;
    // `base` joined with `part`; an absolute `part` replaces `base`.
    std::string join(const std::string& base, const std::string& part) const;
    // Text after the last separator, or the whole path.
    std::string leafName(const std::string& path) const;
    // Comparison form: normalized and, for Windows, case-folded. Two paths name the same place
    // when their folded forms are equal.
    std::string fold(const std::string& path) const;

private:
    // The engine and the nesting filter compare paths in folded form.
    friend class SafetyEngine;
    friend std::vector<std::size_t> outermostPaths(
        std::size_t count, const std::function<const std::string&(std::size_t)>& pathAt,
        const OsProfile& profile);
    // True when `fold(path)` is `path` itself, known without making the copy.
    bool _foldKeeps(const std::string& path) const;

    OsProfile(OsFamily family, PathStyle style, const std::string& home);

    OsFamily _family;
    PathStyle _style;
    std::string _homePath;
    std::vector<std::string> _protectedPrefixes;
    std::vector<std::string> _allowedPrefixes;
    std::vector<std::string> _protectedExact;
};

}  // namespace vantorra
