/*
 * Checks the verdicts that SafetyEngine gives for a path and a scope, first from text alone and
 * then against real folders and links. Tables of Case rows go through expectAll, which compares
 * the verdict's whole text form, so the block reason and the cleaned path are checked in one
 * string. The text tables each build an engine from one system's OsProfile. The SafetyOnDisk
 * fixture creates a small tree with links, and its tests evaluate paths in it with and without a
 * ResolveCache. Expected paths there start from the root that SetUp resolved.
 */
#include "services/safety_engine.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

using vantorra::OsFamily;
using vantorra::OsProfile;
using vantorra::SafetyBlock;
using vantorra::SafetyEngine;
using vantorra::SafetyVerdict;
using vantorra::test::TempTree;

namespace {

// One table row: evaluating path within scope must print exactly want. The text ends with the path
// the engine judged, so the row for "/usr/local/../bin" also pins the cleaned result "/usr/bin".
struct Case {
    std::string path;
    std::string scope;
    std::string want;  // the verdict's text form
};

// Uses EXPECT and not ASSERT, so one wrong row does not hide the rows after it. Every row fails at
// the same statement, and the streamed path, scope and mode tell which one it was.
void expectAll(const SafetyEngine& engine, const std::vector<Case>& cases, bool resolveOnDisk) {
    for (const auto& c : cases) {
        EXPECT_EQ(engine.evaluate(c.path, c.scope, resolveOnDisk).toString(), c.want)
            << "path " << c.path << " scope " << c.scope << " onDisk " << resolveOnDisk;
    }
}

}  // namespace

TEST(SafetyVerdict, TextsAndForm) {
    // The texts are compared whole, so rewording a reason in the engine means changing it here and
    // in the reason() check further down.
    const std::pair<SafetyBlock, const char*> reasons[] = {
        {SafetyBlock::none, "Allowed"},
        {SafetyBlock::outsideScope, "Path escapes the chosen scope after canonicalization"},
        {SafetyBlock::protectedPath, "Path is on the protected deny-list"},
        {SafetyBlock::symlink, "Path is a symlink; links are never deleted"},
        {SafetyBlock::nonAbsolute, "Path is not absolute"},
    };
    for (const auto& [block, text] : reasons) EXPECT_EQ(vantorra::safetyBlockReason(block), text);
    // The text form puts the enumerator's name inside DENY(...), while ALLOW carries no reason.
    // Both end with the path that was handed in.
    EXPECT_EQ(SafetyVerdict::deny(SafetyBlock::protectedPath, "/usr/bin").toString(),
              "SafetyVerdict(DENY(protectedPath), /usr/bin)");
    EXPECT_EQ(SafetyVerdict::allow("/Users/bob/x").toString(),
              "SafetyVerdict(ALLOW, /Users/bob/x)");
    const auto v = SafetyVerdict::deny(SafetyBlock::symlink, "/a");
    EXPECT_FALSE(v.allowed);
    EXPECT_EQ(v.reason(), "Path is a symlink; links are never deleted");
    EXPECT_TRUE(SafetyVerdict::allow("/a").allowed);
}

