/*
 * Runs the clutter detection over scan databases and checks what it reports, in which order and
 * under which ids. The Home helper writes files of chosen size and age into a temporary folder,
 * scans them into a database and returns a DetectConfig for it; detect then runs the rules on the
 * calling thread and records progress. Because config() takes the scan, files must exist with
 * their final age before it is called, and later changes on disk do not reach the index. The last
 * tests run the same detection through Detector and its handle, where progress and result arrive
 * by the event loop.
 */
#include "services/scan/detect_over_store.h"

#include "services/scan/scan_store.h"
#include "services/scanner/scanner.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <filesystem>
#include <map>

using namespace vantorra;
using vantorra::test::RawDb;
using vantorra::test::TempTree;

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMiB = 1048576;

// Sets access and modification time to now minus the age; a negative age gives a time in the
// future. The milliseconds are split for timespec: 1,700,000,000,123 ms becomes 1,700,000,000 s
// and 123,000,000 ns. A failed ASSERT leaves only this helper, not the test that called it.
void setAge(const std::string& path, std::int64_t secondsAgo) {
    const auto now = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t ms = now - secondsAgo * 1000;
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = ms / 1000;
    ts[0].tv_nsec = ts[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Makes repeatable content: the same size and seed give identical bytes, which is how the tests
// create duplicates. Every 97th byte is shifted by i % 13, so offsets 0, 97 and 194 hold seed,
// seed + 6 and seed + 12. The first byte is the seed itself, so different seeds give different
// files.
std::string pattern(std::size_t n, char seed) {
    std::string s(n, seed);
    for (std::size_t i = 0; i < n; i += 97) s[i] = static_cast<char>(seed + i % 13);
    return s;
}

// A home folder inside a temporary tree, scanned by the real scanner.
class Home {
public:
    Home() : home(t.dir("home")) {}
    std::string file(const std::string& rel, std::size_t size, std::int64_t ageSeconds = 0,
                     char seed = 'a') {
        // The age is set after the content, since writing would move the modification time back to
        // now.
        auto p = t.file("home/" + rel, pattern(size, seed));
        setAge(p, ageSeconds);
        return p;
    }
    // Apparent size without writing it: the index records apparent sizes.
    std::string sparse(const std::string& rel, std::int64_t size, std::int64_t ageSeconds) {
        // Extends an empty file with truncate, so hundreds of MiB take next to no space. Such
        // files read as zeros, and two of the same size are therefore true duplicates; tests that
        // also look for duplicates need to give them different sizes.
        auto p = t.file("home/" + rel);
        EXPECT_EQ(::truncate(p.c_str(), size), 0);
        setAge(p, ageSeconds);
        return p;
    }
    std::string dir(const std::string& rel) { return t.dir("home/" + rel); }
    // The database lies beside the home and not in it, so the scan does not index its own file. An
    // earlier one is removed first, and each call scans the home again.
    std::string db() {
        auto path = t / "scan.db";
        std::filesystem::remove(path);
        test::scanNow(home, path);
        return path;
    }
    // Uses the home both as the user's home and as the scan root, and scans at once through db().
    // Reusing the returned config means reusing that one scan.
    DetectConfig config() {
        DetectConfig c;
        c.family = OsFamily::linux;
        c.home = home;
        c.scanRoot = home;
        c.dbPath = db();
        return c;
    }
    // Drops the home and the separator after it. The path must lie beneath the home: for the home
    // itself the start would be past the end and substr would throw.
    std::string rel(const std::string& path) const { return path.substr(home.size() + 1); }

    // Must stay declared before home: members are built in declaration order, and home's
    // initializer calls t.dir.
    TempTree t;
    std::string home;
};

struct Run {
    DetectResult result;
    std::vector<DetectProgress> progress;
};

// Collects progress in a plain vector, in the order in which runDetection calls back.
Run detect(const DetectConfig& config) {
    Run r;
    r.result = runDetection(config, [&](const DetectProgress& p) { r.progress.push_back(p); });
    return r;
}

}  // namespace

// The realistic home: every rule's hits and misses, nesting, protection and the final order.
TEST(StoreDetector, RealisticHomeYieldsExactlyTheExpectedFindingsInOrder) {
    Home h;
    // Safe tier.
    h.file(".cache/google-chrome/Default/Cache/data_0", 60000);
    h.file(".cache/someapp/blob", 50000);
    h.file(".cache/someapp/logs/run.log", 100);  // inside a reported cache
    h.file(".cache/pip/wheels/w.whl", 40000);    // app cache and package cache at once
    h.file(".local/share/Trash/files/old.txt", 30000);
    h.file(".Trash", 10);  // a file, not a trash folder
    h.file(".npm/_cacache/index", 20000);
    h.file(".cargo/registry/cache/crate.crate", 15000);
    h.file("Downloads/video.PART", 9000);
    h.file("Documents/Report.TMP", 8000);
    h.file(".config/app/session.tmp", 100);  // protected location
    h.file("Library/Logs/app.log", 7000);
    h.file("Documents/notes.log", 6500);  // not in a log folder
    // Review tier.
    h.sparse("Videos/archive.mov", 150 * kMiB + 7, 400 * kDay);
    h.sparse("Downloads/old.iso", 104857600, 90 * kDay);
    h.sparse("Downloads/recent.iso", 200 * kMiB, 10 * kDay);
    // node_modules counts only with a package.json beside it, and build only with a build file
    // such as build.gradle. The folders in nopkg and other lack these and must not be reported.
    h.file("projects/web/package.json", 10);
    h.file("projects/web/node_modules/dep/package.json", 10);
    h.file("projects/web/node_modules/dep/node_modules/x/index.js", 300);
    h.file("projects/web/node_modules/cache.tmp", 10);
    // Identical to Documents/big.bin below but 60 days older, so it would be the copy to remove.
    // It lies inside the reported node_modules, whose size already includes it, so no separate
    // duplicate appears.
    h.file("projects/web/node_modules/big.bin", 5 * kMiB, 60 * kDay, 'b');
    h.file("Documents/big.bin", 5 * kMiB, 0, 'b');
    h.file("projects/nopkg/node_modules/a.js", 100);
    h.file("projects/app/build.gradle", 10);
    h.file("projects/app/build/out.class", 6000);
    h.file("projects/other/build/out.o", 100);
    h.file("projects/py/__pycache__/m.pyc", 5000);
    h.file("projects/py/.venv/lib.py", 3000);
    h.file("projects/py/venv/lib.py", 2000);
    h.file("projects/py/env/lib.py", 1000);
    h.file("Pictures/Screen Shot 2020-01-01.png", 4000, 14 * kDay + 60);
    h.file("Pictures/Screenshot recent.png", 3900, 13 * kDay);
    h.file("Pictures/a.jpg", 2 * kMiB + 1, 0, 'c');
    h.file("Documents/a-copy.jpg", 2 * kMiB + 1, 30 * kDay, 'c');
    h.file("Pictures/near1.jpg", 3 * kMiB, 0, 'd');
    auto near = pattern(3 * kMiB, 'd');
    // Flips one bit at offset 1 MiB. near1 and near2 then agree in size and in their whole first
    // MiB, and only a comparison that reads further can tell them apart.
    near[kMiB] ^= 1;
    h.t.file("home/Pictures/near2.jpg", near);
    const auto linked = h.file("Pictures/linked.raw", 4 * kMiB, 0, 'e');
    // Two names for the same file on disk. Removing one of them would free nothing, so they are
    // not reported as duplicates.
    ASSERT_EQ(::link(linked.c_str(), (h.home + "/Pictures/linked-again.raw").c_str()), 0);
    // Identical, but too small for the duplicate rule.
    h.file("Pictures/small1.png", 1000, 0, 'f');
    h.file("Pictures/small2.png", 1000, 0, 'f');

    auto config = h.config();
    for (bool venv : {false, true}) {
        config.includeVenv = venv;
        const auto run = detect(config);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& f : run.result.findings)
            got.emplace_back(clutterCategoryName(f.category), h.rel(f.path));
        // The safe findings come first, then those to review, each part from largest to smallest.
        // For instance .cache/someapp holds 50,000 + 100 bytes and follows google-chrome with
        // 60,000. .cache/pip fits two rules but appears once, as appCache.
        std::vector<std::pair<std::string, std::string>> expected = {
            {"browserCache", ".cache/google-chrome"},
            {"appCache", ".cache/someapp"},
            {"appCache", ".cache/pip"},
            {"trash", ".local/share/Trash"},
            {"packageCache", ".npm"},
            {"packageCache", ".cargo/registry/cache"},
            {"temp", "Downloads/video.PART"},
            {"temp", "Documents/Report.TMP"},
            {"logs", "Library/Logs/app.log"},
            {"oldLargeFile", "Videos/archive.mov"},
            {"oldDownload", "Downloads/old.iso"},
            {"devArtifact", "projects/web/node_modules"},
            {"duplicate", "Documents/a-copy.jpg"},
            {"devArtifact", "projects/app/build"},
            {"devArtifact", "projects/py/__pycache__"},
            {"staleMedia", "Pictures/Screen Shot 2020-01-01.png"},
        };
        // The two environments go at the end because their 3,000 and 2,000 bytes are less than the
        // 4,000 of the screenshot. The folder named plain "env" is not reported even with the
        // option on.
        if (venv) {
            expected.emplace_back("devArtifact", "projects/py/.venv");
            expected.emplace_back("devArtifact", "projects/py/venv");
        }
        EXPECT_EQ(got, expected) << "includeVenv " << venv;
        EXPECT_FALSE(run.result.duplicatesTruncated);

        // Collects findings by relative path for the detail checks below, and ids in a set whose
        // insert fails on a repeated id.
        std::map<std::string, Finding> byPath;
        std::set<std::string> ids;
        for (const auto& f : run.result.findings) {
            byPath[h.rel(f.path)] = f;
            EXPECT_TRUE(ids.insert(f.id).second) << f.id;
            EXPECT_EQ(f.id.rfind("f-", 0), 0u) << f.id;
        }
        const auto& copy = byPath["Documents/a-copy.jpg"];
        // The text gives just the name of the kept file, while extra holds its full path. a.jpg is
        // kept because it is 30 days newer than the copy.
        EXPECT_EQ(copy.description, "Identical to \"a.jpg\" (kept). Same content hash.");
        EXPECT_EQ(copy.extra,
                  (std::map<std::string, std::string>{{"keptCopy", h.home + "/Pictures/a.jpg"}}));
        EXPECT_EQ(copy.tier, RiskTier::review);
        EXPECT_EQ(copy.fileCount, 1);
        EXPECT_FALSE(copy.containsRecentFiles);
        const auto& chrome = byPath[".cache/google-chrome"];
        EXPECT_EQ(chrome.description,
                  "Browser cache for \"google-chrome\". Rebuilt automatically; bookmarks, history "
                  "and profiles are untouched.");
        EXPECT_EQ(chrome.fileCount, 1);
        EXPECT_TRUE(chrome.containsRecentFiles);
        EXPECT_EQ(byPath[".cache/pip"].description,
                  "Application cache for \"pip\". Apps regenerate this on demand.");
        EXPECT_EQ(byPath[".npm"].description,
                  "Package-manager download cache (.npm). Re-downloaded as needed.");
        EXPECT_EQ(byPath["projects/web/node_modules"].description,
                  "Build artifact (\"node_modules\"). Regenerated by your build tool; contains no "
                  "source files or lockfiles.");
        // Counts files at any depth: the package.json and index.js under dep, cache.tmp and
        // big.bin.
        EXPECT_EQ(byPath["projects/web/node_modules"].fileCount, 4);
        EXPECT_EQ(byPath["Downloads/old.iso"].description,
                  "Large download (90 days old) you have not touched in a while. Review before "
                  "removing.");
        EXPECT_FALSE(byPath["Downloads/old.iso"].containsRecentFiles);
        EXPECT_EQ(byPath["Videos/archive.mov"].description,
                  "Large file (1y+ old) you have not touched in a long time. Review before "
                  "removing.");
        EXPECT_EQ(byPath["Pictures/Screen Shot 2020-01-01.png"].description,
                  "Screenshot / screen recording from 14 days ago you have not opened in a while. "
                  "Review before removing.");
        EXPECT_EQ(byPath["Library/Logs/app.log"].description,
                  "Log file in a cache/log directory. Not needed to run your apps.");
        EXPECT_EQ(byPath["Downloads/video.PART"].description,
                  "Temporary / incomplete-download file. Safe to remove.");
        EXPECT_EQ(byPath[".local/share/Trash"].description,
                  "Files you already moved to Trash. Emptying reclaims their space.");
        if (venv) {
            EXPECT_EQ(byPath["projects/py/.venv"].description,
                      "Python virtual environment. Recreate with your requirements file.");
        }
        // Nested findings took numbers before the clean-up: the survivors' ids have gaps.
        int highest = 0;
        for (const auto& id : ids) highest = std::max(highest, std::stoi(id.substr(2)));
        // Ids start at f-0, so numbering without gaps would make highest + 1 equal to the number
        // of findings. It must be larger here, because findings inside others were numbered and
        // then dropped.
        EXPECT_GT(highest + 1, static_cast<int>(ids.size()));
    }
}

