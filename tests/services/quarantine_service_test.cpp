/*
 * Runs a QuarantineService against a temporary home and checks what it leaves in four places: the
 * returned outcome, the batch folder, its manifest.json and the journal. A typical test creates
 * files through TempTree, wraps their paths with finding(), calls quarantine with the scope, and
 * then reads the result back through listBatches, restore or empty. events() and journal() turn
 * the journal file into values that can be compared, so the order of steps is tested as well as
 * their result. Other tests write manifests or journal lines by hand to imitate edited, damaged or
 * interrupted state. Two tests mount a tmpfs as a second file system and skip themselves where
 * that is not possible.
 */
#include "services/quarantine_service.h"

#include "services/quarantine_files.h"
#include "support/force_copy.h"
#include "support/test_support.h"
#include "util/posix_fs.h"
#include "util/timestamps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

using namespace vantorra;
using vantorra::test::TempTree;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using vantorra::test::readAll;

bool exists(const std::string& p) {
    return posix_fs::existsNoFollow(p);
}

// Sets or clears the immutable attribute of a folder (nothing inside it can then be deleted,
// not even by root); false where the file system or the process cannot.
bool setImmutable(const std::string& path, bool on) {
    // The ioctls below need a descriptor, and O_DIRECTORY makes the open fail for anything but a
    // folder, so a regular file can't be flagged by mistake.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // FS_IOC_SETFLAGS replaces the whole set of flags, so the present ones are read first and just
    // the immutable bit is changed; otherwise other attributes of the folder would be lost.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// A tmpfs mounted over a folder for the length of a test.
class ScopedTmpfs {
public:
    // The folder has to exist before it can serve as a mount point. A failed mount is not an error
    // here: mounted() then gives false and the test decides to skip.
    explicit ScopedTmpfs(std::string dir) : _dir(std::move(dir)) {
        fs::create_directories(_dir);
        // The user check comes first, so the mount call is not even tried without root.
        _mounted = ::geteuid() == 0 && ::mount("tmpfs", _dir.c_str(), "tmpfs", 0, "size=64m") == 0;
    }
    // MNT_DETACH takes the mount out of the tree at once even if something inside is still in use,
    // where a plain unmount would fail as busy. As a local of the test body, the guard goes before
    // the fixture's members do.
    ~ScopedTmpfs() {
        if (_mounted) ::umount2(_dir.c_str(), MNT_DETACH);
    }
    bool mounted() const { return _mounted; }

private:
    std::string _dir;
    bool _mounted = false;
};

// Size and file count are what the caller claims and are not measured on disk, so tests can pick
// numbers that are easy to recognise in totals. The id is the same for all findings made here;
// tests tell them apart by path.
Finding finding(const std::string& path, std::int64_t size = 10, std::int64_t files = 1,
                ClutterCategory category = ClutterCategory::devArtifact,
                RiskTier tier = RiskTier::low) {
    Finding f;
    f.id = "f-0";
    f.path = path;
    f.name = posix_fs::baseName(path);
    f.sizeBytes = size;
    f.fileCount = files;
    f.category = category;
    f.tier = tier;
    return f;
}

// googletest builds a new fixture object for each test, so no test sees the batches or journal of
// another.
class QuarantineServiceTest : public ::testing::Test {
protected:
    // The safety engine gets a Linux profile for the temporary home, so its idea of the user's
    // home is the test tree and not the home of whoever runs the tests.
    QuarantineServiceTest()
        : home(t.dir("home")),
          scope(t.dir("home/work")),
          service(home, SafetyEngine(OsProfile::linux(home))) {}

    // Parses the journal line by line. Json::parse throws on a line that is not one complete JSON
    // value, so calling this also checks that records are not split over lines or run together.
    std::vector<Json> journal() const {
        std::vector<Json> lines;
        std::istringstream in(readAll(service.journalPath()));
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        return lines;
    }
    // Reduces the journal to its event names in the order written, which lets a test compare a
    // whole sequence of steps in one go.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& j : journal()) out.push_back(j["event"]);
        return out;
    }
    // Puts arbitrary text where the service looks for a manifest, without going through the
    // service. The id names just the folder; the text may claim another one. The temporary stream
    // is closed at the end of its statement, so the text is on disk before the caller lists
    // batches.
    std::string writeManifest(const std::string& id, const std::string& text) const {
        std::string dir = service.quarantineDir() + "/" + id;
        fs::create_directories(dir);
        std::ofstream(dir + "/manifest.json", std::ios::binary) << text;
        return dir;
    }

    // Members are initialised in this order, and each later one uses an earlier one: home and
    // scope come from t, and service takes home. Reordering them would read unconstructed objects.
    TempTree t;
    std::string home;
    std::string scope;
    QuarantineService service;
};

}  // namespace