// Text-only judgements: the same answers with and without disk access, since none of
// these paths exist here.
TEST(SafetyEngine, MacosByText) {
    // The home folder and "/" are refused themselves although their children can pass:
    // "/Users/bob" is denied, "/Users/bob/Projects/x" is allowed. Cleaning comes before the lists
    // are asked, so "/Users/bob/Projects/.." turns into "/Users/bob" and is denied too.
    const SafetyEngine e(OsProfile::macos("/Users/bob"));
    const std::string bob = "/Users/bob";
    // Matching goes by whole path components. "/usr/local" is allowed inside the protected "/usr",
    // but "/usr/localx" merely shares its leading characters and stays denied; likewise
    // "/Users/bob2/x" is not inside "/Users/bob". A ".." at the root stays at the root, so
    // "/../../Users/bob/x" ends as "/Users/bob/x". A path that is not absolute is reported just as
    // it was given, even when it is empty.
    const std::vector<Case> cases = {
        {"Documents/x", bob, "SafetyVerdict(DENY(nonAbsolute), Documents/x)"},
        {"", bob, "SafetyVerdict(DENY(nonAbsolute), )"},
        {"/Users/bob/Projects/x", bob, "SafetyVerdict(ALLOW, /Users/bob/Projects/x)"},
        {"/Users/bob", bob, "SafetyVerdict(DENY(protectedPath), /Users/bob)"},
        {"/Users/bob/", bob, "SafetyVerdict(DENY(protectedPath), /Users/bob)"},
        {"/Users/bob/Projects/..", bob, "SafetyVerdict(DENY(protectedPath), /Users/bob)"},
        {"/", "/", "SafetyVerdict(DENY(protectedPath), /)"},
        {"//", "/", "SafetyVerdict(DENY(protectedPath), /)"},
        {"/usr/local/lib", "/", "SafetyVerdict(ALLOW, /usr/local/lib)"},
        {"/usr/local", "/", "SafetyVerdict(ALLOW, /usr/local)"},
        {"/usr/bin", "/", "SafetyVerdict(DENY(protectedPath), /usr/bin)"},
        {"/usr/localx", "/", "SafetyVerdict(DENY(protectedPath), /usr/localx)"},
        {"/usr/local/../bin", "/", "SafetyVerdict(DENY(protectedPath), /usr/bin)"},
        {"/usr", "/", "SafetyVerdict(DENY(protectedPath), /usr)"},
        {"/Users/bob/Library/Application Support/App/Cache", bob,
         "SafetyVerdict(DENY(protectedPath), /Users/bob/Library/Application Support/App/Cache)"},
        {"/Users/bob/Library/Caches/App", bob,
         "SafetyVerdict(ALLOW, /Users/bob/Library/Caches/App)"},
        {"/Users/bob/Library/Caches/../Keychains/login.keychain-db", bob,
         "SafetyVerdict(DENY(protectedPath), /Users/bob/Library/Keychains/login.keychain-db)"},
        {"/System/x", bob, "SafetyVerdict(DENY(outsideScope), /System/x)"},
        {"/Users/bob/Projects/../../alice/x", bob,
         "SafetyVerdict(DENY(outsideScope), /Users/alice/x)"},
        {"/Users/bob2/x", bob, "SafetyVerdict(DENY(outsideScope), /Users/bob2/x)"},
        {"/users/bob/x", bob, "SafetyVerdict(DENY(outsideScope), /users/bob/x)"},
        {"/Users/bob//Projects/./x/", bob, "SafetyVerdict(ALLOW, /Users/bob/Projects/x)"},
        {"/../../Users/bob/x", bob, "SafetyVerdict(ALLOW, /Users/bob/x)"},
        {"/Users/bob/x", "/Users/bob/", "SafetyVerdict(ALLOW, /Users/bob/x)"},
        {"/Users/bob/x", "/Users//bob/.", "SafetyVerdict(ALLOW, /Users/bob/x)"},
        // A relative scope is never resolved against the working directory: nothing is in it.
        {"/Users/bob/x", "Users/bob", "SafetyVerdict(DENY(outsideScope), /Users/bob/x)"},
        {"/Users/bob/x", "", "SafetyVerdict(DENY(outsideScope), /Users/bob/x)"},
    };
    expectAll(e, cases, false);
    expectAll(e, cases, true);
}