TEST(StoreDetector, IdsCountOnlyAllowedCandidatesAndRestartEveryRun) {
    Home h;
    h.file("a.tmp", 10);
    h.file(".config/b.tmp", 10);  // protected: dropped without a number
    h.file("c.tmp", 20);
    h.file(".ssh/d.tmp", 10);
    h.file("e.tmp", 30);
    const auto config = h.config();
    // The second round uses the same database and must start again at f-0: the counter belongs to
    // a run, not to the process. Ids thus cannot be used to recognise a finding across scans whose
    // content differs.
    for (int round = 0; round < 2; ++round) {
        std::map<std::string, std::string> idOf;
        for (const auto& f : detect(config).result.findings) idOf[h.rel(f.path)] = f.id;
        EXPECT_EQ(idOf, (std::map<std::string, std::string>{
                            {"a.tmp", "f-0"}, {"c.tmp", "f-1"}, {"e.tmp", "f-2"}}));
    }
}

// The rules that read the whole table share one pass; their findings are still numbered in the
// order each rule's own query returns its rows, whatever plan SQLite picks for that query.
TEST(StoreDetector, SharedPassNumbersInEachRulesQueryOrder) {
    // Names and sizes are deliberately out of step: b.tmp is larger than a.tmp, and w.log smaller
    // than x.log. Walking the table by size, by name or by row then gives different orders, and a
    // wrong one shows.
    Home h;
    h.file("b.tmp", 30);
    h.file("a.tmp", 10);
    h.file("c.temp", 20);
    h.file("d.part", 5);
    h.file("logs/x.log", 40);
    h.file("logs/w.log", 7);
    h.file("cache/v.log", 12);
    const auto config = h.config();
    // The order of these two queries matters too. Temporary files are numbered before logs, so the
    // first four matches take f-0 to f-3 and the three logs f-4 to f-6.
    const char* rules[] = {
        "SELECT name FROM nodes WHERE is_dir = 0 AND (name LIKE '%.crdownload' OR name LIKE "
        "'%.part' OR name LIKE '%.tmp' OR name LIKE '%.temp')",
        "SELECT name FROM nodes WHERE is_dir = 0 AND name LIKE '%.log' AND (path LIKE '%/logs/%' "
        "OR path LIKE '%/log/%' OR path LIKE '%/cache/%')"};
    // As scanned; without the size index (plain table order); with an index the pass does not
    // follow (the rules then run their own queries).
    for (const std::string change :
         {"", "DROP INDEX idx_dupes", "CREATE INDEX idx_kind ON nodes(is_dir, name)"}) {
        std::vector<std::string> expected;
        {
            // The block closes this connection before detection opens the database. The changes
            // add up from round to round: in the third one idx_dupes is still gone and idx_kind
            // has been added.
            RawDb raw(config.dbPath);
            if (!change.empty()) {
                ASSERT_EQ(sqlite3_exec(raw.db(), change.c_str(), nullptr, nullptr, nullptr),
                          SQLITE_OK);
            }
            for (const char* sql : rules)
                for (const auto& name : raw.column(sql)) expected.push_back(name);
        }
        // Puts each name at the index its id gives. An id that was skipped would leave an empty
        // string there and fail the comparison, and the range is asserted before indexing.
        std::vector<std::string> numbered(expected.size());
        for (const auto& f : detect(config).result.findings) {
            const auto n = static_cast<std::size_t>(std::stoul(f.id.substr(2)));
            ASSERT_LT(n, numbered.size()) << f.id;
            numbered[n] = f.name;
        }
        EXPECT_EQ(numbered, expected) << change;
    }
}

