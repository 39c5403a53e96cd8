/*
 * Checks the path rules of each operating system: which prefixes are protected or allowed, and how
 * paths are normalized, folded and compared. A profile is built from a home directory string by a
 * per-system factory, by family, or for the running host. The path cases work on plain strings, so
 * the Windows rules are checked on other systems too. Some later cases index into the prefix lists
 * and so depend on the order checked in the first tests. The host cases set HOME first, because
 * the home directory follows the environment.
 */
#include "models/os_profile.h"

#include "platform/host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using vantorra::Host;
using vantorra::OsFamily;
using vantorra::OsProfile;
using Strings = std::vector<std::string>;

TEST(OsProfile, MacosLists) {
    const auto p = OsProfile::macos("/Users/bob");
    EXPECT_EQ(p.family(), OsFamily::macos);
    EXPECT_EQ(p.homePath(), "/Users/bob");
    // Vector equality makes the order count as well as the content. Seven system entries come
    // first, so the entries below the home directory start at index 7, which later tests use
    // directly.
    EXPECT_EQ(p.protectedPrefixes(),
              (Strings{"/System", "/Library", "/usr", "/bin", "/sbin", "/private", "/Applications",
                       "/Users/bob/Library/Keychains", "/Users/bob/Library/Mail",
                       "/Users/bob/Library/Messages", "/Users/bob/Library/Application Support"}));
    // An allowed entry is an exception inside a protected one: /usr/local lies under /usr.
    EXPECT_EQ(p.allowedPrefixes(), (Strings{"/usr/local"}));
    // The root and the home directory are matched exactly, not as prefixes. A path counts as under
    // "/" whenever it is absolute, so a "/" prefix would protect the whole disk.
    EXPECT_EQ(p.protectedExact(), (Strings{"/", "/Users/bob"}));
    EXPECT_EQ(p.separator(), "/");
}

TEST(OsProfile, LinuxLists) {
    const auto p = OsProfile::linux("/home/bob");
    EXPECT_EQ(p.family(), OsFamily::linux);
    // Seventeen system entries, indexes 0 to 16, come before the home entries, which puts .ssh at
    // index 17. Inserting a system entry shifts that index.
    EXPECT_EQ(p.protectedPrefixes(), (Strings{"/boot",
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
                                              "/home/bob/.ssh",
                                              "/home/bob/.gnupg",
                                              "/home/bob/.pki",
                                              "/home/bob/.password-store",
                                              "/home/bob/.config",
                                              "/home/bob/.local/share",
                                              "/home/bob/.local/state",
                                              "/home/bob/.mozilla",
                                              "/home/bob/.thunderbird"}));
    EXPECT_EQ(p.allowedPrefixes(), (Strings{"/home/bob/.local/share/Trash"}));
    EXPECT_EQ(p.protectedExact(), (Strings{"/", "/home/bob"}));
}

TEST(OsProfile, WindowsLists) {
    const auto p = OsProfile::windows("C:\\Users\\Bob");
    EXPECT_EQ(p.family(), OsFamily::windows);
    EXPECT_EQ(p.protectedPrefixes(),
              (Strings{"C:\\Windows", "C:\\Program Files", "C:\\Program Files (x86)",
                       "C:\\ProgramData", "C:\\System Volume Information", "C:\\Recovery",
                       "C:\\Users\\Bob\\AppData\\Roaming",
                       "C:\\Users\\Bob\\AppData\\Local\\Microsoft\\Credentials"}));
    EXPECT_EQ(p.allowedPrefixes(), (Strings{"C:\\ProgramData\\Temp"}));
    // The drive root keeps its trailing backslash, because "C:" alone would mean the current
    // directory on that drive.
    EXPECT_EQ(p.protectedExact(), (Strings{"C:\\", "C:\\Users\\Bob"}));
    EXPECT_EQ(p.separator(), "\\");
}