TEST(SafetyEngine, LinuxByText) {
    // The home given here places the per-user entries: ".ssh" and ".config" are looked for beneath
    // "/home/bob", while "/etc" and "/var/lib/dpkg" do not depend on it.
    const SafetyEngine e(OsProfile::linux("/home/bob"));
    const std::string bob = "/home/bob";
    // ".local/share" is protected and its "Trash" folder is an exception within it. The exception
    // covers everything beneath "Trash" but not the sibling "Trashy". "Trash/../keyrings" is
    // cleaned to ".local/share/keyrings" first, so passing through the allowed folder does not
    // carry the exception along.
    const std::vector<Case> cases = {
        {"/home/bob/.ssh/id_ed25519", bob,
         "SafetyVerdict(DENY(protectedPath), /home/bob/.ssh/id_ed25519)"},
        {"/home/bob/.ssh", bob, "SafetyVerdict(DENY(protectedPath), /home/bob/.ssh)"},
        {"/home/bob/.config/app/x", bob,
         "SafetyVerdict(DENY(protectedPath), /home/bob/.config/app/x)"},
        {"/home/bob/.cache/app", bob, "SafetyVerdict(ALLOW, /home/bob/.cache/app)"},
        {"/home/bob/.local/share", bob,
         "SafetyVerdict(DENY(protectedPath), /home/bob/.local/share)"},
        {"/home/bob/.local/share/keyrings/login", bob,
         "SafetyVerdict(DENY(protectedPath), /home/bob/.local/share/keyrings/login)"},
        {"/home/bob/.local/share/Trash", bob, "SafetyVerdict(ALLOW, /home/bob/.local/share/Trash)"},
        {"/home/bob/.local/share/Trash/files/a", bob,
         "SafetyVerdict(ALLOW, /home/bob/.local/share/Trash/files/a)"},
        {"/home/bob/.local/share/Trash/../keyrings", bob,
         "SafetyVerdict(DENY(protectedPath), /home/bob/.local/share/keyrings)"},
        {"/home/bob/.local/share/Trashy", bob,
         "SafetyVerdict(DENY(protectedPath), /home/bob/.local/share/Trashy)"},
        {"/home/bob/.SSH/x", bob,
         "SafetyVerdict(ALLOW, /home/bob/.SSH/x)"},  // another folder on Linux
        {"/etc/passwd", "/", "SafetyVerdict(DENY(protectedPath), /etc/passwd)"},
        {"/var/lib/dpkg/status", "/", "SafetyVerdict(DENY(protectedPath), /var/lib/dpkg/status)"},
        {"/var/log/syslog.1", "/", "SafetyVerdict(ALLOW, /var/log/syslog.1)"},
        {"/home/bob/../../etc/shadow", bob, "SafetyVerdict(DENY(outsideScope), /etc/shadow)"},
    };
    expectAll(e, cases, false);
    expectAll(e, cases, true);
}

TEST(SafetyEngine, WindowsByText) {
    // The profile, not the machine running the test, decides the path rules: drive letters and
    // backslashes are understood here even on a POSIX system.
    const SafetyEngine e(OsProfile::windows("C:\\Users\\Bob"));
    // Comparison ignores case but the verdict keeps the caller's spelling, so "c:\windows\temp" is
    // printed in lower case. Forward slashes become backslashes and the "\\?\" prefix is dropped.
    // Windows ignores a dot at the end of a name, so "C:\Windows." has to count as "C:\Windows"
    // although the dot stays in the text. "\Windows\x" names no drive and is therefore not
    // absolute.
    const std::vector<Case> cases = {
        {"c:\\windows\\temp", "C:\\", "SafetyVerdict(DENY(protectedPath), c:\\windows\\temp)"},
        {"C:/ProgramData/Temp/x", "C:\\", "SafetyVerdict(ALLOW, C:\\ProgramData\\Temp\\x)"},
        {"C:\\ProgramData\\x", "C:\\", "SafetyVerdict(DENY(protectedPath), C:\\ProgramData\\x)"},
        // Exact entries compare case-insensitively on Windows too.
        {"c:\\", "C:\\", "SafetyVerdict(DENY(protectedPath), c:\\)"},
        {"c:\\users\\bob\\", "C:\\", "SafetyVerdict(DENY(protectedPath), c:\\users\\bob)"},
        {"\\\\?\\C:\\Windows\\System32", "C:\\",
         "SafetyVerdict(DENY(protectedPath), C:\\Windows\\System32)"},
        {"C:\\Windows.\\x", "C:\\", "SafetyVerdict(DENY(protectedPath), C:\\Windows.\\x)"},
        {"C:\\Users\\Bob\\AppData\\Roaming\\x", "C:\\Users\\Bob",
         "SafetyVerdict(DENY(protectedPath), C:\\Users\\Bob\\AppData\\Roaming\\x)"},
        {"C:\\Users\\Bob\\AppData\\Local\\Temp\\x", "c:\\users\\bob",
         "SafetyVerdict(ALLOW, C:\\Users\\Bob\\AppData\\Local\\Temp\\x)"},
        {"D:\\x", "C:\\Users\\Bob", "SafetyVerdict(DENY(outsideScope), D:\\x)"},
        {"\\Windows\\x", "C:\\", "SafetyVerdict(DENY(nonAbsolute), \\Windows\\x)"},
        {"/home/bob/x", "C:\\", "SafetyVerdict(DENY(nonAbsolute), /home/bob/x)"},
    };
    expectAll(e, cases, false);
    expectAll(e, cases, true);  // no disk access for another system's paths
}