TEST(StoreDetector, RecentFlagAndTimeBoundaries) {
    Home h;
    struct Case {
        const char* rel;
        std::int64_t age;
        bool recent;
    };
    // Less than 14 days old counts as recent, and so does a time in the future. Time passes
    // between setAge and the detection, so "exactly14" is slightly older than 14 days when it is
    // judged; "almost14" has an hour to spare and does not tip over in a slow run.
    const std::vector<Case> cases = {
        {"exactly14.tmp", 14 * kDay, false},
        {"almost14.tmp", 14 * kDay - 3600, true},
        {"future.tmp", -3600, true},
        {"fresh.tmp", 0, true},
    };
    for (const auto& c : cases) h.file(c.rel, 10, c.age);
    h.dir(".local/share/Trash");  // no file anywhere beneath: no time
    // Downloads: both bounds inclusive.
    h.sparse("Downloads/at-bounds.bin", 104857600, 90 * kDay);
    // Each of these misses a single bound: the first is old enough at 91 days but one byte short,
    // the second is large enough but 60 seconds too young.
    h.sparse("Downloads/one-byte-less.bin", 104857599, 91 * kDay);
    h.sparse("Downloads/a-bit-too-new.bin", 104857601, 90 * kDay - 60);
    // Screenshots: reported once 14 days old.
    h.file("Screen Recording a.mov", 10, 14 * kDay + 60);
    h.file("screenshot b.png", 10, 14 * kDay);
    h.file("CleanShot c.png", 10, 13 * kDay);
    // Old large files: 365 days, 100 MiB.
    h.sparse("Videos/year.mov", 104857600 + 11, 365 * kDay);
    // The odd 11, 13 and 17 bytes keep the sizes apart. These sparse files hold only zeros, so
    // equal sizes would make them duplicates as well.
    h.sparse("Videos/two-years.mov", 104857600 + 13, 800 * kDay);
    h.sparse("Videos/not-a-year.mov", 104857600 + 17, 364 * kDay);

    const auto run = detect(h.config());
    std::map<std::string, Finding> byPath;
    for (const auto& f : run.result.findings) byPath[h.rel(f.path)] = f;
    for (const auto& c : cases) {
        // Checked before the lookups because operator[] on a map inserts a default Finding for a
        // missing key, and the following lines would then judge an entry that was never reported.
        ASSERT_TRUE(byPath.count(c.rel)) << c.rel;
        EXPECT_EQ(byPath[c.rel].containsRecentFiles, c.recent) << c.rel;
        EXPECT_TRUE(byPath[c.rel].lastModified.has_value());
    }
    ASSERT_TRUE(byPath.count(".local/share/Trash"));
    // An empty trash folder is still reported, with no time at all and not with a zero time, which
    // would read as very old.
    EXPECT_FALSE(byPath[".local/share/Trash"].lastModified.has_value());
    EXPECT_FALSE(byPath[".local/share/Trash"].containsRecentFiles);
    EXPECT_EQ(byPath[".local/share/Trash"].fileCount, 0);

    EXPECT_EQ(byPath["Downloads/at-bounds.bin"].category, ClutterCategory::oldDownload);
    EXPECT_FALSE(byPath.count("Downloads/one-byte-less.bin"));
    EXPECT_FALSE(byPath.count("Downloads/a-bit-too-new.bin"));
    EXPECT_EQ(byPath["Screen Recording a.mov"].category, ClutterCategory::staleMedia);
    EXPECT_EQ(byPath["screenshot b.png"].category, ClutterCategory::staleMedia);
    EXPECT_FALSE(byPath.count("CleanShot c.png"));
    EXPECT_EQ(byPath["Videos/year.mov"].category, ClutterCategory::oldLargeFile);
    EXPECT_NE(byPath["Videos/year.mov"].description.find("(1y+ old)"), std::string::npos);
    // The age is given in whole years, rounded down: 800 days are 2 years and 70 days, hence
    // "2y+".
    EXPECT_NE(byPath["Videos/two-years.mov"].description.find("(2y+ old)"), std::string::npos);
    EXPECT_FALSE(byPath.count("Videos/not-a-year.mov"));
}

