/*
 * Handles paths purely as text for Linux, macOS and Windows, and builds the protected and allowed
 * path lists for each. A path is split by parse into a root and segments, normalize resolves "."
 * and ".." and joins them again, fold turns the result into a comparison key, and isUnder compares
 * two such keys. Nothing here reads the disk, so links are not resolved and a path need not exist.
 * The path style decides how text is split, while the family decides whether names are folded.
 */
#include "models/os_profile.h"

#include <QString>

namespace vantorra {

namespace {

// Windows accepts both slashes; under POSIX a backslash is an ordinary character in a name.
bool isSep(OsProfile::PathStyle style, char c) {
    return c == '/' || (style == OsProfile::PathStyle::windows && c == '\\');
}

bool isDriveLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Parsed {
    std::string root;  // "", "/", "\", "C:\" or "\\server\share"
    bool absolute = false;
    std::vector<std::string> segments;
};

// Empty pieces are dropped, so "a//b/" gives "a" and "b".
std::vector<std::string> splitSegments(const std::string& text, OsProfile::PathStyle style) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (isSep(style, c)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // segment.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Splits a Windows path after turning every slash into a backslash, so the prefix tests below need
// only one spelling. The order matters: namespace prefixes are removed first, because they too
// begin with two backslashes and would otherwise be read as a server name.
Parsed parseWindows(std::string p) {
    for (char& c : p)
        if (c == '/') c = '\\';
    // Win32 namespace prefixes name the same files as the plain forms.
    if (p.rfind("\\\\?\\UNC\\", 0) == 0) {
        // The prefix is 8 characters long, so "\\?\UNC\srv\share\x" becomes "\\srv\share\x".
        p = "\\\\" + p.substr(8);
    } else if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0) {
        p = p.substr(4);
    }
    Parsed r;
    std::string rest;
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        auto parts = splitSegments(p.substr(2), OsProfile::PathStyle::windows);
        // Server and share together form the root, so ".." cannot climb out of the share:
        // "\\srv\share\..\x" normalizes to "\\srv\share\x".
        if (parts.size() >= 2) {
            r.root = "\\\\" + parts[0] + "\\" + parts[1];
            r.absolute = true;
            r.segments.assign(parts.begin() + 2, parts.end());
            return r;
        }
        r.root = "\\";  // "\\server" alone: no share, so not a complete root
        r.segments = std::move(parts);
        return r;
    }
    // The backslash after the colon is required. "C:x" is relative to the current folder of drive
    // C, so it falls through with no root and "C:x" as its first segment.
    if (p.size() >= 3 && isDriveLetter(p[0]) && p[1] == ':' && p[2] == '\\') {
        r.root = p.substr(0, 2) + "\\";
        r.absolute = true;
        rest = p.substr(3);
    } else if (!p.empty() && p[0] == '\\') {
        r.root = "\\";  // relative to the current drive: not absolute
        rest = p.substr(1);
    } else {
        rest = p;
    }
    r.segments = splitSegments(rest, OsProfile::PathStyle::windows);
    return r;
}

Parsed parse(const std::string& path, OsProfile::PathStyle style) {
    if (style == OsProfile::PathStyle::windows) return parseWindows(path);
    Parsed r;
    if (!path.empty() && path[0] == '/') {
        r.root = "/";
        r.absolute = true;
    }
    r.segments = splitSegments(path, style);
    return r;
}

// An absolute POSIX path already in normal form: no empty, "." or ".." part, no trailing
// separator. Normalizing it gives it back unchanged.
bool isNormalPosix(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    std::size_t start = 1;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::size_t len = (end == std::string::npos ? path.size() : end) - start;
        // An empty part means a doubled or trailing slash: in "/a/" the second part starts at the
        // end of the text and has length 0.
        if (len == 0) return false;
        // Only whole parts "." and ".." are refused; names such as ".x" or "..a" are normal.
        if (path[start] == '.' && (len == 1 || (len == 2 && path[start + 1] == '.'))) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::string lowerCase(const std::string& text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QByteArray back = decoded.toUtf8();
    // Decoding replaces invalid bytes with U+FFFD, so the text is valid UTF-8 only if encoding it
    // again gives the same bytes. A lone 0xFF comes back as three bytes and fails the size test.
    if (back.size() == static_cast<qsizetype>(text.size()) &&
        std::equal(text.begin(), text.end(), back.begin())) {
        return decoded.toLower().toStdString();
    }
    // Not valid UTF-8: fold ASCII only rather than lose bytes.
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string osFamilyName(OsFamily family) {
    switch (family) {
        case OsFamily::linux:
            return "linux";
        case OsFamily::macos:
            return "macos";
        case OsFamily::windows:
            return "windows";
    }
    return "linux";
}

std::optional<OsFamily> parseOsFamily(const std::string& name) {
    if (name == "linux") return OsFamily::linux;
    if (name == "macos") return OsFamily::macos;
    if (name == "windows") return OsFamily::windows;
    return std::nullopt;
}

// normalize reads _style, so _style has to be declared before _homePath in the class; members are
// initialized in declaration order, whatever the order written here.
OsProfile::OsProfile(OsFamily family, PathStyle style, const std::string& home)
    : _family(family), _style(style), _homePath(normalize(home)) {}

OsProfile OsProfile::macos(const std::string& home) {
    OsProfile p(OsFamily::macos, PathStyle::posix, home);
    p._protectedPrefixes = {"/System",
                            "/Library",
                            "/usr",
                            "/bin",
                            "/sbin",
                            "/private",
                            "/Applications",
                            p.join(home, "Library/Keychains"),
                            p.join(home, "Library/Mail"),
                            p.join(home, "Library/Messages"),
                            p.join(home, "Library/Application Support")};
    // Lies beneath the protected "/usr", so it is listed separately as an exception.
    p._allowedPrefixes = {"/usr/local"};
    // These two go in the exact list because, as prefixes under isUnder, "/" would cover every
    // absolute path and the home folder everything the user owns there.
    p._protectedExact = {"/", p._homePath};
    return p;
}

OsProfile OsProfile::linux(const std::string& home) {
    OsProfile p(OsFamily::linux, PathStyle::posix, home);
    p._protectedPrefixes = {"/boot",
                            "/etc",
                            "/usr",
                            "/bin",
                            "/sbin",
                            "/lib",
                            "/lib32",
                            "/lib64",
                            "/libx32",
                            "/opt",
                            "/var/lib",
                            "/proc",
                            "/sys",
                            "/dev",
                            "/run",
                            "/var/lib/pacman",
                            "/var/lib/dpkg",
                            p.join(home, ".ssh"),
                            p.join(home, ".gnupg"),
                            p.join(home, ".pki"),
                            p.join(home, ".password-store"),
                            p.join(home, ".config"),
                            p.join(home, ".local/share"),
                            p.join(home, ".local/state"),
                            p.join(home, ".mozilla"),
                            p.join(home, ".thunderbird")};
    // The trash sits inside ".local/share", which is protected above.
    p._allowedPrefixes = {p.join(home, ".local/share/Trash")};
    p._protectedExact = {"/", p._homePath};
    return p;
}

OsProfile OsProfile::windows(const std::string& home) {
    OsProfile p(OsFamily::windows, PathStyle::windows, home);
    p._protectedPrefixes = {"C:\\Windows",
                            "C:\\Program Files",
                            "C:\\Program Files (x86)",
                            "C:\\ProgramData",
                            "C:\\System Volume Information",
                            "C:\\Recovery",
                            p.join(home, "AppData\\Roaming"),
                            p.join(home, "AppData\\Local\\Microsoft\\Credentials")};
    p._allowedPrefixes = {"C:\\ProgramData\\Temp"};
    // The drive root keeps its trailing backslash, which is also how normalize writes it.
    p._protectedExact = {"C:\\", p._homePath};
    return p;
}

OsProfile OsProfile::forHost(OsFamily family, const std::string& home) {
    switch (family) {
        case OsFamily::windows:
            return windows(home);
        case OsFamily::macos:
            return macos(home);
        default:
            return linux(home);
    }
}

// Takes the three lists as given, replacing the built-in ones entirely; only the home path is
// normalized.
OsProfile OsProfile::withLists(OsFamily family, const std::string& home,
                               std::vector<std::string> protectedPrefixes,
                               std::vector<std::string> allowedPrefixes,
                               std::vector<std::string> protectedExact) {
    OsProfile p(family, family == OsFamily::windows ? PathStyle::windows : PathStyle::posix, home);
    p._protectedPrefixes = std::move(protectedPrefixes);
    p._allowedPrefixes = std::move(allowedPrefixes);
    p._protectedExact = std::move(protectedExact);
    return p;
}

std::string OsProfile::separator() const {
    return _style == PathStyle::windows ? "\\" : "/";
}

bool OsProfile::isAbsolute(const std::string& path) const {
    if (_style == PathStyle::posix) return !path.empty() && path[0] == '/';
    return parse(path, _style).absolute;
}

// Resolves the path by text alone, using the output list as a stack that ".." pops. Under a root,
// extra ".." parts vanish: "/a/../../b" gives "/b". Without one they are kept: "a/../../b" gives
// "../b".
std::string OsProfile::normalize(const std::string& path) const {
    if (_style == PathStyle::posix && isNormalPosix(path)) return path;
    const Parsed p = parse(path, _style);
    std::vector<std::string> out;
    for (const auto& seg : p.segments) {
        if (seg == ".") continue;
        if (seg == "..") {
            // A kept ".." must not be popped by the next one, or "../.." would shrink to nothing.
            if (!out.empty() && out.back() != "..") {
                out.pop_back();
            } else if (p.root.empty()) {
                out.push_back(seg);  // a relative path may climb above its start
            }
            continue;
        }
        out.push_back(seg);
    }
    const std::string sep = separator();
    std::string text = p.root;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Roots "/" and "C:\" already end in a separator, but "\\srv\share" does not and needs one
        // before the first segment.
        if (i > 0 || (!text.empty() && text.back() != sep[0])) text += sep;
        text += out[i];
    }
    // A relative path that cancels out, such as "a/..", becomes "." so the result is never empty.
    return text.empty() ? "." : text;
}

// An absolute part replaces the base: "/home/u" with "/etc" gives "/etc". The result is not
// normalized, so "." and ".." parts stay in it.
std::string OsProfile::join(const std::string& base, const std::string& part) const {
    if (part.empty()) return base;
    if (base.empty() || isAbsolute(part)) return part;
    if (isSep(_style, base.back())) return base + part;
    return base + separator() + part;
}

// Searches for the native separator only and gives "" after a trailing one, so it expects a
// normalized path.
std::string OsProfile::leafName(const std::string& path) const {
    const std::string sep = separator();
    const auto at = path.rfind(sep);
    return at == std::string::npos ? path : path.substr(at + sep.size());
}

std::string OsProfile::absolute(const std::string& path) const {
    return normalize(isAbsolute(path) ? path : join(".", path));
}

// An empty argument gives the home folder itself, and an absolute one is returned normalized
// without the home folder.
std::string OsProfile::home(const std::string& relative) const {
    return normalize(join(_homePath, relative));
}

// Builds a key for comparing paths, not for display. Outside the Windows family it is just the
// normalized path with its case intact; on Windows "C:\Windows.\Temp " becomes "c:\windows\temp".
std::string OsProfile::fold(const std::string& path) const {
    std::string text = normalize(path);
    if (_family != OsFamily::windows) return text;
    // Win32 ignores trailing dots and blanks in a name, so "Windows." is "Windows".
    std::string trimmed;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        std::string seg = text.substr(start, end - start);
        // Trimming dots would erase "." and "..", and a relative path can still begin with "..".
        if (seg != "." && seg != ".." && !(seg.size() == 2 && seg[1] == ':')) {
            while (!seg.empty() && (seg.back() == '.' || seg.back() == ' ')) seg.pop_back();
        }
        trimmed += seg;
        if (end < text.size()) trimmed += '\\';
        start = end + 1;
    }
    // A name made only of dots and blanks is now empty, so a second normalize removes the doubled
    // backslash: "C:\a\...\b" ends as "c:\a\b".
    return lowerCase(normalize(trimmed));
}

bool OsProfile::_foldKeeps(const std::string& path) const {
    return _style == PathStyle::posix && isNormalPosix(path);
}

// A path counts as under itself. Both sides are folded, so callers may pass them in any spelling.
bool OsProfile::isUnder(const std::string& path, const std::string& parent) const {
    const std::string p = fold(path);
    std::string q = fold(parent);
    if (p == q) return true;
    const char sep = separator()[0];
    // The added separator makes the match stop at a whole name: "/usr/bin" begins with "/usr/",
    // but "/usrdata" does not. A root such as "/" already ends in one, and "//" would match
    // nothing.
    if (q.empty() || q.back() != sep) q += sep;
    return p.rfind(q, 0) == 0;
}

}  // namespace vantorra
