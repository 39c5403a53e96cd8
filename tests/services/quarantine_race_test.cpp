// Moves and deletes against a world that changes under them: folders swapped for links at an
// exact step, programs writing into a folder while it moves, mounts inside an item.
#include "services/quarantine_files.h"
#include "support/force_copy.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "util/posix_fs.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>

using namespace vantorra;
namespace qf = vantorra::quarantine_files;
namespace fs = std::filesystem;
using vantorra::test::readAll;
using vantorra::test::snapshot;
using vantorra::test::TempTree;

namespace {

// Runs `action` once, just before the `nth` step named `step`.
class AtStep {
public:
    AtStep(std::string step, int nth, std::function<void()> action) {
        qf::hooks().onStep = [step = std::move(step), nth, action = std::move(action),
                              seen = 0](const char* name) mutable {
            if (step == name && ++seen == nth) action();
        };
    }
    ~AtStep() { qf::hooks().onStep = nullptr; }
    AtStep(const AtStep&) = delete;
    AtStep& operator=(const AtStep&) = delete;
};

// Puts a link to `target` where the folder `dir` was (the folder itself moves aside).
void swapForLink(const std::string& dir, const std::string& target) {
    ASSERT_EQ(::rename(dir.c_str(), (dir + ".old").c_str()), 0) << dir;
    ASSERT_EQ(::symlink(target.c_str(), dir.c_str()), 0) << dir;
}

// The item S/shared/userdir/proj/cache, and a look-alike under S/precious that a link swapped
// in on the way would lead to.
struct RaceTree {
    TempTree t;
    std::string item = t / "S/shared/userdir/proj/cache";
    std::string precious = t / "S/precious";
    std::string target = t / "Q/item";
    RaceTree() {
        t.file("S/shared/userdir/proj/cache/a.txt", "a");
        t.file("S/shared/userdir/proj/cache/sub/b.txt", "b");
        t.file("S/precious/userdir/proj/cache/a.txt", "precious");
        t.file("S/precious/userdir/proj/cache/sub/b.txt", "precious b");
        t.dir("Q");
    }
};

struct RaceCase {
    const char* name;
    bool copy;  // across file systems
    const char* step;
    int nth;
    std::function<void(RaceTree&)> change;
    // What must hold after the move, given whether it threw and with what.
    std::function<void(RaceTree&, const std::optional<std::string>& error)> check;
};

void movedWhole(RaceTree& r, const std::optional<std::string>& error) {
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(readAll(r.target + "/a.txt"), "a");
    EXPECT_EQ(readAll(r.target + "/sub/b.txt"), "b");
}

void leftSub(RaceTree& r, const std::optional<std::string>& error) {
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("sub"), std::string::npos) << *error;
    EXPECT_EQ(readAll(r.target + "/sub/b.txt"), "b");
}

void keptNewWrites(RaceTree& r, const std::optional<std::string>& error) {
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("left in place"), std::string::npos) << *error;
    // The copy is what was there when copied; what changed or appeared stays at the source.
    EXPECT_EQ(readAll(r.target + "/a.txt"), "a");
    EXPECT_FALSE(posix_fs::existsNoFollow(r.target + "/new.txt"));
    EXPECT_EQ(readAll(r.item + "/a.txt"), "a and more");
    EXPECT_EQ(readAll(r.item + "/new.txt"), "new");
    EXPECT_EQ(readAll(r.item + "/sub/late/c.txt"), "c");
    // What was copied and stayed the same is gone from the source.
    EXPECT_FALSE(posix_fs::existsNoFollow(r.item + "/sub/b.txt"));
}