TEST(StoreDetector, CraftedRows) {
    // Rows the scanner would not write show: the cap on old large files, an empty name, and
    // "_" in the home path, which LIKE reads as a wildcard.
    TempTree t;
    const std::string home = t.path() + "/h_me";
    const auto db = t / "crafted.db";
    const auto old = QDateTime::currentMSecsSinceEpoch() - 400 * kDay * 1000;
    {
        auto w = ScanDbWriter::create(db);
        std::int64_t id = 1;
        w->insertNode(id++, std::nullopt, "", t.path(), true, false, 0, 0, 0, std::nullopt);
        // Remembers the id of the home row, which is inserted next, as the parent for the rows
        // below it.
        const std::int64_t h = id;
        w->insertNode(id++, 1, "h_me", home, true, false, 0, 0, 0, std::nullopt);
        w->insertNode(id++, h, "", home + "/.Trash", true, false, 0, 0, 0, std::nullopt);
        for (int i = 0; i < 2001; ++i)
            w->insertNode(id++, h, "f" + std::to_string(i), home + "/f" + std::to_string(i), false,
                          false, 200 * kMiB + i, 1, 0, old);
        // Matches "{home}/Downloads/%" as a pattern, but is not in the Downloads folder.
        const std::string lookalike = t.path() + "/hXme/Downloads/x.iso";
        // LIKE lets "_" stand for any character, so "h_me" also matches "hXme". Only an exact
        // comparison of the folder keeps this file out of the downloads.
        w->insertNode(id++, 1, "x.iso", lookalike, false, false, 101 * kMiB, 1, 0, old);
        w->insertNode(id++, h, "y.iso", home + "/Downloads/y.iso", false, false, 101 * kMiB + 1, 1,
                      0, old);
        w->setMeta("scopeRoot", t.path());
        w->finish();
    }
    DetectConfig c;
    c.family = OsFamily::linux;
    c.home = home;
    c.scanRoot = t.path();
    c.dbPath = db;
    // None of these rows has a file on disk. The other rules work from the index alone, but the
    // duplicate rule would have to read the files.
    c.detectDuplicates = false;
    const auto run = detect(c);
    std::int64_t oldLarge = 0, smallestOldLarge = -1;
    std::vector<std::string> downloads;
    for (const auto& f : run.result.findings) {
        if (f.category == ClutterCategory::oldLargeFile) {
            ++oldLarge;
            smallestOldLarge = f.sizeBytes;
        }
        if (f.category == ClutterCategory::oldDownload) downloads.push_back(f.path);
        if (f.category == ClutterCategory::trash) {
            // The row's name is empty, so the finding shows the full path in its place.
            EXPECT_EQ(f.name, home + "/.Trash");
        }
    }
    // The 2,000 largest of 2,003 candidates.
    EXPECT_EQ(oldLarge, 2000);
    // Findings come largest first, so the last one seen is the smallest. Of the 2,003 candidates
    // the cap drops x.iso (101 MiB), y.iso (one byte more) and f0 (200 MiB), which leaves f1 with
    // 200 MiB + 1. y.iso still appears, through the download rule.
    EXPECT_EQ(smallestOldLarge, 200 * kMiB + 1);
    EXPECT_EQ(downloads, std::vector<std::string>{home + "/Downloads/y.iso"});
    EXPECT_TRUE(std::any_of(run.result.findings.begin(), run.result.findings.end(),
                            [](const Finding& f) { return f.category == ClutterCategory::trash; }));
    EXPECT_EQ(run.progress, (std::vector<DetectProgress>{{"categories", 0, std::nullopt}}));
}