// A folder is refused when removing it would take a protected location or the program's own
// data with it: choosing the parent must not get round the lists.
TEST(SafetyEngine, ParentsOfProtectedAndOwnDataAreRefused) {
    const SafetyEngine linux(OsProfile::linux("/home/bob"));
    const std::string bob = "/home/bob";
    // "/home/bob/.local" is refused because the protected ".local/share" lies beneath it, while
    // "/home/bob/.loc" is only a shorter spelling and contains nothing listed. The last row fixes
    // the order of reasons: the home holds protected folders and the data folder, yet it is
    // reported as protectedPath because it is listed itself.
    const std::vector<Case> linuxCases = {
        {"/home", "/", "SafetyVerdict(DENY(containsProtected), /home)"},
        {"/var", "/", "SafetyVerdict(DENY(containsProtected), /var)"},
        {"/var/cache", "/", "SafetyVerdict(ALLOW, /var/cache)"},
        {"/home/bob/.local", bob, "SafetyVerdict(DENY(containsProtected), /home/bob/.local)"},
        {"/home/bob/.local/", bob, "SafetyVerdict(DENY(containsProtected), /home/bob/.local)"},
        {"/home/bob/.loc", bob, "SafetyVerdict(ALLOW, /home/bob/.loc)"},
        {"/home/bob/.local/share/Trash", bob, "SafetyVerdict(ALLOW, /home/bob/.local/share/Trash)"},
        {"/home/bob/.vantorra", bob, "SafetyVerdict(DENY(dataDirectory), /home/bob/.vantorra)"},
        {"/home/bob/.vantorra/logs/vantorra.log", bob,
         "SafetyVerdict(DENY(dataDirectory), /home/bob/.vantorra/logs/vantorra.log)"},
        {"/home/bob/.vantorra/quarantine/1/node_modules", bob,
         "SafetyVerdict(DENY(dataDirectory), /home/bob/.vantorra/quarantine/1/node_modules)"},
        {"/home/bob/.vantorrax", bob, "SafetyVerdict(ALLOW, /home/bob/.vantorrax)"},
        {"/home/bob", bob, "SafetyVerdict(DENY(protectedPath), /home/bob)"},
    };
    expectAll(linux, linuxCases, false);

    // A profile whose data folder is the only thing in the home that is listed.
    const SafetyEngine bare(OsProfile::withLists(OsFamily::linux, "/srv/u/al", {}, {}, {}));
    // With empty lists the data folder alone causes the refusals. Removing "/srv/u" would take
    // "/srv/u/al/.vantorra" along, and so would removing "/srv/u/al"; the sibling "/srv/u/other"
    // holds no part of it.
    EXPECT_EQ(bare.evaluate("/srv/u", "/", false).block, SafetyBlock::dataDirectory);
    EXPECT_EQ(bare.evaluate("/srv/u/al", "/", false).block, SafetyBlock::dataDirectory);
    EXPECT_EQ(bare.evaluate("/srv/u/other", "/", false).block, SafetyBlock::none);
    EXPECT_EQ(bare.dataDirectory(), "/srv/u/al/.vantorra");

    // The parent and data folder checks follow the same Windows comparison as the lists: "appdata"
    // is recognised as the parent of "AppData\Roaming" in spite of its case, and ".VANTORRA."
    // matches ".vantorra" in spite of case and final dot.
    const SafetyEngine win(OsProfile::windows("C:\\Users\\Bob"));
    const std::vector<Case> winCases = {
        {"c:\\users\\bob\\appdata", "C:\\Users\\Bob",
         "SafetyVerdict(DENY(containsProtected), c:\\users\\bob\\appdata)"},
        {"C:\\Users\\Bob\\.VANTORRA.\\x", "C:\\Users\\Bob",
         "SafetyVerdict(DENY(dataDirectory), C:\\Users\\Bob\\.VANTORRA.\\x)"},
        {"C:\\Users\\Bob\\AppData\\Local\\Temp", "C:\\Users\\Bob",
         "SafetyVerdict(ALLOW, C:\\Users\\Bob\\AppData\\Local\\Temp)"},
    };
    expectAll(win, winCases, false);
}