void leftThePipe(RaceTree& r, const std::optional<std::string>& error) {
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("a.txt"), std::string::npos) << *error;
    struct stat st {};
    ASSERT_EQ(::lstat((r.item + "/a.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The item changed while it was copied: it stays whole where it was.
    EXPECT_FALSE(posix_fs::existsNoFollow(r.target));
    EXPECT_EQ(readAll(r.item + "/sub/b.txt"), "b");
}

const std::string kProj = "S/shared/userdir/proj";
const std::string kShared = "S/shared";

void swapProj(RaceTree& r) {
    swapForLink(r.t / kProj, r.precious + "/userdir/proj");
}
void swapShared(RaceTree& r) {
    swapForLink(r.t / kShared, r.precious);
}

const RaceCase kRaces[] = {
    {"ParentSwappedAfterTheCopyStarts", true, "mkdir", 1, swapProj, movedWhole},
    {"AncestorSwappedAfterTheCopyStarts", true, "write", 1, swapShared, movedWhole},
    {"ParentSwappedBeforeTheCopyTakesItsName", true, "rename", 2, swapProj, movedWhole},
    {"ParentSwappedBeforeTheRename", false, "rename", 1, swapProj, movedWhole},
    {"AncestorSwappedBeforeTheRename", false, "rename", 1, swapShared, movedWhole},
    {"SubFolderSwappedDuringTheDelete", true, "unlink", 1,
     [](RaceTree& r) { swapForLink(r.item + "/sub", r.precious + "/userdir/proj/cache/sub"); },
     leftSub},
    {"WrittenWhileCopied", true, "rename", 2,
     [](RaceTree& r) {
         std::ofstream(r.item + "/a.txt", std::ios::app) << " and more";
         std::ofstream(r.item + "/new.txt") << "new";
         r.t.file("S/shared/userdir/proj/cache/sub/late/c.txt", "c");
     },
     keptNewWrites},
    // Nobody writes into the pipe: opening it for reading must not wait for a writer.
    {"FileSwappedForAPipeBeforeItIsOpened", true, "open", 1,
     [](RaceTree& r) {
         const std::string file = r.item + "/a.txt";
         ASSERT_EQ(::unlink(file.c_str()), 0);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
     },
     leftThePipe},
};

void PrintTo(const RaceCase& c, std::ostream* os) {
    *os << c.name;
}

class QuarantineRace : public ::testing::TestWithParam<RaceCase> {};

}  // namespace

TEST_P(QuarantineRace, NothingOutsideTheItemIsTouched) {
    const RaceCase& c = GetParam();
    RaceTree r;
    const auto preciousBefore = snapshot(r.precious);
    std::optional<test::ForceCopy> force;
    if (c.copy) force.emplace();
    std::optional<std::string> error;
    {
        const AtStep at(c.step, c.nth, [&] { c.change(r); });
        try {
            qf::move(r.item, r.target);
        } catch (const qf::FileSystemError& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(snapshot(r.precious), preciousBefore) << "the move reached through a link";
    c.check(r, error);
    for (const auto& entry : fs::directory_iterator(r.t / "Q"))
        EXPECT_EQ(entry.path().filename().native().rfind(".vantorra-partial-", 0),
                  std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuarantineRace, ::testing::ValuesIn(kRaces),
                         [](const auto& info) { return std::string(info.param.name); });

// A permanent delete takes the same road: a folder swapped for a link on the way is not
// followed, and a read-only folder opened up for the delete is never a link's target.
TEST(QuarantineRaceDelete, ADeleteNeverReachesThroughASwappedLink) {
    RaceTree r;
    const auto preciousBefore = snapshot(r.precious);
    swapProj(r);  // after the verdict, before the delete
    EXPECT_THROW(qf::removeTree(r.item), qf::FileSystemError);
    EXPECT_EQ(snapshot(r.precious), preciousBefore);
    // The opened-up folder: swapped for a link to a file just before its mode changes.
    const std::string victim = r.t.file("victim", "v");
    ::chmod(victim.c_str(), 0600);
    r.t.file("doomed/ro/f", "f");
    ::chmod((r.t / "doomed/ro").c_str(), 0500);
    {
        const AtStep at("chmod", 1, [&] { swapForLink(r.t / "doomed/ro", victim); });
        try {
            qf::removeTree(r.t / "doomed");
        } catch (const qf::FileSystemError&) {
        }
    }
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::chmod((r.t / "doomed/ro.old").c_str(), 0700);
}

namespace {

// A tmpfs mounted inside an item for the length of a test.
class InnerMount {
public:
    explicit InnerMount(std::string dir) : _dir(std::move(dir)) {
        fs::create_directories(_dir);
        _mounted = ::geteuid() == 0 && ::mount("tmpfs", _dir.c_str(), "tmpfs", 0, "size=8m") == 0;
    }
    ~InnerMount() {
        if (_mounted) ::umount2(_dir.c_str(), MNT_DETACH);
    }
    InnerMount(const InnerMount&) = delete;
    InnerMount& operator=(const InnerMount&) = delete;
    bool mounted() const { return _mounted; }

private:
    std::string _dir;
    bool _mounted = false;
};

bool isMountedAt(const std::string& dir) {
    struct stat a {
    }, b{};
    return ::stat(dir.c_str(), &a) == 0 && ::stat(posix_fs::parentOf(dir).c_str(), &b) == 0 &&
           a.st_dev != b.st_dev;
}

class QuarantineMounts : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(QuarantineMounts, AMountInsideAnItemIsNeverCrossed) {
    TempTree t;
    t.file("item/a.txt", "a");
    const std::string mnt = t / "item/mnt";
    InnerMount inner(mnt);
    if (!inner.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs inside the item";
    t.file("item/mnt/m.txt", "mounted");
    std::optional<test::ForceCopy> force;
    if (GetParam()) force.emplace();
    std::string error;
    try {
        qf::move(t / "item", t / "moved");
    } catch (const qf::SourceLeftError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find(mnt), std::string::npos) << error;
    EXPECT_EQ(readAll(t / "moved/a.txt"), "a");
    EXPECT_FALSE(posix_fs::existsNoFollow(t / "moved/mnt"));
    EXPECT_FALSE(posix_fs::existsNoFollow(t / "item/a.txt"));
    EXPECT_TRUE(isMountedAt(mnt));
    EXPECT_EQ(readAll(mnt + "/m.txt"), "mounted");

    // Deleting the folder around the mount leaves what is mounted.
    t.file("item/b.txt", "b");
    EXPECT_THROW(qf::removeTree(t / "item"), qf::FileSystemError);
    EXPECT_FALSE(posix_fs::existsNoFollow(t / "item/b.txt"));
    EXPECT_EQ(readAll(mnt + "/m.txt"), "mounted");
    // Nor is a mount point itself ever taken.
    EXPECT_THROW(qf::removeTree(mnt), qf::FileSystemError);
    EXPECT_THROW(qf::move(mnt, t / "m"), qf::FileSystemError);
    EXPECT_EQ(readAll(mnt + "/m.txt"), "mounted");
}

INSTANTIATE_TEST_SUITE_P(Roads, QuarantineMounts, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? std::string("Copy") : std::string("Rename");
                         });

// Hard links inside an item stay one file; extended attributes and ACLs come along.
TEST(QuarantineCopy, KeepsHardLinksAttributesAndAcls) {
    TempTree t;
    test::ForceCopy force;
    const std::string one = t.file("item/one", "shared data");
    ASSERT_EQ(::link(one.c_str(), (t / "item/sub-two").c_str()), 0);
    fs::create_directories(t / "item/sub");
    ASSERT_EQ(::link(one.c_str(), (t / "item/sub/three").c_str()), 0);
    const std::string note = "kept";
    if (::setxattr(one.c_str(), "user.note", note.data(), note.size(), 0) != 0)
        GTEST_SKIP() << "extended attributes are not supported here";
    ASSERT_EQ(::setxattr((t / "item/sub").c_str(), "user.note", "dir", 3, 0), 0);
    // An access ACL granting user 4321 read: owner rw, named user r, group r, mask r, other none.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 6, 0xffffffff},
                             {0x02, 4, 4321},
                             {0x04, 4, 0xffffffff},
                             {0x10, 4, 0xffffffff},
                             {0x20, 0, 0xffffffff}};
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    const bool withAcl =
        ::setxattr(one.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    struct stat before {};
    ::stat(one.c_str(), &before);

    qf::move(t / "item", t / "moved");
    struct stat a {
    }, b{}, c{};
    ASSERT_EQ(::stat((t / "moved/one").c_str(), &a), 0);
    ASSERT_EQ(::stat((t / "moved/sub-two").c_str(), &b), 0);
    ASSERT_EQ(::stat((t / "moved/sub/three").c_str(), &c), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_ino, c.st_ino);
    EXPECT_EQ(a.st_nlink, 3u);
    EXPECT_EQ(a.st_mode, before.st_mode);
    char value[64] = {};
    ASSERT_EQ(::getxattr((t / "moved/one").c_str(), "user.note", value, sizeof value), 4);
    EXPECT_EQ(std::string(value, 4), "kept");
    ASSERT_EQ(::getxattr((t / "moved/sub").c_str(), "user.note", value, sizeof value), 3);
    EXPECT_EQ(std::string(value, 3), "dir");
    if (withAcl) {
        std::string got(acl.size() + 16, '\0');
        const ssize_t n = ::getxattr((t / "moved/one").c_str(), "system.posix_acl_access",
                                     got.data(), got.size());
        ASSERT_EQ(n, ssize_t(acl.size()));
        got.resize(size_t(n));
        EXPECT_EQ(got, acl);
    }
}