TEST(StoreDetector, DuplicatesKeepTheNewestCopyAndReportProgressPerGroup) {
    Home h;
    // Three groups, largest first: 3 copies (2 MiB + 3), 2 copies (2 MiB + 2), hard links (2 MiB).
    const auto a1 = h.file("x/a1", 2 * kMiB + 3, 5 * kDay, 'a');
    h.file("x/a2", 2 * kMiB + 3, 1 * kDay, 'a');
    h.file("x/a3", 2 * kMiB + 3, 9 * kDay, 'a');
    h.file("y/b1", 2 * kMiB + 2, 20 * kDay, 'b');
    h.file("y/b2", 2 * kMiB + 2, 2 * kDay, 'b');
    const auto l = h.file("z/l1", 2 * kMiB, 0, 'c');
    ASSERT_EQ(::link(l.c_str(), (h.home + "/z/l2").c_str()), 0);
    // One byte below 1 MiB, so this pair forms no group and the progress total stays at 3.
    h.file("z/small1", kMiB - 1, 0, 'd');
    h.file("z/small2", kMiB - 1, 0, 'd');
    auto config = h.config();

    struct Case {
        const char* name;
        std::int64_t maxFiles, maxBytes;
        std::vector<std::string> reported;  // duplicate findings, in emission order
        std::vector<std::int64_t> done;     // "duplicates" progress
        bool truncated;
    };
    const std::int64_t big = 1LL << 40;
    // A group is reported as progress even when the budget ends inside it, and the run stops
    // there: with 0 files the list is {1}. With 2 files a1 and a2 are hashed, a2 is kept and a1
    // reported, while a3 is never reached. With 4 files b1 or b2 is hashed alone and finds no
    // partner. The byte limit is 3 * (2 MiB + 3) + 2 * (2 MiB + 2) = 10 MiB + 13, so nothing
    // remains for the third group and the flag is set.
    const std::vector<Case> cases = {
        {"no budget limit", 20000, big, {"x/a1", "x/a3", "y/b1"}, {1, 2, 3}, false},
        {"runs out inside the first group", 2, big, {"x/a1"}, {1}, true},
        {"exactly used up by the first group", 3, big, {"x/a1", "x/a3"}, {1, 2}, true},
        {"runs out in the second group", 4, big, {"x/a1", "x/a3"}, {1, 2}, true},
        {"bytes exactly used up by two groups",
         20000,
         5 * (2 * kMiB) + 13,
         {"x/a1", "x/a3", "y/b1"},
         {1, 2, 3},
         true},
        {"no files at all", 0, big, {}, {1}, true},
    };
    for (const auto& c : cases) {
        config.maxHashFiles = c.maxFiles;
        config.maxHashBytes = c.maxBytes;
        const auto run = detect(config);
        std::vector<std::string> reported;
        for (const auto& f : run.result.findings)
            if (f.category == ClutterCategory::duplicate) reported.push_back(h.rel(f.path));
        // Sorted by path before comparing, so the expected lists in the table have to be in
        // alphabetical order.
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(reported, c.reported) << c.name;
        std::vector<std::int64_t> done;
        for (const auto& p : run.progress)
            if (p.phase == "duplicates") {
                done.push_back(p.done);
                EXPECT_EQ(p.total, 3) << c.name;
            }
        EXPECT_EQ(done, c.done) << c.name;
        EXPECT_EQ(run.result.duplicatesTruncated, c.truncated) << c.name;
        for (const auto& f : run.result.findings)
            if (h.rel(f.path) == "x/a1" || h.rel(f.path) == "x/a3") {
                // a2 is named as the kept copy for both removed files, also when the budget ended
                // before a3 was read.
                EXPECT_EQ(f.extra.at("keptCopy"), h.home + "/x/a2");
            }
    }
    // Switched off: no hashing, no "duplicates" progress, flag false.
    config.detectDuplicates = false;
    config.maxHashFiles = 0;
    const auto off = detect(config);
    EXPECT_FALSE(off.result.duplicatesTruncated);
    EXPECT_EQ(off.progress, (std::vector<DetectProgress>{{"categories", 0, std::nullopt}}));
    (void)a1;
}