// Compares the manifest byte for byte, so key order, indentation, number format and the absence of
// a final newline are all pinned. A change to the format has to be made here too.
TEST_F(QuarantineServiceTest, MovesFindingsAndWritesTheManifestExactly) {
    t.file("home/work/a/node_modules/x.js", "a");
    t.file("home/work/b/node_modules/y.js", "b");
    // The files hold one byte each while the findings claim 100 and 50 bytes, 7 and 3 files. The
    // totals of 150 and 10 below show that the claimed numbers are carried over, not measured
    // again.
    const auto out = service.quarantine(
        {finding(scope + "/a/node_modules", 100, 7),
         finding(scope + "/b/node_modules", 50, 3, ClutterCategory::logs, RiskTier::review)},
        scope);
    EXPECT_FALSE(out.hasErrors());
    const auto& b = out.batch;
    // regex_match has to match the whole id, so anything after the eight digits, the dash and the
    // six digits would fail here.
    EXPECT_TRUE(std::regex_match(b.id, std::regex("\\d{8}-\\d{6}")));
    EXPECT_EQ(b.directory, service.quarantineDir() + "/" + b.id);
    ASSERT_EQ(b.items.size(), 2u);
    // Both folders are called node_modules and land side by side in one flat batch folder; the
    // index in front keeps them from colliding.
    EXPECT_EQ(b.items[0].quarantinePath, b.directory + "/0_node_modules");
    EXPECT_EQ(b.items[1].quarantinePath, b.directory + "/1_node_modules");
    EXPECT_EQ(readAll(b.directory + "/1_node_modules/y.js"), "b");
    EXPECT_FALSE(exists(scope + "/a/node_modules"));
    EXPECT_EQ(b.totalBytes(), 150);
    EXPECT_EQ(b.totalFiles(), 10);

    // The clock is not fixed, so the expected text is built from the timestamp in the returned
    // batch and its form is checked separately.
    const std::string ts = timestamps::iso(b.timestamp);
    EXPECT_TRUE(
        std::regex_match(ts, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}")));
    const std::string expected =
        "{\n  \"id\": \"" + b.id + "\",\n  \"timestamp\": \"" + ts + "\",\n  \"scopeRoot\": \"" +
        scope + "\",\n  \"directory\": \"" + b.directory +
        "\",\n  \"restored\": false,\n  \"items\": [\n    {\n      \"originalPath\": \"" + scope +
        "/a/node_modules\",\n      \"quarantinePath\": \"" + b.directory +
        "/0_node_modules\",\n      \"sizeBytes\": 100,\n      \"fileCount\": 7,\n"
        "      \"category\": \"devArtifact\",\n      \"tier\": \"low\"\n    },\n    {\n"
        "      \"originalPath\": \"" +
        scope + "/b/node_modules\",\n      \"quarantinePath\": \"" + b.directory +
        "/1_node_modules\",\n      \"sizeBytes\": 50,\n      \"fileCount\": 3,\n"
        "      \"category\": \"logs\",\n      \"tier\": \"review\"\n    }\n  ]\n}";
    EXPECT_EQ(readAll(b.directory + "/manifest.json"), expected);

    // An intent is written before its move and a moved line after it. An intent without a moved
    // line is how an interrupted item shows up, which the start-up test further down relies on.
    EXPECT_EQ(events(), (std::vector<std::string>{"batch_begin", "intent", "moved", "intent",
                                                  "moved", "batch_done"}));
    const auto lines = journal();
    const std::string raw = readAll(service.journalPath());
    // Works as a test for compact output as long as no journalled path itself contains a colon
    // followed by a space.
    EXPECT_EQ(raw.find(": "), std::string::npos);  // compact
    EXPECT_EQ(raw.back(), '\n');
    std::vector<std::string> keys;
    // Json is an ordered_json here, so iterating gives the keys in the order they stand in the
    // file and not sorted by name.
    for (const auto& [k, v] : lines.front().items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ts", "event", "id", "scopeRoot", "count"}));
    EXPECT_EQ(lines.front()["count"], 2);
    keys.clear();
    for (const auto& [k, v] : lines.back().items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ts", "event", "id", "moved", "errors"}));
    EXPECT_EQ(lines[1]["from"], scope + "/a/node_modules");
    EXPECT_EQ(lines[1]["to"], b.directory + "/0_node_modules");

    // Listing reads the manifest back from disk, so equality with the returned batch shows that
    // the fields survive the round trip, the milliseconds of the timestamp included.
    EXPECT_EQ(service.listBatches(), std::vector<QuarantineBatch>{b});
}

// One call mixes five findings, of which one can be moved. A refusal must not stop the findings
// after it.
TEST_F(QuarantineServiceTest, RefusalsMissingPathsAndCanonicalKeys) {
    t.file("outside/file", "o");
    t.file("home/work/real/cache/c", "c");
    t.symlink("home/work/via", scope + "/real");  // a link in a parent folder is followed
    t.file("home/work/target", "t");
    t.symlink("home/work/swapped", scope + "/target");  // a link at the end is refused
    const std::string outside = t.path() + "/outside/file";
    const auto out = service.quarantine(
        {finding(outside), finding(scope + "/gone"), finding(scope + "/via/cache"),
         finding("relative/x"), finding(scope + "/swapped")},
        scope);
    // Errors keep the order of the findings and are keyed by the path as the caller gave it. The
    // one moved item has no entry.
    EXPECT_EQ(
        out.errors.entries(),
        (std::vector<PathMessages::Entry>{
            {outside,
             "Blocked by safety engine: Path escapes the chosen scope after canonicalization"},
            {scope + "/gone", "No longer exists"},
            {"relative/x", "Blocked by safety engine: Path is not absolute"},
            {scope + "/swapped",
             "Blocked by safety engine: Path is a symlink; links are never deleted"}}));
    ASSERT_EQ(out.batch.items.size(), 1u);
    // The finding said via/cache, but the batch records the resolved path real/cache, so a later
    // restore does not depend on the link still being there.
    EXPECT_EQ(out.batch.items[0].originalPath, scope + "/real/cache");
    // The prefix is the position in the list of findings, not a count of moved items: outside is
    // 0, gone is 1, via/cache is 2.
    EXPECT_EQ(out.batch.items[0].quarantinePath, out.batch.directory + "/2_cache");
    EXPECT_TRUE(exists(outside));
    // Neither the refused link nor the file it points to was touched.
    EXPECT_TRUE(fs::is_symlink(scope + "/swapped"));
    EXPECT_EQ(readAll(scope + "/target"), "t");
    // The order follows the findings: blocked, missing, one intent and moved pair, then two more
    // blocked ones.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"batch_begin", "skip_blocked", "skip_missing", "intent",
                                        "moved", "skip_blocked", "skip_blocked", "batch_done"}));
    EXPECT_EQ(journal()[1]["path"], outside);
    // The journal holds the bare reason; the "Blocked by safety engine: " prefix is added for the
    // outcome's error text.
    EXPECT_EQ(journal()[1]["reason"], "Path escapes the chosen scope after canonicalization");
}

