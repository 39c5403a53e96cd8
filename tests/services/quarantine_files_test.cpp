/*
 * Tries moves, removal and journal writing on real temporary trees. Moves are checked as plain
 * renames, as forced copies and across a tmpfs mount; the round trip compares snapshots taken
 * before, between and after. Tests that mount need root and skip themselves where mounting is not
 * possible.
 */
#include "services/quarantine_files.h"

#include "support/force_copy.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "util/posix_fs.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vantorra;
namespace qf = vantorra::quarantine_files;
using vantorra::test::TempTree;

namespace {

using vantorra::test::readAll;

// st_blocks counts units of 512 bytes whatever the file system's block size, so this is the space
// really used, not the length. lstat measures a link itself, and a failed call gives 0 because st
// starts zeroed.
long long allocatedBytes(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return (long long)st.st_blocks * 512;
}

// Moves the awkward tree from `a` to `b` and back, checking that nothing changed either way.
void roundTrip(const std::string& a, const std::string& b) {
    const long long sparse = vantorra::test::buildAwkwardTree(a);
    const auto before = vantorra::test::snapshot(a);
    // Guards the comparisons below, which would prove little if the snapshot came back nearly
    // empty.
    ASSERT_GT(before.size(), 15u);
    qf::move(a, b);
    EXPECT_FALSE(posix_fs::existsNoFollow(a));
    EXPECT_EQ(vantorra::test::snapshot(b), before);
    EXPECT_LT(allocatedBytes(b + "/sparse.img"), sparse / 8) << "holes were filled";
    EXPECT_EQ(readAll(b + "/rel-link/c/deep.txt"), "deep");  // the link still resolves
    qf::move(b, a);
    EXPECT_FALSE(posix_fs::existsNoFollow(b));
    EXPECT_EQ(vantorra::test::snapshot(a), before);
    // rfind with position 0 tests for a prefix: a leftover partial gives 0, any other name npos.
    for (const auto& entry : std::filesystem::directory_iterator(posix_fs::parentOf(b)))
        EXPECT_EQ(entry.path().filename().native().rfind(".vantorra-partial", 0),
                  std::string::npos);
}

}  // namespace

TEST(QuarantineFiles, RenameNeverReplacesWhatIsAtTheTarget) {
    TempTree t;
    const auto from = t.file("from", "mine");
    const auto to = t.file("to", "theirs");
    // A plain rename would silently replace the file at the target; the move has to refuse and
    // leave both as they were.
    EXPECT_THROW(qf::move(from, to), qf::FileSystemError);
    EXPECT_EQ(readAll(from), "mine");
    EXPECT_EQ(readAll(to), "theirs");
    EXPECT_THROW(qf::move(t / "missing", t / "x"), qf::FileSystemError);
}

TEST(QuarantineFiles, CopyFallbackCarriesEveryKindOfEntryAndKeepsAttributes) {
    TempTree t;
    // Stays in force to the end of the test, so the single file and the link below are copied as
    // well.
    vantorra::test::ForceCopy force;
    roundTrip(t / "tree", t / "moved");
    // A single file and a single link take the same road.
    const auto file = t.file("one file", "x");
    ::chmod(file.c_str(), 0604);
    const auto before = vantorra::test::snapshot(file);
    qf::move(file, t / "one file moved");
    EXPECT_EQ(vantorra::test::snapshot(t / "one file moved"), before);
    // The target does not exist, so the move can only succeed by recreating the link and not
    // following it.
    const auto link = t.symlink("link", "/nonexistent/target");
    qf::move(link, t / "link moved");
    EXPECT_EQ(std::filesystem::read_symlink(t / "link moved"), "/nonexistent/target");
}

TEST(QuarantineFiles, MovesAcrossRealFileSystems) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree t;
    const std::string mnt = t.dir("mnt");
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    struct stat a {
    }, b{};
    ::stat(t.path().c_str(), &a);
    ::stat(mnt.c_str(), &b);
    // Differing devices show that the mount took effect. A rename cannot cross them, so the move
    // has to copy here without being forced.
    EXPECT_NE(a.st_dev, b.st_dev);
    // A fatal assertion inside the helper returns only from the helper, so the unmount below is
    // still reached.
    roundTrip(t / "tree", mnt + "/moved");
    ::umount2(mnt.c_str(), MNT_DETACH);
}

TEST(QuarantineFiles, FailedCopyLeavesTheSourceWholeAndNoPartialBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree t;
    const std::string mnt = t.dir("small");
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    // 3 << 20 is 3 MiB, against a mount of 1 MiB.
    t.file("big/data", std::string(3 << 20, 'd'));  // does not fit
    const auto before = vantorra::test::snapshot(t / "big");
    std::string error;
    try {
        qf::move(t / "big", mnt + "/big");
    } catch (const qf::FileSystemError& e) {
        error = e.what();
    }
    // The message names the full disk, not the source it was reading.
    EXPECT_EQ(error.find("Cannot write " + mnt + "/"), 0u) << error;
    EXPECT_EQ(vantorra::test::snapshot(t / "big"), before);
    EXPECT_TRUE(std::filesystem::is_empty(mnt));
    ::umount2(mnt.c_str(), MNT_DETACH);
}

TEST(QuarantineFiles, RemoveTreeDeletesLinksNotTheirTargets) {
    TempTree t;
    t.file("keep/precious", "p");
    t.symlink("doomed/link", t / "keep");
    t.file("doomed/ro/file");
    ::chmod((t / "doomed/ro").c_str(), 0500);
    // The folder with mode 0500 lacks write permission, so for anyone but root its file can be
    // unlinked only once the mode is changed.
    qf::removeTree(t / "doomed");
    EXPECT_FALSE(posix_fs::existsNoFollow(t / "doomed"));
    EXPECT_EQ(readAll(t / "keep/precious"), "p");
}

TEST(QuarantineFiles, JournalAppendsCompactLinesAndNeverThrows) {
    TempTree t;
    const auto path = t / "journal.log";
    // ordered_json keeps the keys as inserted; the plain json type would sort them and put "event"
    // before "ts".
    nlohmann::ordered_json line;
    line["ts"] = "x";
    line["event"] = "moved";
    line["from"] = "/a b";
    qf::appendJournalLine(path, line);
    // The byte 0xff is never valid UTF-8, and nlohmann's default dump throws on it. The journal
    // line must be written all the same, with U+FFFD (ef bf bd) in its place.
    line["from"] = std::string("/bad\xff");
    qf::appendJournalLine(path, line);
    EXPECT_EQ(readAll(path),
              "{\"ts\":\"x\",\"event\":\"moved\",\"from\":\"/a b\"}\n"
              "{\"ts\":\"x\",\"event\":\"moved\",\"from\":\"/bad\xef\xbf\xbd\"}\n");
    qf::appendJournalLine(t / "no/such/dir/journal.log", line);  // swallowed
}