// The program's own folder is never clutter: its live log, quarantined build folders and
// quarantined copies are left to History, and a copy of a quarantined file is no duplicate.
TEST(StoreDetector, OwnDataFolderIsNeverAFinding) {
    Home h;
    h.file(".vantorra/logs/vantorra.log", 3000, 30 * kDay);
    h.file(".vantorra/logs/api/api-1-1.log", 3000, 30 * kDay);
    h.file(".vantorra/quarantine/1/0-proj/node_modules/pkg/index.js", 4000, 30 * kDay);
    h.file(".vantorra/quarantine/1/0-proj/package.json", 10, 30 * kDay);
    // Has the content of Downloads/big.iso but is much older, so by age alone it would be the copy
    // to remove. At 400 days it would also pass as an old large file.
    h.file(".vantorra/quarantine/1/1-big.iso", 2 * kMiB, 400 * kDay, 'q');
    h.file("Downloads/big.iso", 2 * kMiB, 1 * kDay, 'q');
    h.file("proj/node_modules/pkg/index.js", 4000, 30 * kDay);
    h.file("proj/package.json", 10, 30 * kDay);
    h.file("var/logs/app.log", 3000, 30 * kDay);
    auto config = h.config();
    // Both limits are lowered to 1 MiB so that the 2 MiB files are large enough for these rules.
    // With the usual limits they would be left out for their size, and the test would not show
    // that the folder itself is skipped.
    config.oldLargeFileMinBytes = kMiB;
    config.oldDownloadMinBytes = kMiB;
    const auto run = detect(config);
    std::vector<std::string> found;
    for (const auto& f : run.result.findings) found.push_back(h.rel(f.path));
    std::sort(found.begin(), found.end());
    // The two findings outside the data folder act as controls: the same kinds of node_modules and
    // log file are reported when they lie elsewhere.
    EXPECT_EQ(found, (std::vector<std::string>{"proj/node_modules", "var/logs/app.log"}));
}