TEST(SafetyEngine, NulBytesNeverReachTheSystem) {
    const SafetyEngine e(OsProfile::linux("/home/bob"));
    // The system would see "/home/bob" and act on the whole home.
    const std::string sneaky("/home/bob\0/junk", 15);
    // The length is passed to each string because construction from a plain literal would stop at
    // the NUL: "/home/bob" is 9 characters, the NUL 1 and "/junk" 5, which makes 15. Both modes
    // must refuse it, since the check has to come before any system call.
    for (bool onDisk : {false, true}) {
        const auto v = e.evaluate(sneaky, "/home/bob", onDisk);
        EXPECT_EQ(v.block, SafetyBlock::nonAbsolute);
        // The path comes back with the NUL and its tail intact and is not cut to "/home/bob".
        EXPECT_EQ(v.path, sneaky);
        // A NUL in the scope makes the scope hold nothing, just like a relative one, so an
        // otherwise good path is reported as outside it.
        EXPECT_EQ(e.evaluate("/home/bob/x", std::string("/home\0/bob", 10), onDisk).block,
                  SafetyBlock::outsideScope);
    }
}

TEST(SafetyEngine, CarveOutMustBeStrictlyLonger) {
    // Builds an engine from just a deny list and an allow list, so the real system lists cannot
    // influence which of the two entries wins.
    const auto engine = [](std::vector<std::string> deny, std::vector<std::string> allow) {
        return SafetyEngine(
            OsProfile::withLists(OsFamily::linux, "/h", std::move(deny), std::move(allow), {"/"}));
    };
    // Equal entries are a tie, and a tie goes to the deny list.
    EXPECT_TRUE(engine({"/data/keep"}, {"/data/keep"}).isProtected("/data/keep/x"));
    // "/data/keep" is 10 characters against 5 for "/data", so the allow entry is the more specific
    // one and wins. "/data/other" matches the deny entry alone and stays protected.
    EXPECT_FALSE(engine({"/data"}, {"/data/keep"}).isProtected("/data/keep/x"));
    EXPECT_TRUE(engine({"/data"}, {"/data/keep"}).isProtected("/data/other"));
    // The rule can nest: "/data/keep/deep" is longer than the exception "/data/keep", so it
    // protects its own part again while the rest of the exception remains open.
    EXPECT_TRUE(
        engine({"/data", "/data/keep/deep"}, {"/data/keep"}).isProtected("/data/keep/deep/x"));
    EXPECT_FALSE(
        engine({"/data", "/data/keep/deep"}, {"/data/keep"}).isProtected("/data/keep/other"));
    // Padding in the stored text does not make a carve-out more specific.
    EXPECT_TRUE(engine({"/data/keep"}, {"/data//keep/"}).isProtected("/data/keep/x"));
    // Protection needs a matching deny entry. An allow entry alone changes nothing, and a path
    // that matches neither list is not protected.
    EXPECT_FALSE(engine({}, {"/data"}).isProtected("/data/x"));
    EXPECT_FALSE(engine({"/data"}, {}).isProtected("/elsewhere"));
}

// Real trees on disk. The tree's root is resolved first so that a linked temporary folder
// does not disturb the expected paths.
class SafetyOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // With a null buffer realpath allocates the result itself. It is copied into _root and
        // must then be released with free, not delete.
        char* real = ::realpath(_tree.path().c_str(), nullptr);
        _root = real;
        std::free(real);
        _home = _root + "/home";
        std::filesystem::create_directories(_home + "/proj/sub");
        _tree.file("home/proj/file.txt", "data");
        _tree.file("home/.ssh/id_ed25519", "key");
        _tree.file("outside/secret.txt", "secret");
        // The links use absolute targets, so they depend on _root and _home being set above. They
        // cover a file, a folder within the scope, a folder outside it, a protected folder, a name
        // that is never created, and a link to itself.
        _tree.symlink("home/link_end", _home + "/proj/file.txt");
        _tree.symlink("home/link_dir_end", _home + "/proj");
        _tree.symlink("home/link_out", _root + "/outside");
        _tree.symlink("home/link_in", _home + "/proj");
        _tree.symlink("home/link_ssh", _home + "/.ssh");
        _tree.symlink("home/dangling", _root + "/nowhere");
        _tree.symlink("home/loop", _home + "/loop");
        // Sits beside the home and points at it, giving a second way to reach the same files.
        // Tests use it as a scope and as a home folder.
        _tree.symlink("scopelink", _home);
    }
    // Uses the temporary home as the profile's home, which makes the tree's own ".ssh" a protected
    // folder and leaves the real user's home out of the test.
    SafetyEngine engine() const { return SafetyEngine(OsProfile::linux(_home)); }
    // Builds the text that toString must return; kind is the middle part, such as "ALLOW" or
    // "DENY(symlink)".
    std::string v(const char* kind, const std::string& path) const {
        return std::string("SafetyVerdict(") + kind + ", " + path + ")";
    }

    TempTree _tree;
    std::string _root;
    std::string _home;
};