TEST(OsProfile, ForHostAndFamilyNames) {
    EXPECT_EQ(OsProfile::forHost(OsFamily::windows, "C:\\Users\\a").family(), OsFamily::windows);
    EXPECT_EQ(OsProfile::forHost(OsFamily::macos, "/Users/a").family(), OsFamily::macos);
    EXPECT_EQ(OsProfile::forHost(OsFamily::linux, "/home/a").family(), OsFamily::linux);
    // A value cast from a plain number, matching none of the families above, falls back to the
    // Linux profile instead of failing.
    EXPECT_EQ(OsProfile::forHost(static_cast<OsFamily>(7), "/home/a").family(), OsFamily::linux);
    for (auto f : {OsFamily::linux, OsFamily::macos, OsFamily::windows})
        EXPECT_EQ(vantorra::parseOsFamily(vantorra::osFamilyName(f)), f);
    // Parsing is case-sensitive and reports an unknown name as nullopt, unlike forHost, which
    // falls back.
    EXPECT_EQ(vantorra::parseOsFamily("Linux"), std::nullopt);
}

TEST(OsProfile, HomeIsNormalizedAndJoined) {
    const auto p = OsProfile::macos("/Users/bob/");
    EXPECT_EQ(p.homePath(), "/Users/bob");
    EXPECT_EQ(p.home("Downloads"), "/Users/bob/Downloads");
    // The joined path is normalized as a whole: the doubled slash inside the home and the trailing
    // one of the argument both go.
    EXPECT_EQ(OsProfile::macos("/Users//bob").home("Library/Caches/"), "/Users/bob/Library/Caches");
    // Entries keep the raw home; comparisons normalize both sides.
    const auto q = OsProfile::macos("/Users//bob/");
    EXPECT_EQ(q.protectedPrefixes()[7], "/Users//bob/Library/Keychains");
    EXPECT_TRUE(q.isUnder("/Users/bob/Library/Keychains/login.keychain", q.protectedPrefixes()[7]));
    // Normalizing changes the separators but not the letter case; lowercasing is left to fold().
    EXPECT_EQ(OsProfile::windows("c:/users/bob/").home("Downloads"), "c:\\users\\bob\\Downloads");
}