// The path does lie under the scope "/", so being in scope is not enough to be moved. The batch
// folder and a manifest with an empty item list are written all the same, which keeps the attempt
// visible in the history.
TEST_F(QuarantineServiceTest, AllRefusedStillMakesAListedEmptyBatch) {
    const auto out = service.quarantine({finding("/etc/passwd")}, "/");
    EXPECT_TRUE(out.hasErrors());
    EXPECT_TRUE(out.batch.items.empty());
    const auto listed = service.listBatches();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].totalBytes(), 0);
    EXPECT_NE(readAll(out.batch.directory + "/manifest.json").find("\"items\": []"),
              std::string::npos);
}

// A batch id has a resolution of one second, so three quick runs will usually ask for the same
// one. Each must still get a folder of its own, or a later batch would overwrite the manifest of
// an earlier one.
TEST_F(QuarantineServiceTest, BatchesInTheSameSecondGetTheirOwnDirectories) {
    std::vector<QuarantineOutcome> outs;
    for (int i = 0; i < 3; ++i) {
        const auto f = t.file("home/work/f" + std::to_string(i), "x");
        outs.push_back(service.quarantine({finding(f)}, scope));
    }
    // A set drops duplicates, so a size of 3 means three different folders.
    std::set<std::string> dirs;
    for (const auto& o : outs) dirs.insert(o.batch.directory);
    EXPECT_EQ(dirs.size(), 3u);
    const auto listed = service.listBatches();
    ASSERT_EQ(listed.size(), 3u);
    // Newest first, even when the clock did not move.
    EXPECT_EQ(listed[0].id, outs[2].batch.id);
    EXPECT_EQ(listed[2].id, outs[0].batch.id);
    for (const auto& b : listed) EXPECT_EQ(b.items.size(), 1u);
}

TEST_F(QuarantineServiceTest, PathsThatAreNotUtf8AreRefusedNotMangled) {
    // The byte 0xE9 opens a multi-byte sequence in UTF-8 and nothing follows it, so the name is
    // invalid. Manifest and journal are JSON, which can't carry such bytes unchanged; a
    // replacement character would make the recorded path useless for a restore.
    const auto bad = t.file("home/work/caf\xe9", "latin-1 name");
    const auto out = service.quarantine({finding(bad)}, scope);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors.entries()[0].first, bad);
    EXPECT_NE(out.errors.entries()[0].second.find("not valid UTF-8"), std::string::npos);
    EXPECT_EQ(readAll(bad), "latin-1 name");
    EXPECT_TRUE(out.batch.items.empty());
    // Deeper names are not recorded, so a folder holding them moves and comes back intact.
    t.file("home/work/folder/\xff\xfe", "deep");
    const auto ok = service.quarantine({finding(scope + "/folder")}, scope);
    EXPECT_FALSE(ok.hasErrors());
    EXPECT_TRUE(service.restore(ok.batch).empty());
    EXPECT_EQ(readAll(scope + "/folder/\xff\xfe"), "deep");
}

// Three items meet three conditions in one restore: parents missing, place occupied, copy missing.
// A problem with one must not keep the others from being handled.
TEST_F(QuarantineServiceTest, RestorePutsItemsBackAndReportsProblems) {
    t.file("home/work/deep/dir/a", "a");
    t.file("home/work/b", "b");
    t.file("home/work/c", "c");
    const auto out = service.quarantine(
        {finding(scope + "/deep/dir/a"), finding(scope + "/b"), finding(scope + "/c")}, scope);
    ASSERT_FALSE(out.hasErrors());
    fs::remove_all(scope + "/deep");                // parents gone: re-created
    t.file("home/work/b", "new b");                 // occupied: left alone
    fs::remove(out.batch.items[2].quarantinePath);  // copy missing
    const auto problems = service.restore(out.batch);
    EXPECT_EQ(problems.entries(),
              (std::vector<PathMessages::Entry>{{scope + "/b", "Original location is occupied"},
                                                {scope + "/c", "Quarantined copy missing"}}));
    EXPECT_EQ(readAll(scope + "/deep/dir/a"), "a");
    EXPECT_EQ(readAll(scope + "/b"), "new b");
    // The copy whose place was occupied stays in the batch, so neither the new file nor the
    // quarantined one is lost.
    EXPECT_EQ(readAll(out.batch.items[1].quarantinePath), "b");
    // Partly restored: the batch and its unchanged manifest stay.
    ASSERT_EQ(service.listBatches().size(), 1u);
    EXPECT_EQ(service.listBatches()[0].items.size(), 3u);
    // A second restore of the same batch is harmless: the first item went back already, so its
    // copy is now reported missing and the restored file is left alone.
    const auto again = service.restore(out.batch);
    EXPECT_EQ(*again.find(scope + "/deep/dir/a"), "Quarantined copy missing");

    fs::remove(scope + "/b");
    t.file("home/work/d", "d");
    const auto clean = service.quarantine({finding(scope + "/d")}, scope);
    EXPECT_TRUE(service.restore(clean.batch).empty());
    // Once nothing is left to restore, the batch folder goes as well, manifest included.
    EXPECT_FALSE(exists(clean.batch.directory));
    const auto ev = events();
    // Compares just the last three events, because the journal also holds the lines of the earlier
    // batch and its two restores.
    EXPECT_EQ(std::vector<std::string>(ev.end() - 3, ev.end()),
              (std::vector<std::string>{"restore_begin", "restored", "restore_done"}));
    EXPECT_EQ(journal().back()["errors"], 0);
}