TEST_F(SafetyOnDisk, ResolvingOnDisk) {
    const std::string h = _home;
    const std::string allow = "ALLOW", link = "DENY(symlink)", out = "DENY(outsideScope)",
                      prot = "DENY(protectedPath)";
    // Parents and the last component are treated differently. For "link_out/secret.txt" the parent
    // is followed to "outside", and the verdict names the real file there. For "link_end" the link
    // itself is refused under its own path. A trailing "/" or "/." must be removed before that
    // look, because POSIX follows a link spelled with a slash after it. Where the tail is missing,
    // as in "link_out/a/b/c", the existing part is resolved and "a/b/c" is appended.
    const std::vector<Case> cases = {
        // A link at the end is refused whatever it points to, however it is spelled.
        {h + "/link_end", h, v(link.c_str(), h + "/link_end")},
        {h + "/link_dir_end", h, v(link.c_str(), h + "/link_dir_end")},
        {h + "/link_dir_end/", h, v(link.c_str(), h + "/link_dir_end")},
        {h + "/link_dir_end/.", h, v(link.c_str(), h + "/link_dir_end")},
        {h + "//proj/../link_end", h, v(link.c_str(), h + "/link_end")},
        {h + "/dangling", h, v(link.c_str(), h + "/dangling")},
        {h + "/loop", h, v(link.c_str(), h + "/loop")},
        // Links in parent folders are followed to the real location.
        {h + "/link_out/secret.txt", h, v(out.c_str(), _root + "/outside/secret.txt")},
        {h + "/link_out/not-there.txt", h, v(out.c_str(), _root + "/outside/not-there.txt")},
        {h + "/link_out/a/b/c", h, v(out.c_str(), _root + "/outside/a/b/c")},
        {h + "/link_in/file.txt", h, v(allow.c_str(), h + "/proj/file.txt")},
        {h + "/link_in/sub", h, v(allow.c_str(), h + "/proj/sub")},
        {h + "/link_ssh/id_ed25519", h, v(prot.c_str(), h + "/.ssh/id_ed25519")},
        {h + "/link_ssh/new", h, v(prot.c_str(), h + "/.ssh/new")},
        // Climbing with "..", "." and doubled separators.
        {h + "/proj/../.ssh/id_ed25519", h, v(prot.c_str(), h + "/.ssh/id_ed25519")},
        {h + "/proj/../../outside/secret.txt", h, v(out.c_str(), _root + "/outside/secret.txt")},
        {h + "//proj/./file.txt", h, v(allow.c_str(), h + "/proj/file.txt")},
        {h + "/proj/", h + "/", v(allow.c_str(), h + "/proj")},
        {h, h, v(prot.c_str(), h)},
        {h + "/", h, v(prot.c_str(), h)},
        {h + "/proj/sub/..", h, v(allow.c_str(), h + "/proj")},
        // Missing paths are judged by their text.
        {h + "/nope/x", h, v(allow.c_str(), h + "/nope/x")},
        {h + "/proj/file.txt/x", h, v(allow.c_str(), h + "/proj/file.txt/x")},
        // Errors while resolving (a loop) are absorbed.
        {h + "/loop/x", h, v(allow.c_str(), h + "/loop/x")},
        {"proj/file.txt", h, "SafetyVerdict(DENY(nonAbsolute), proj/file.txt)"},
        // A scope reached through a link is judged at its real place.
        {_root + "/scopelink/proj/file.txt", _root + "/scopelink",
         v(allow.c_str(), h + "/proj/file.txt")},
        {h + "/proj/file.txt", _root + "/scopelink", v(allow.c_str(), h + "/proj/file.txt")},
        {_root + "/outside/secret.txt", _root + "/scopelink",
         v(out.c_str(), _root + "/outside/secret.txt")},
        {_root + "/scopelink", _root + "/scopelink", v(link.c_str(), _root + "/scopelink")},
    };
    expectAll(engine(), cases, true);

    // One resolution cache over the whole table, twice (the second time every folder's real
    // path is remembered): the same verdicts.
    const auto e = engine();
    // Lives outside the round loop on purpose: the first round fills it and the second reads it.
    // Created inside, it would be empty each time and remembered paths would go untested.
    SafetyEngine::ResolveCache cache;
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(e.evaluate(c.path, c.scope, true, cache).toString(), c.want)
                << "path " << c.path << " round " << round;
}