TEST(OsProfile, NormalizePosix) {
    const auto p = OsProfile::linux("/home/bob");
    // A ".." removes the name before it. At the root there is nothing to remove and it is dropped,
    // while a relative path has to keep it: in "a/../.." the first ".." cancels "a" and the second
    // remains. Three dots are an ordinary name, and a backslash is an ordinary character here.
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/../..", "/"},
        {"//", "/"},
        {"/", "/"},
        {"", "."},
        {"a/../..", ".."},
        {"./a/./", "a"},
        {"../a/../../b", "../../b"},
        {"/a/.../b", "/a/.../b"},
        {"/a\\b", "/a\\b"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(p.normalize(in), want) << in;
    EXPECT_TRUE(p.isAbsolute("/x"));
    EXPECT_FALSE(p.isAbsolute("x/y"));
    EXPECT_FALSE(p.isAbsolute(""));
    EXPECT_EQ(p.absolute("Documents/x"), "Documents/x");  // the current directory is "."
}

TEST(OsProfile, NormalizeWindows) {
    const auto p = OsProfile::windows("C:\\Users\\Bob");
    const std::pair<const char*, const char*> cases[] = {
        {"C:/Windows//System32/", "C:\\Windows\\System32"},
        {"C:\\..\\Windows", "C:\\Windows"},
        {"c:\\", "c:\\"},
        {"C:\\a\\.\\b\\..", "C:\\a"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {"\\\\?\\C:\\Windows", "C:\\Windows"},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
        {"a/b", "a\\b"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(p.normalize(in), want) << in;
    EXPECT_TRUE(p.isAbsolute("C:\\x"));
    EXPECT_TRUE(p.isAbsolute("d:/x"));
    EXPECT_TRUE(p.isAbsolute("\\\\server\\share"));
    // Relative to the current drive or directory: not absolute.
    for (const char* rel : {"\\Windows", "C:Windows", "Windows\\x", "\\\\server"})
        EXPECT_FALSE(p.isAbsolute(rel)) << rel;
}

TEST(OsProfile, IsUnder) {
    const auto mac = OsProfile::macos("/Users/bob");
    const auto win = OsProfile::windows("C:\\Users\\Bob");
    struct Case {
        const OsProfile* profile;
        const char* path;
        const char* parent;
        bool under;
    };
    // A match has to end at a separator: "/usrlocal" starts with "/usr" but is a sibling. A path
    // counts as under itself, and ".." is resolved first, so "/usr/../etc" is compared as "/etc".
    // Windows comparison ignores case for non-ASCII letters as well.
    const Case cases[] = {
        {&mac, "/usr/local/bin", "/usr", true},
        {&mac, "/usr", "/usr", true},
        {&mac, "/usrlocal", "/usr", false},
        {&mac, "/Users/bob/", "/Users/bob", true},
        {&mac, "/Users/bob2", "/Users/bob", false},
        {&mac, "/anything", "/", true},
        {&mac, "/system/x", "/System", false},  // POSIX compares case-sensitively
        {&mac, "/usr/../etc", "/usr", false},
        {&mac, "/a/b", "/a/b/c", false},
        {&win, "c:\\windows\\temp", "C:\\Windows", true},
        {&win, "C:/WINDOWS/x", "c:\\windows", true},
        {&win, "C:\\Windows.\\x", "C:\\Windows", true},  // Win32 drops trailing dots
        {&win, "C:\\Windowsx", "C:\\Windows", false},
        {&win, "\\\\?\\c:\\windows\\system32", "C:\\Windows", true},
        {&win, "D:\\Windows", "C:\\Windows", false},
        {&win, "C:\\ÄRGER\\x", "c:\\ärger", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.profile->isUnder(c.path, c.parent), c.under) << c.path << " under " << c.parent;
    EXPECT_EQ(mac.fold("/Users/bob/"), mac.fold("/Users/bob"));
    EXPECT_EQ(win.fold("C:\\Users\\BOB\\"), "c:\\users\\bob");
    EXPECT_EQ(mac.leafName("/h/x/y.jpg"), "y.jpg");
    EXPECT_EQ(mac.leafName("y.jpg"), "y.jpg");
    EXPECT_EQ(win.leafName("C:\\x\\y.jpg"), "y.jpg");
}

// GoogleTest builds a new fixture for each test, so every test has its own environment helper,
// which ends with it.
class HostTest : public ::testing::Test {
protected:
    vantorra::test::ScopedEnv env;
};

TEST_F(HostTest, HomeDirFollowsTheEnvironment) {
    env.set("HOME", "/home/carol");
    EXPECT_EQ(Host::homeDir(), "/home/carol");
    env.unset("HOME");
    EXPECT_EQ(Host::homeDir(), "/");
    // An empty HOME is treated like an unset one, so the caller gets an absolute path either way.
    env.set("HOME", "");
    EXPECT_EQ(Host::homeDir(), "/");
}

TEST_F(HostTest, UnsetHomeGivesRootRelativeEntries) {
    env.unset("HOME");
    const auto p = OsProfile::macos(Host::homeDir());
    // Joining onto a home of "/" must not give a doubled slash, even though entries are otherwise
    // built from the raw home.
    EXPECT_EQ(p.protectedPrefixes()[7], "/Library/Keychains");
    EXPECT_EQ(p.protectedExact(), (Strings{"/", "/"}));
}

TEST_F(HostTest, ProfileIsTheRunningSystems) {
    env.set("HOME", "/home/carol");
    const auto p = Host::profile();
    EXPECT_EQ(p.homePath(), "/home/carol");
#ifdef __APPLE__
    EXPECT_EQ(p.family(), OsFamily::macos);
#else
    // The Linux lists protect ~/.ssh and /etc, which the macOS lists would not.
    EXPECT_EQ(Host::family(), OsFamily::linux);
    EXPECT_EQ(p.family(), OsFamily::linux);
    // Index 17 is the .ssh entry, the first one after the system entries in the Linux list.
    EXPECT_TRUE(p.isUnder("/home/carol/.ssh/id_ed25519", p.protectedPrefixes()[17]));
#endif
}