// Progress comes item by item, and within an item that has to be copied, chunk by chunk.
TEST_F(QuarantineServiceTest, QuarantineAndRestoreReportTheirProgress) {
    // 5 << 20 is 5,242,880 bytes, big enough for the copy to take more than one chunk.
    t.file("home/work/big", std::string(5 << 20, 'x'));
    t.file("home/work/small", "s");
    std::vector<RemovalProgress> seen;
    const auto record = [&](const RemovalProgress& p) { seen.push_back(p); };
    QuarantineOutcome out;
    {
        // The guard ends with this block, so the restore below runs without the forced copy and
        // reports no chunks.
        test::ForceCopy force;  // copy, as across file systems
        // The second finding does not exist but claims 7 bytes, to show how a skipped item counts
        // towards the progress.
        out = service.quarantine({finding(scope + "/big", 5 << 20), finding(scope + "/gone", 7),
                                  finding(scope + "/small", 1)},
                                 scope, record);
    }
    ASSERT_EQ(out.batch.items.size(), 2u);
    using K = RemovalProgress::Kind;
    // 5,242,880 + 7 + 1 = 5,242,888. The total is fixed from the claimed sizes at the start,
    // missing item included.
    const std::int64_t total = (5 << 20) + 7 + 1;
    ASSERT_GE(seen.size(), 5u);  // three item starts and at least two chunks of the 5 MiB copy
    // The values read as item 1 of 3 with 0 bytes done: the item number starts at 1, and the
    // report comes before its bytes are counted.
    EXPECT_EQ(seen.front(), (RemovalProgress{K::moving, 1, 3, 0, total}));
    // However many chunks there are, neither the bytes nor the item number may go back, or a
    // progress bar would jump.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].bytesDone, seen[i - 1].bytesDone);
        EXPECT_GE(seen[i].current, seen[i - 1].current);
    }
    // Counted from the end, since the number of chunks before it depends on the chunk size. This
    // is the last chunk of the big file: still item 1, with its 5,242,880 bytes done.
    EXPECT_EQ(seen[seen.size() - 4], (RemovalProgress{K::moving, 1, 3, 5 << 20, total}));
    EXPECT_EQ(seen[seen.size() - 3],
              (RemovalProgress{K::moving, 2, 3, 5 << 20, total}));  // missing: skipped
    // The 7 bytes of the missing item count as done, giving 5,242,887 before the last byte.
    // Without that the bar could not reach the total.
    EXPECT_EQ(seen[seen.size() - 2], (RemovalProgress{K::moving, 3, 3, (5 << 20) + 7, total}));
    EXPECT_EQ(seen.back(),
              (RemovalProgress{K::moving, 3, 3, total, total}));  // its one byte copied

    seen.clear();
    EXPECT_TRUE(service.restore(out.batch, record).empty());
    // The missing item never got into the batch, so there are two items and the total is
    // 5,242,881. Each report gives the bytes done before its item starts.
    EXPECT_EQ(seen, (std::vector<RemovalProgress>{{K::restoring, 1, 2, 0, (5 << 20) + 1},
                                                  {K::restoring, 2, 2, 5 << 20, (5 << 20) + 1}}));
}

TEST_F(QuarantineServiceTest, EmptyDeletesOnlyItsOwnBatchDirectory) {
    t.file("home/work/x", "x");
    const auto out = service.quarantine({finding(scope + "/x")}, scope);
    service.empty(out.batch);
    EXPECT_FALSE(exists(out.batch.directory));
    EXPECT_TRUE(service.listBatches().empty());
    // The folder is gone after the first call. Emptying again throws, and the failure is also
    // journalled with a message that begins with "Cannot".
    EXPECT_THROW(service.empty(out.batch), quarantine_files::FileSystemError);
    EXPECT_EQ(events().back(), "empty_error");
    EXPECT_EQ(journal().back()["message"].get<std::string>().find("Cannot"), 0u);

    // A manifest that names a directory outside the quarantine never gets it deleted.
    t.file("home/precious/keep", "k");
    // The forged item really lies inside the forged directory, so the batch agrees with itself.
    // The refusals below therefore can't rest on comparing its own two fields; they need the
    // service's own idea of where batches live.
    QuarantineBatch forged = out.batch;
    forged.directory = home + "/precious";
    forged.items = {
        {scope + "/y", home + "/precious/keep", 1, 1, ClutterCategory::temp, RiskTier::low}};
    EXPECT_THROW(service.empty(forged), quarantine_files::FileSystemError);
    EXPECT_EQ(*service.restore(forged).find(scope + "/y"),
              "Quarantined copy is not inside its batch");
    EXPECT_EQ(readAll(home + "/precious/keep"), "k");
}