TEST_F(SafetyOnDisk, CacheAgreesAsEntriesAndFoldersChange) {
    // Several entries of one folder in a row, with links among them, then the same names
    // after the folder was replaced by a link: a fresh cache judges as no cache does.
    const std::string h = _home;
    // These go into the same folder as the fixture's file.txt, so consecutive paths share a parent
    // and the cached parent is used for a plain file, a link and a missing name.
    _tree.file("home/proj/b.txt", "b");
    _tree.symlink("home/proj/c_link", h + "/proj/file.txt");
    _tree.file("home/proj/sub/d.txt", "d");
    // The list also covers a path beneath a plain file, the same entries reached through link_in,
    // and a name of PATH_MAX characters that the system refuses to look up.
    const std::vector<std::string> paths = {
        h + "/proj/file.txt", h + "/proj/b.txt",     h + "/proj/c_link",
        h + "/proj/missing",  h + "/proj/sub/d.txt", h + "/proj/file.txt/x",
        h + "/link_in/b.txt", h + "/link_in/c_link", h + "/" + std::string(PATH_MAX, 'a') + "/b"};
    const auto e = engine();
    // Shares one cache among all paths of a pass but starts each pass with a new one. A cache kept
    // across the rename below would still hold the folder's former real path, so a ResolveCache is
    // only good while the folders stay put.
    auto expectSame = [&](const char* when) {
        SafetyEngine::ResolveCache cache;
        for (const auto& p : paths)
            EXPECT_EQ(e.evaluate(p, h, true, cache).toString(), e.evaluate(p, h, true).toString())
                << when << ": " << p;
    };
    expectSame("before");
    // The folder moves out of the scope and a link takes over its name, so every path text stays
    // the same while its real location changes. Paths through link_in now pass two links.
    std::filesystem::rename(h + "/proj", _root + "/outside/proj");
    _tree.symlink("home/proj", _root + "/outside/proj");
    expectSame("after");
    SafetyEngine::ResolveCache cache;
    // expectSame only shows that both ways agree, which they could also do on a wrong answer.
    // These two checks pin the verdicts: b.txt now really lies in "outside", and c_link is still
    // refused as a link after the move.
    EXPECT_EQ(e.evaluate(h + "/proj/b.txt", h, true, cache).toString(),
              v("DENY(outsideScope)", _root + "/outside/proj/b.txt"));
    EXPECT_EQ(e.evaluate(h + "/proj/c_link", h, true, cache).block, SafetyBlock::symlink);
}

TEST_F(SafetyOnDisk, TextOnlyTouchesNothing) {
    const std::string h = _home;
    // With resolveOnDisk false the links go unnoticed: link_end, link_out and even link_ssh are
    // allowed under the names given. An ALLOW from text alone therefore says nothing about links.
    // Climbing with ".." is still caught, since that needs only the text.
    const std::vector<Case> cases = {
        {h + "/link_end", h, v("ALLOW", h + "/link_end")},
        {h + "/link_out/secret.txt", h, v("ALLOW", h + "/link_out/secret.txt")},
        {h + "/link_ssh/id_ed25519", h, v("ALLOW", h + "/link_ssh/id_ed25519")},
        {h + "/proj/../.ssh/id_ed25519", h, v("DENY(protectedPath)", h + "/.ssh/id_ed25519")},
        {h + "/proj/../../outside/secret.txt", h,
         v("DENY(outsideScope)", _root + "/outside/secret.txt")},
        {_root + "/scopelink/proj/file.txt", h,
         v("DENY(outsideScope)", _root + "/scopelink/proj/file.txt")},
    };
    expectAll(engine(), cases, false);
}