TEST(StoreDetector, VanishedOrUnreadableCopiesAreSkipped) {
    Home h;
    h.file("a", 2 * kMiB, 0, 'a');
    const auto gone = h.file("b", 2 * kMiB, 5 * kDay, 'a');
    h.file("c", 2 * kMiB, 9 * kDay, 'a');
    auto config = h.config();
    // Removed after config() has scanned, so the index still lists b as the second of three equal
    // files. Reading it fails, and a and c are compared without it: a is newest and kept, c is
    // reported.
    std::filesystem::remove(gone);
    const auto run = detect(config);
    std::vector<std::string> reported;
    for (const auto& f : run.result.findings)
        if (f.category == ClutterCategory::duplicate) reported.push_back(h.rel(f.path));
    EXPECT_EQ(reported, std::vector<std::string>{"c"});
}

TEST(StoreDetector, FailuresPropagateAndTheStoreIsClosed) {
    TempTree t;
    DetectConfig c;
    c.family = OsFamily::linux;
    c.home = t.path();
    c.scanRoot = t.path();
    c.dbPath = t / "missing.db";
    EXPECT_ANY_THROW(detect(c));
    // SQLite can create a missing file when opening it. The database must be opened without that,
    // or a wrong path would look like an empty scan.
    EXPECT_FALSE(std::filesystem::exists(c.dbPath));  // never created
    // A database without the nodes table: the first query fails.
    c.dbPath = t.file("empty.db");
    // SQLite accepts an empty file as an empty database, so opening succeeds and the failure comes
    // from the query. The temporary RawDb closes its connection at the end of this statement,
    // before detection starts.
    test::RawDb(c.dbPath).exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);");
    EXPECT_ANY_THROW(detect(c));
}