TEST_F(QuarantineServiceTest, ListingReadsManifestsLeniently) {
    // A valid item apart from its fractional size. The broken variants below are made from it by
    // replacing one value.
    const std::string item =
        R"({"originalPath":"/a","quarantinePath":"/q/0_a","sizeBytes":12.7,"fileCount":3,"category":"trash","tier":"low"})";
    // The restored argument is pasted in as raw text with its leading comma, so a manifest can
    // lack the key, hold null or hold the wrong type.
    auto manifest = [&](const std::string& id, const std::string& ts, const std::string& restored,
                        const std::string& items) {
        return "{\"id\":\"" + id + "\",\"timestamp\":\"" + ts +
               "\",\"scopeRoot\":\"/s\",\"directory\":\"/d\"" + restored + ",\"items\":[" + items +
               "]}";
    };
    writeManifest("a", manifest("a", "2024-05-07T09:30:15.000", "", item));
    writeManifest("b", manifest("b", "2024-05-08T09:30:15.123456", ",\"restored\":null", ""));
    writeManifest("c", manifest("c", "2024-05-06T00:00:00Z", ",\"restored\":true", ""));
    // Each of these hides its batch.
    writeManifest("bad-category", manifest("x", "2024-05-07T09:30:15.000", "",
                                           std::regex_replace(item, std::regex("trash"), "Trash")));
    writeManifest("bad-restored",
                  manifest("x", "2024-05-07T09:30:15.000", ",\"restored\":\"no\"", ""));
    writeManifest("bad-date", manifest("x", "not a date", "", ""));
    writeManifest("bad-size", manifest("x", "2024-05-07T09:30:15.000", "",
                                       std::regex_replace(item, std::regex("12.7"), "\"12\"")));
    writeManifest("bad-json", "{\"id\":");
    writeManifest("not-object", "[1,2]");
    writeManifest("bad-utf8", manifest("x\xff", "2024-05-07T09:30:15.000", "", ""));
    // A folder without a manifest and a loose file beside the batch folders are no batches either,
    // and must not break the listing.
    fs::create_directories(service.quarantineDir() + "/no-manifest");
    std::ofstream(service.quarantineDir() + "/loose.json") << "{}";

    const auto listed = service.listBatches();
    ASSERT_EQ(listed.size(), 3u);
    // Ordered by the timestamps in the manifests, newest first: b is from 8 May, a from 7 May, c
    // from 6 May.
    EXPECT_EQ(listed[0].id, "b");
    EXPECT_EQ(listed[1].id, "a");
    EXPECT_EQ(listed[2].id, "c");
    // A null is taken as false, like a missing key, while the string "no" above hides its batch.
    EXPECT_FALSE(listed[0].restored);
    // The manifest has six fractional digits, .123456; what counts is the first three, 123
    // milliseconds.
    EXPECT_EQ(listed[0].timestamp, QDateTime(QDate(2024, 5, 8), QTime(9, 30, 15, 123)));
    // 12.7 is cut to 12; rounding would give 13. The same number as a string hides the batch.
    EXPECT_EQ(listed[1].items.at(0).sizeBytes, 12);
    EXPECT_EQ(listed[1].items.at(0).category, ClutterCategory::trash);
    EXPECT_TRUE(listed[2].restored);
}

TEST_F(QuarantineServiceTest, AnUnlistableQuarantineGivesAnEmptyHistory) {
    EXPECT_TRUE(service.listBatches().empty());  // not created yet
    // The parent is made by hand so that a regular file can take the place of the quarantine
    // folder.
    fs::create_directories(home + "/.vantorra");
    std::ofstream(service.quarantineDir()) << "a file where the folder should be";
    EXPECT_TRUE(service.listBatches().empty());
    // Listing treats the blocked path as no history, but quarantining has to fail loudly, even
    // with no findings, because there is nowhere to put a batch.
    EXPECT_THROW(service.quarantine({}, scope), quarantine_files::FileSystemError);
}

TEST_F(QuarantineServiceTest,
       AcrossFileSystemsAnOriginalThatCannotBeFullyDeletedIsStillQuarantined) {
    // With a tmpfs over the quarantine folder, a rename from the work tree can't succeed, so the
    // service has to copy the tree and then delete the original.
    ScopedTmpfs second(service.quarantineDir());
    if (!second.mounted()) GTEST_SKIP() << "needs root to mount a second file system (tmpfs)";
    t.file("home/work/tree/a.txt", "a");
    t.file("home/work/tree/locked/kept.txt", "kept");
    t.file("home/work/tree/z/z.txt", "z");
    const std::string locked = scope + "/tree/locked";
    if (!setImmutable(locked, true)) GTEST_SKIP() << "cannot make a folder immutable here";
    // Clears the flag on every way out of the test, including an ASSERT that returns early. Left
    // set, it would keep the temporary tree from being deleted.
    struct Unlock {
        std::string path;
        ~Unlock() { setImmutable(path, false); }
    } unlock{locked};

    const auto out = service.quarantine({finding(scope + "/tree", 6, 3)}, scope);
    // The complete copy is in the batch, so the item counts as quarantined; what stayed at the
    // source is a warning, not a failure.
    EXPECT_FALSE(out.hasErrors()) << out.errors.entries().front().second;
    ASSERT_EQ(out.batch.items.size(), 1u);
    const std::string copy = out.batch.items[0].quarantinePath;
    EXPECT_EQ(readAll(copy + "/a.txt"), "a");
    EXPECT_EQ(readAll(copy + "/locked/kept.txt"), "kept");
    EXPECT_EQ(readAll(copy + "/z/z.txt"), "z");
    ASSERT_EQ(out.warnings.size(), 1u);
    EXPECT_EQ(out.warnings.entries()[0].first, scope + "/tree");
    // The warning is filed under the path of the finding, while its text names the folder that
    // could not be removed.
    EXPECT_NE(out.warnings.entries()[0].second.find(locked), std::string::npos)
        << out.warnings.entries()[0].second;
    // Everything that could go went; the locked folder stayed.
    EXPECT_FALSE(exists(scope + "/tree/a.txt"));
    EXPECT_FALSE(exists(scope + "/tree/z"));
    // The entries of an immutable folder can't be unlinked, so the file stays here and also exists
    // as a copy in the batch.
    EXPECT_EQ(readAll(locked + "/kept.txt"), "kept");

    const auto listed = service.listBatches();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].items, out.batch.items);
    EXPECT_EQ(events(), (std::vector<std::string>{"batch_begin", "intent", "moved", "source_left",
                                                  "batch_done"}));
    // Index 3 is the source_left line, after batch_begin, intent and moved. It carries the same
    // text as the warning.
    EXPECT_EQ(journal()[3]["path"], scope + "/tree");
    EXPECT_EQ(journal()[3]["message"], out.warnings.entries()[0].second);
    // The leftover counts as one moved item and no error, in line with the outcome.
    EXPECT_EQ(journal()[4]["moved"], 1);
    EXPECT_EQ(journal()[4]["errors"], 0);
}