TEST_F(SafetyOnDisk, CanonicalizeAndScopeHelpers) {
    const auto e = engine();
    // scopelink leads to the home and link_in on to proj, so two links are resolved in one call.
    // Without disk access only the trailing slash goes.
    EXPECT_EQ(e.canonicalize(_root + "/scopelink/link_in/", true), _home + "/proj");
    EXPECT_EQ(e.canonicalize(_root + "/scopelink/link_in/", false), _root + "/scopelink/link_in");
    // Unlike evaluate, which refuses a link at the end, canonicalize follows it to its target.
    EXPECT_EQ(e.canonicalize(_home + "/link_end", true), _home + "/proj/file.txt");
    // A relative path is cleaned but stays relative; it is not joined to the working directory.
    EXPECT_EQ(e.canonicalize("rel/../x", true), "x");
    EXPECT_TRUE(e.isWithinScope(_home + "/proj", _home));
    EXPECT_FALSE(e.isWithinScope(_home + "x", _home));
    // Too long for the system to resolve: kept as text.
    const std::string longPath = _home + "/" + std::string(PATH_MAX, 'a') + "/b";
    EXPECT_EQ(e.canonicalize(longPath, true), longPath);
    // A failed lookup is no reason for refusal by itself: the long path is judged by its text,
    // which lies in the scope and on no list.
    EXPECT_EQ(e.evaluate(longPath, _home, true).block, SafetyBlock::none);
}

TEST_F(SafetyOnDisk, UnreadableParent) {
    // Root can enter a folder whatever its mode, so the lookup would succeed and the case could
    // not be produced.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const std::string locked = _tree.dir("home/locked");
    _tree.file("home/locked/inner.txt", "x");
    ::chmod(locked.c_str(), 0);
    // The verdict is taken while the folder has mode 0 and compared only after the mode is
    // restored, so a failing check cannot leave behind a folder that is hard to remove.
    const auto verdict = engine().evaluate(locked + "/inner.txt", _home, true);
    ::chmod(locked.c_str(), 0700);
    // With the folder closed, inner.txt cannot be examined, and the answer falls back to the text.
    EXPECT_EQ(verdict.toString(), v("ALLOW", locked + "/inner.txt"));
}

TEST_F(SafetyOnDisk, MacosProfileOnDisk) {
    // The macOS lists judged on a POSIX disk: /tmp-style links resolve before the lists apply.
    const SafetyEngine e(OsProfile::macos(_home));
    // The short form of evaluate looks at the disk by default: the result names proj and not
    // link_in, which text alone could not tell.
    EXPECT_EQ(e.evaluate(_home + "/link_in/file.txt", _home).toString(),
              v("ALLOW", _home + "/proj/file.txt"));
    EXPECT_EQ(e.evaluate(_home + "/link_end", _home).block, SafetyBlock::symlink);
}

// The data folder is known by its real path too: a home reached through a link must not hide it.
TEST_F(SafetyOnDisk, DataDirectoryThroughLinkedHome) {
    _tree.file("home/.vantorra/logs/vantorra.log", "log");
    const SafetyEngine viaLink(OsProfile::linux(_root + "/scopelink"));
    // The engine knows its home only as "scopelink". The first path uses the real location and the
    // second goes through the link; both have to be recognised as the same data folder.
    for (const std::string& path :
         {_home + "/.vantorra/logs/vantorra.log", _root + "/scopelink/.vantorra/logs"}) {
        EXPECT_EQ(viaLink.evaluate(path, _root, true).block, SafetyBlock::dataDirectory) << path;
    }
    // A control: only the data folder is refused, not everything beneath the linked home.
    EXPECT_EQ(viaLink.evaluate(_home + "/proj", _root, true).block, SafetyBlock::none);
}
