/*
 * Exercises the posix_fs helpers against real files, pipes, links and a child process, with most
 * tests building their own temporary tree. The helpers report failure in different ways, and the
 * tests pin each one: an Fd that is not ok, a false or -1 with errno set, an error number as the
 * return value, or an optional that holds the failed step. Much of the coverage concerns symbolic
 * links, which must be seen as entries in their own right and not followed or written through.
 */
#include "util/posix_fs.h"

#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace pfs = vantorra::posix_fs;
using vantorra::test::readAll;
using vantorra::test::TempTree;

namespace {

mode_t modeOf(const std::string& path) {
    // lstat describes a link itself, not its target, so S_ISREG on the result shows whether a link
    // was really replaced. A failed lookup gives 0, which matches no file type.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(PosixFs, PathParts) {
    const struct {
        const char* path;
        const char* parent;
        const char* base;
    } cases[] = {
        {"/a/b/c", "/a/b", "c"}, {"/a", "/", "a"}, {"a", ".", "a"},
        {"a/b", "a", "b"},       {"/", "/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pfs::parentOf(c.path), c.parent) << c.path;
        EXPECT_EQ(pfs::baseName(c.path), c.base) << c.path;
    }
    EXPECT_EQ(pfs::join("/a", "b"), "/a/b");
    EXPECT_EQ(pfs::join("/", "b"), "/b");
    // An empty folder adds no slash, as "/b" would turn a relative name into an absolute one.
    EXPECT_EQ(pfs::join("", "b"), "b");
}

TEST(PosixFs, FdClosesOnceAndMovesOwnership) {
    TempTree t;
    const std::string f = t.file("f", "x");
    // Kept outside the scope so that the number can still be probed after both owners are gone.
    int raw;
    {
        pfs::Fd a = pfs::open(f, O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(a.ok());
        raw = a.get();
        pfs::Fd b = std::move(a);
        EXPECT_FALSE(a.ok());  // NOLINT(bugprone-use-after-move): a moved-from Fd is empty
        EXPECT_EQ(b.get(), raw);
        // F_GETFD fails on a closed descriptor, which makes it a test for openness that changes
        // nothing.
        EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed with its last owner
    EXPECT_FALSE(pfs::open(t / "missing", O_RDONLY).ok());
}

TEST(PosixFs, ReadsAndWritesWholeBuffers) {
    TempTree t;
    const std::string f = t / "data";
    const std::string big(300000, 'q');
    {
        pfs::Fd fd = pfs::open(f, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_TRUE(pfs::writeAll(fd.get(), big));
        // Overwrites bytes 10 and 11 in place, so the size stays 300000.
        ASSERT_TRUE(pfs::pwriteAll(fd.get(), "AB", 2, 10));
    }
    pfs::Fd fd = pfs::open(f, O_RDONLY | O_CLOEXEC);
    std::string head(12, '\0');
    ASSERT_EQ(pfs::preadFull(fd.get(), head.data(), head.size(), 0), 12);
    EXPECT_EQ(head, "qqqqqqqqqqAB");
    std::string all;
    // The positioned read above left the file offset at 0, so this read still gets the full 300000
    // bytes.
    ASSERT_TRUE(pfs::readToEnd(fd.get(), all));
    EXPECT_EQ(all.size(), big.size());
    // Past the end a read is short, not an error.
    char tail[8];
    // Starts at 299997, where 3 of the 8 requested bytes remain.
    EXPECT_EQ(pfs::preadFull(fd.get(), tail, sizeof tail, off_t(big.size()) - 3), 3);
    std::string limited;
    // The full read left the offset at the end. Without the rewind there would be nothing left to
    // read, and the limit of 1000 would not be reached.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    EXPECT_FALSE(pfs::readToEnd(fd.get(), limited, 1000));
}

TEST(PosixFs, ReadsFromAPipeUntilItCloses) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pfs::Fd in(fds[0]);
    {
        // The write end has to close with this scope: a reader sees the end of a pipe only when no
        // writer is left, so readToEnd would otherwise block. Both texts are short enough to sit
        // in the pipe until then.
        pfs::Fd out(fds[1]);
        ASSERT_TRUE(pfs::writeAll(out.get(), "first "));
        ASSERT_TRUE(pfs::writeAll(out.get(), "second"));
    }
    std::string got;
    ASSERT_TRUE(pfs::readToEnd(in.get(), got));
    EXPECT_EQ(got, "first second");
}

TEST(PosixFs, AppendsToAFile) {
    TempTree t;
    const std::string f = t / "log";
    ASSERT_TRUE(pfs::appendToFile(f, "one\n"));
    ASSERT_TRUE(pfs::appendToFile(f, "two\n"));
    EXPECT_EQ(readAll(f), "one\ntwo\n");
    EXPECT_FALSE(pfs::appendToFile(t / "no/such/dir/log", "x"));
}

TEST(PosixFs, WaitsForAChild) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit skips the exit handlers and buffered output the child copied from the test process,
    // which exit would run a second time.
    if (pid == 0) ::_exit(7);
    int status = 0;
    ASSERT_EQ(pfs::waitPid(pid, &status), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(PosixFs, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
    TempTree t;
    const std::string f = t.file("m.json", "old");
    // The result holds a failure, so an empty one means success.
    ASSERT_FALSE(pfs::writeFileAtomically(f, "new content", 0644));
    EXPECT_EQ(readAll(f), "new content");
    EXPECT_EQ(
        modeOf(f) & 0777, 0644 & ~[] {
            // The umask can only be read by setting it, hence the swap to 0 and straight back.
            // With a umask of 027, the expected mode is 0640.
            const mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());
    // A link at the target is replaced, never written through.
    const std::string victim = t.file("victim", "keep");
    const std::string link = t.symlink("key", victim);
    ASSERT_FALSE(pfs::writeFileAtomically(link, "secret", 0600, true));
    EXPECT_EQ(readAll(victim), "keep");
    EXPECT_TRUE(S_ISREG(modeOf(link)));
    EXPECT_EQ(modeOf(link) & 0777, 0600u);
    // Counting entries catches a leftover temporary file whatever its name.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(t.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3);  // m.json, victim, key
}

TEST(PosixFs, AtomicWriteReportsWhereItFailed) {
    TempTree t;
    const auto missing = pfs::writeFileAtomically(t / "none/f", "x", 0644);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->step, pfs::WriteFailure::Step::create);
    EXPECT_EQ(missing->error, ENOENT);
    // A folder in the way: the content is written, the rename is refused.
    t.dir("taken/inner");
    const auto taken = pfs::writeFileAtomically(t / "taken", "x", 0644);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->step, pfs::WriteFailure::Step::rename);
    // The temporary file carries the process id in its name and must be gone after the failed
    // rename too.
    EXPECT_FALSE(std::filesystem::exists(t / ("taken.partial-" + std::to_string(::getpid()))));
}

TEST(PosixFs, RenameNeverReplaces) {
    TempTree t;
    const std::string a = t.file("a", "A");
    const std::string b = t.file("b", "B");
    EXPECT_EQ(pfs::renameNoReplace(a, b), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readAll(b), "B");
    // The link's target does not exist, but the name itself is taken, and that is enough to refuse
    // the rename.
    const std::string dangling = t.symlink("d", "nowhere");
    EXPECT_EQ(pfs::renameNoReplace(a, dangling), -1);
    EXPECT_EQ(pfs::renameNoReplace(a, t / "c"), 0);
    EXPECT_EQ(readAll(t / "c"), "A");
    EXPECT_FALSE(std::filesystem::exists(a));
}

TEST(PosixFs, MakeDirsCreatesTheMissingParents) {
    TempTree t;
    EXPECT_EQ(pfs::makeDirs(t / "x/y/z", 0700), 0);
    EXPECT_TRUE(S_ISDIR(modeOf(t / "x/y/z")));
    EXPECT_EQ(modeOf(t / "x/y") & 0777, 0700u);
    EXPECT_EQ(pfs::makeDirs(t / "x/y", 0700), 0);  // already there
    t.file("file", "f");
    // makeDirs returns the error number itself, so errno is not consulted here.
    EXPECT_EQ(pfs::makeDirs(t / "file", 0700), ENOTDIR);
    EXPECT_EQ(pfs::makeDirs(t / "file/sub", 0700), ENOTDIR);
}

TEST(PosixFs, SeesEntriesWithoutFollowingLinks) {
    TempTree t;
    t.file("file", "f");
    t.symlink("dangling", t / "missing");
    t.symlink("toDir", t / "sub");
    const struct {
        const char* name;
        bool exists;
    } cases[] = {{"file", true},     {"dangling", true},        {"toDir", true},
                 {"missing", false}, {"missing/deeper", false}, {"file/under", false}};
    for (const auto& c : cases) EXPECT_EQ(pfs::existsNoFollow(t / c.name), c.exists) << c.name;
}

TEST(PosixFs, MakesAFolderOnlyWhereNothingIs) {
    TempTree t;
    t.file("file", "f");
    t.symlink("dangling", t / "missing");
    EXPECT_TRUE(pfs::makeDirExclusive(t / "new", 0700));
    EXPECT_EQ(modeOf(t / "new") & 0777, 0700u);
    for (const char* taken : {"new", "file", "dangling"}) {
        // Cleared so that EEXIST must come from this call and not from the previous round.
        errno = 0;
        EXPECT_FALSE(pfs::makeDirExclusive(t / taken, 0700)) << taken;
        EXPECT_EQ(errno, EEXIST) << taken;
    }
    EXPECT_FALSE(std::filesystem::exists(t / "missing"));  // never created through the link
    EXPECT_FALSE(pfs::makeDirExclusive(t / "absent/child", 0700));
    EXPECT_EQ(errno, ENOENT);
}

TEST(PosixFs, OpensAFolderWithoutFollowingAnyLink) {
    TempTree t;
    t.file("a/b/c/f", "f");
    t.symlink("link", t / "a");
    EXPECT_TRUE(pfs::openDirNoFollow(t / "a/b/c").ok());
    // Doubled slashes, "." parts and a trailing slash are accepted, while the table below shows
    // ".." refused with EINVAL, even where it would lead to a real folder.
    EXPECT_TRUE(pfs::openDirNoFollow(t.path() + "//a/./b/").ok());
    const struct {
        std::string path;
        // A link gives ELOOP both in the middle of the path and as its last part.
        int error;
    } refused[] = {{t / "link/b", ELOOP},    {t / "link", ELOOP},    {t / "a/b/c/f", ENOTDIR},
                   {t / "a/../a/b", EINVAL}, {"relative/a", EINVAL}, {t / "none", ENOENT}};
    for (const auto& r : refused) {
        errno = 0;
        EXPECT_FALSE(pfs::openDirNoFollow(r.path).ok()) << r.path;
        EXPECT_EQ(errno, r.error) << r.path;
    }
    // Missing folders are made with the mode given; a link on the way still stops it.
    ASSERT_TRUE(pfs::openDirNoFollow(t / "a/new/deeper", mode_t(0700)).ok());
    EXPECT_EQ(modeOf(t / "a/new") & 07777, 0700u);
    EXPECT_FALSE(pfs::openDirNoFollow(t / "link/other", mode_t(0700)).ok());
    // Looks in the link's real target, where a folder made through "link" would have appeared.
    EXPECT_FALSE(std::filesystem::exists(t / "a/other"));
}

TEST(PosixFs, ListsMountPoints) {
    const auto points = pfs::mountPoints();
    // The root is mounted on any running system, so it is the one entry that can be expected
    // everywhere.
    EXPECT_NE(std::find(points.begin(), points.end(), "/"), points.end());
}