TEST_F(QuarantineServiceTest, NamesAtTheLengthLimitAreQuarantinedAndRestored) {
    // Longest names the file system allows: plain bytes, and two-byte characters that must not
    // be cut in half (the manifest holds only UTF-8).
    std::string twoByte;
    // 127 characters of two bytes make 254, and the "x" added below fills the limit of 255. With
    // "1_" in front there is room for 253 more bytes, an odd number, so a plain cut there would
    // split a character.
    for (int i = 0; i < 127; ++i) twoByte += "\xc3\xa9";
    const std::vector<std::string> names{std::string(255, 'n'), twoByte + "x",
                                         std::string(250, 'd')};
    std::vector<Finding> findings;
    for (const auto& name : names) {
        // The third name becomes a folder. Its 250 bytes still fit with a prefix of two, unlike
        // the two names of 255, which have to be shortened in the quarantine.
        if (name[0] == 'd')
            t.file("home/work/" + name + "/inner", "inner of " + name.substr(0, 3));
        else
            t.file("home/work/" + name, "content of " + name.substr(0, 3));
        findings.push_back(finding(scope + "/" + name));
    }
    const auto out = service.quarantine(findings, scope);
    EXPECT_FALSE(out.hasErrors()) << out.errors.entries().front().second;
    ASSERT_EQ(out.batch.items.size(), names.size());
    std::set<std::string> stored;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& item = out.batch.items[i];
        // Shortening affects just the stored name; the original path is recorded in full, since
        // the restore needs it.
        EXPECT_EQ(item.originalPath, scope + "/" + names[i]);
        EXPECT_EQ(posix_fs::parentOf(item.quarantinePath), out.batch.directory);
        EXPECT_LE(posix_fs::baseName(item.quarantinePath).size(), 255u);
        // rfind with position 0 looks at the start alone, so this is a test for the index prefix,
        // which has to survive the shortening.
        EXPECT_EQ(posix_fs::baseName(item.quarantinePath).rfind(std::to_string(i) + "_", 0), 0u);
        EXPECT_TRUE(exists(item.quarantinePath));
        EXPECT_FALSE(exists(item.originalPath));
        stored.insert(item.quarantinePath);
    }
    EXPECT_EQ(stored.size(), names.size());
    const auto listed = service.listBatches();  // the manifest is valid UTF-8 and reads back
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].items, out.batch.items);

    // Restores from the listed batch and not from the outcome, so the full names must have come
    // back from the manifest.
    EXPECT_TRUE(service.restore(listed[0]).empty());
    EXPECT_EQ(readAll(scope + "/" + names[0]), "content of nnn");
    EXPECT_EQ(readAll(scope + "/" + names[1]), "content of " + names[1].substr(0, 3));
    EXPECT_EQ(readAll(scope + "/" + names[2] + "/inner"), "inner of ddd");
}

// A restore goes back only where the batch's scope allows, never through a link, and only out
// of the folder its manifest lies in, however the manifest was edited.
TEST_F(QuarantineServiceTest, RestoreNeverWritesThroughALinkOrOutsideItsScope) {
    t.file("home/work/p/x", "x");
    t.file("home/work/q/y", "y");
    const auto out = service.quarantine({finding(scope + "/p/x"), finding(scope + "/q/y")}, scope);
    ASSERT_EQ(out.batch.items.size(), 2u);
    const std::string outside = t.dir("outside");
    const std::string elsewhere = t.dir("home/work/elsewhere");
    // The quarantined files have left these folders, so links can take over their names and the
    // parent paths of both items now lead elsewhere.
    fs::remove_all(scope + "/p");
    fs::remove_all(scope + "/q");
    fs::create_directory_symlink(outside, scope + "/p");    // out of the scope
    fs::create_directory_symlink(elsewhere, scope + "/q");  // still inside it
    const auto problems = service.restore(out.batch);
    EXPECT_EQ(problems.size(), 2u);
    // The first link leads out of the scope and must be refused by the safety engine. For the
    // second, which stays inside, any reported problem will do as long as nothing is written
    // through it.
    const std::string* outOfScope = problems.find(scope + "/p/x");
    EXPECT_TRUE(outOfScope && outOfScope->find("Blocked by safety engine") == 0);
    EXPECT_NE(problems.find(scope + "/q/y"), nullptr);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // A refused item stays in the batch, so it can be restored once the link is gone.
    EXPECT_EQ(readAll(out.batch.items[0].quarantinePath), "x");
    EXPECT_EQ(readAll(out.batch.items[1].quarantinePath), "y");
}