TEST(Detector, WorkerDeliversProgressThenTheResult) {
    Home h;
    h.file("a.tmp", 10);
    h.file("x/d1", 2 * kMiB, 0, 'a');
    h.file("x/d2", 2 * kMiB, kDay, 'a');
    const auto config = h.config();
    auto handle = Detector::start(config);
    std::vector<DetectProgress> seen;
    // Connected after the run has started, yet the first message is still expected. This relies on
    // messages being delivered through this thread's event loop, which gets to run in waitForTask.
    QObject::connect(handle.get(), &DetectHandle::progress,
                     [&](const DetectProgress& p) { seen.push_back(p); });
    const auto result = test::waitForTask(handle->result());
    EXPECT_TRUE(handle->finished());
    // An ASSERT, because the loop below indexes both lists. The two findings are a.tmp and d2,
    // which is a day older than its twin d1; one group of equal files gives the progress
    // {"duplicates", 1, 1}.
    ASSERT_EQ(result.findings.size(), 2u);
    EXPECT_EQ(seen,
              (std::vector<DetectProgress>{{"categories", 0, std::nullopt}, {"duplicates", 1, 1}}));
    // The same run on this thread gives the same findings.
    const auto direct = detect(config).result.findings;
    ASSERT_EQ(direct.size(), result.findings.size());
    for (std::size_t i = 0; i < direct.size(); ++i) {
        EXPECT_EQ(direct[i].id, result.findings[i].id);
        EXPECT_EQ(direct[i].path, result.findings[i].path);
    }
    // Released while seen still exists, because the connected lambda holds a reference to it. The
    // next call carries out deletions that were left to the event loop, which does not run again
    // in this test.
    handle.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Detector, WorkerFailureFailsTheResultWithItsText) {
    TempTree t;
    DetectConfig c;
    c.family = OsFamily::linux;
    c.home = t.path();
    c.scanRoot = t.path();
    c.dbPath = t / "missing.db";
    auto handle = Detector::start(c);
    // The error occurs during the background run but has to reach the caller as a
    // std::runtime_error from the result. FAIL reports and returns, so a run that wrongly succeeds
    // does not end up in the catch block.
    try {
        test::waitForTask(handle->result());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    handle.reset();
    // Dropping a handle whose run is still going does not wait for nor crash on its messages.
    Home h;
    h.file("a.tmp", 10);
    { auto dropped = Detector::start(h.config()); }
    // The handle above went out of scope right after the start and its result is never awaited.
    // Pending deletions are carried out here so that they happen within this test and not in a
    // later one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