TEST_F(QuarantineServiceTest, AnEditedManifestCannotRedirectARestore) {
    t.file("home/work/a", "a");
    t.file("home/work/b1", "b1");
    t.file("home/work/b2", "b2");
    const auto a = service.quarantine({finding(scope + "/a")}, scope);
    const auto b = service.quarantine({finding(scope + "/b1"), finding(scope + "/b2")}, scope);
    // Batch a's manifest now claims b's folder and one of b's items, a path relative to the
    // working folder and one outside the scope.
    QuarantineBatch forged = a.batch;
    forged.directory = b.batch.directory;
    // The first item is b's own, with a copy outside batch a. The other two use a's real copy, so
    // for them the copy check has no objection and the destination has to be what is refused.
    forged.items = {b.batch.items[0], a.batch.items[0], a.batch.items[0]};
    forged.items[1].originalPath = "relative/a";
    forged.items[2].originalPath = home + "/not-in-scope/a";
    std::ofstream(a.batch.directory + "/manifest.json", std::ios::trunc) << forged.toJson().dump(2);
    // A relative path would resolve against the working folder. Moving to an empty one beforehand
    // means a stray write would show up there.
    const std::string cwd = t.dir("cwd");
    const auto savedCwd = fs::current_path();
    fs::current_path(cwd);
    std::optional<QuarantineBatch> listed;
    for (const auto& batch : service.listBatches())
        if (batch.id == a.batch.id) listed = batch;
    ASSERT_TRUE(listed);
    // The directory is taken from where the manifest was found, not from what it says, so the
    // claim on b's folder has no effect.
    EXPECT_EQ(listed->directory, a.batch.directory);
    const auto problems = service.restore(*listed);
    fs::current_path(savedCwd);
    // Gives a readable text for a path without a problem, where following the null pointer from
    // find would crash the test.
    auto problem = [&problems](const std::string& path) {
        const std::string* text = problems.find(path);
        return text ? *text : std::string("(none)");
    };
    EXPECT_EQ(problem(scope + "/b1"), "Quarantined copy is not inside its batch");
    EXPECT_EQ(problem("relative/a"), "Blocked by safety engine: Path is not absolute");
    EXPECT_EQ(problem(home + "/not-in-scope/a").find("Blocked by safety engine"), 0u);
    EXPECT_TRUE(fs::is_empty(cwd));
    // Not even the parent folder of the refused destination was created, so the check comes before
    // folders are made.
    EXPECT_FALSE(exists(home + "/not-in-scope"));
    EXPECT_FALSE(exists(scope + "/b1"));
    EXPECT_EQ(readAll(b.batch.items[0].quarantinePath), "b1");
    EXPECT_EQ(readAll(b.batch.items[1].quarantinePath), "b2");
    EXPECT_EQ(readAll(a.batch.items[0].quarantinePath), "a");
    // Nor is the edited batch emptied: it is left for the user to look at.
    EXPECT_THROW(service.empty(*listed), quarantine_files::FileSystemError);
    EXPECT_EQ(readAll(a.batch.items[0].quarantinePath), "a");
    EXPECT_EQ(readAll(b.batch.items[1].quarantinePath), "b2");
}

// The quarantine holds what private folders held and the journal names every path: only the
// user may read them, also when an older run left them open.
TEST_F(QuarantineServiceTest, TheQuarantineAndItsJournalArePrivate) {
    auto mode = [](const std::string& p) {
        // Zeroed first, so if lstat fails the result is 0 and the comparison fails instead of
        // reading garbage. The mask drops the file type and keeps the permission bits.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    // Builds the state an older run could have left. The modes are set with chmod because those
    // given at creation depend on the umask.
    fs::create_directories(service.quarantineDir() + "/old-batch");
    for (const auto& d :
         {home + "/.vantorra", service.quarantineDir(), service.quarantineDir() + "/old-batch"})
        ::chmod(d.c_str(), 0755);
    std::ofstream(service.journalPath()) << "";
    ::chmod(service.journalPath().c_str(), 0644);
    service.reconcile();  // as at start
    EXPECT_EQ(mode(home + "/.vantorra"), 0700u);
    EXPECT_EQ(mode(service.quarantineDir()), 0700u);
    EXPECT_EQ(mode(service.quarantineDir() + "/old-batch"), 0700u);
    EXPECT_EQ(mode(service.journalPath()), 0600u);

    // With everything gone there is nothing to tighten, so the second half checks the modes that
    // quarantine itself gives to new folders and files.
    fs::remove_all(home + "/.vantorra");
    t.file("home/work/private/secret", "s");
    const auto out = service.quarantine({finding(scope + "/private/secret")}, scope);
    ASSERT_EQ(out.batch.items.size(), 1u);
    EXPECT_EQ(mode(home + "/.vantorra"), 0700u);
    EXPECT_EQ(mode(service.quarantineDir()), 0700u);
    EXPECT_EQ(mode(out.batch.directory), 0700u);
    EXPECT_EQ(mode(out.batch.directory + "/manifest.json"), 0600u);
    EXPECT_EQ(mode(service.journalPath()), 0600u);
}

// Folders a restore has to make again get the modes they had, not wider and not narrower.
TEST_F(QuarantineServiceTest, RestoreMakesMissingFoldersWithTheirOldModes) {
    auto mode = [](const std::string& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    t.file("home/work/shared/private/cache/a", "a");
    t.file("home/work/shared/private/cache/b", "b");
    t.file("home/work/shared/open/log", "l");
    ::chmod((scope + "/shared/private/cache").c_str(), 0750);
    ::chmod((scope + "/shared/private").c_str(), 0711);
    ::chmod((scope + "/shared").c_str(), 0755);
    // The three folders have different modes, so mixing up levels would show. They are deleted
    // before the restore, so their modes have to be recorded during this call.
    const auto out = service.quarantine(
        {finding(scope + "/shared/private/cache/a"), finding(scope + "/shared/private/cache/b"),
         finding(scope + "/shared/open/log")},
        scope);
    ASSERT_EQ(out.batch.items.size(), 3u);
    fs::remove_all(scope + "/shared");
    // Items a and b share a parent folder: it is made again for one of them and must simply be
    // accepted as present for the other.
    EXPECT_TRUE(service.restore(out.batch).empty());
    EXPECT_EQ(readAll(scope + "/shared/private/cache/a"), "a");
    EXPECT_EQ(readAll(scope + "/shared/private/cache/b"), "b");
    EXPECT_EQ(readAll(scope + "/shared/open/log"), "l");
    EXPECT_EQ(mode(scope + "/shared/private/cache"), 0750u);
    EXPECT_EQ(mode(scope + "/shared/private"), 0711u);
    EXPECT_EQ(mode(scope + "/shared"), 0755u);
    // A folder that is still there keeps the mode it has now.
    t.file("home/work/kept/x", "x");
    ::chmod((scope + "/kept").c_str(), 0700);
    // The mode at this moment is 0700 and is changed to 0750 before the restore, which must not
    // set it back.
    const auto again = service.quarantine({finding(scope + "/kept/x")}, scope);
    ::chmod((scope + "/kept").c_str(), 0750);
    EXPECT_TRUE(service.restore(again.batch).empty());
    EXPECT_EQ(mode(scope + "/kept"), 0750u);
}

// A run stopped in the middle of a copy across file systems left the unfinished copy in its
// batch; the original is whole, so the next start deletes the copy, and the batch folder when
// nothing else is in it.
TEST_F(QuarantineServiceTest, StartUpRemovesWhatAStoppedCopyLeft) {
    t.file("home/work/big/data", "whole original");
    t.file("home/work/done", "moved");
    const std::string q = service.quarantineDir();
    fs::create_directories(q);
    // Takes the record by value, adds a fixed time and appends it with the journal's own writer,
    // so the lines are formatted like real ones.
    auto line = [&](Json j) {
        j["ts"] = "2026-01-02T03:04:05.000";
        quarantine_files::appendJournalLine(service.journalPath(), j);
    };
    // Batch 1: stopped copying its only item. Batch 2: one item in place, the next unfinished.
    line({{"event", "batch_begin"}, {"id", "one"}, {"scopeRoot", scope}, {"count", 1}});
    line({{"event", "intent"}, {"from", scope + "/big"}, {"to", q + "/one/0_big"}});
    line({{"event", "batch_begin"}, {"id", "two"}, {"scopeRoot", scope}, {"count", 2}});
    line({{"event", "intent"}, {"from", scope + "/done"}, {"to", q + "/two/0_done"}});
    line({{"event", "moved"}, {"from", scope + "/done"}, {"to", q + "/two/0_done"}});
    // No moved line follows this intent, and the batch has no batch_done either: the run stopped
    // here.
    line({{"event", "intent"}, {"from", scope + "/big"}, {"to", q + "/two/1_big"}});
    // An unfinished copy lies under a partial name and not under the one its intent announced, so
    // it can't be taken for a complete item. Its content is cut short on purpose.
    t.file("home/.vantorra/quarantine/one/.vantorra-partial-99-0/data", "whole orig");
    t.file("home/.vantorra/quarantine/two/.vantorra-partial-99-1/data", "who");
    // Puts the finished item where its moved line says it is. Neither batch has a manifest, so the
    // listing below depends on reconcile making one for batch two from the journal.
    fs::rename(scope + "/done", q + "/two/0_done");

    service.reconcile();
    EXPECT_FALSE(exists(q + "/one"));
    EXPECT_FALSE(exists(q + "/two/.vantorra-partial-99-1"));
    const auto listed = service.listBatches();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "two");
    // Just the item with a moved line is listed; the interrupted one is still at its source.
    ASSERT_EQ(listed[0].items.size(), 1u);
    EXPECT_EQ(listed[0].items[0].originalPath, scope + "/done");
    EXPECT_EQ(readAll(scope + "/big/data"), "whole original");
    const auto ev = events();
    // A partial copy was removed from both batches, but one batch folder: the other still holds a
    // finished item.
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "partial_removed"), 2);
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "batch_removed"), 1);
}

// Items that filled the quarantine's disk are still listed: the manifest's room was taken
// before they moved.
TEST_F(QuarantineServiceTest, AFullDiskStillTakesTheManifest) {
    ScopedTmpfs second(service.quarantineDir());
    if (!second.mounted()) GTEST_SKIP() << "needs root to mount a second file system (tmpfs)";
    // The free space is measured after the mount and before any batch exists, so the filler can be
    // sized to take nearly all of it.
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(service.quarantineDir().c_str(), &vfs), 0);
    const auto room = std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_bsize);
    t.file("home/work/small", "s");
    // Leaves 4096 bytes of the measured space, too little for the filler to be copied comfortably
    // beside the small file and the service's own files.
    t.file("home/work/filler", std::string(std::size_t(room) - 4096, 'f'));
    QuarantineOutcome out;
    // Whether the filler fits is left open; the call may report an error for it but must not
    // throw.
    ASSERT_NO_THROW(
        out = service.quarantine({finding(scope + "/small"), finding(scope + "/filler")}, scope));
    // Whatever left its place is in the manifest.
    const auto listed = service.listBatches();
    ASSERT_EQ(listed.size(), 1u);
    for (const char* name : {"small", "filler"}) {
        const std::string path = scope + "/" + name;
        // Moved means gone from its place. Comparing that with the manifest works both ways:
        // nothing may vanish without being listed, and nothing may be listed that is still at its
        // source.
        const bool moved = !exists(path);
        const bool inManifest =
            std::any_of(listed[0].items.begin(), listed[0].items.end(),
                        [&](const QuarantineItem& i) { return i.originalPath == path; });
        EXPECT_EQ(moved, inManifest) << name;
    }
}
