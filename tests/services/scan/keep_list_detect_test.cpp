/*
 * Scans a small home folder once into a database, then runs detection over that database again and
 * again with different keep lists. A keep entry is a path plus an optional category: without a
 * category it hides whatever lies at or beneath the path, with one it hides just the findings of
 * that category there. The first run has an empty list and fixes the full set of findings; each
 * later case must give that set minus the paths it names.
 */
#include "services/scan/detect_over_store.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace vantorra;
using vantorra::test::TempTree;

TEST(StoreDetectorKeepList, KeptPathsAndRulesUnderAFolderAreNeverFound) {
    TempTree t;
    const std::string home = t.dir("home");
    t.file("home/.cache/thumbs/a.png", std::string(4000, 't'));
    t.file("home/.cache/fonts/f.cache", std::string(3000, 'f'));
    t.file("home/work/web/package.json", "{}");
    t.file("home/work/web/node_modules/x.js", std::string(2000, 'x'));
    t.file("home/play/py/__pycache__/m.pyc", std::string(1000, 'p'));
    t.file("home/work/notes.tmp", std::string(500, 'n'));
    const std::string db = t / "scan.db";
    test::scanNow(home, db);

    // Runs detection with one keep list and returns the found paths relative to home, so cases can
    // be written without the temporary prefix.
    auto found = [&](std::vector<KeepEntry> keep) {
        DetectConfig c;
        c.family = OsFamily::linux;
        c.home = home;
        c.scanRoot = home;
        c.dbPath = db;
        c.keep = std::move(keep);
        std::set<std::string> rel;
        std::vector<std::string> ids;
        for (const auto& f : runDetection(c, [](const DetectProgress&) {}).findings) {
            rel.insert(f.path.substr(home.size() + 1));
            // Ids must run without gaps from f-0: with one of the five candidates kept, the other
            // four are f-0 to f-3.
            ids.push_back(f.id);
        }
        std::sort(ids.begin(), ids.end());
        // Kept candidates take no number.
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_NE(std::find(ids.begin(), ids.end(), "f-" + std::to_string(i)), ids.end());
        return rel;
    };
    const std::set<std::string> all = {".cache/thumbs", ".cache/fonts", "work/web/node_modules",
                                       "play/py/__pycache__", "work/notes.tmp"};
    // Stops here if the baseline differs, since each case below is computed from it.
    ASSERT_EQ(found({}), all);

    struct Case {
        const char* name;
        std::vector<KeepEntry> keep;
        std::set<std::string> gone;
    };
    const std::vector<Case> cases = {
        {"one path", {{home + "/.cache/thumbs", std::nullopt}}, {".cache/thumbs"}},
        {"a path keeps what is beneath it",
         {{home + "/work", std::nullopt}},
         {"work/web/node_modules", "work/notes.tmp"}},
        {"one rule under a folder",
         {{home + "/work", ClutterCategory::devArtifact}},
         {"work/web/node_modules"}},
        {"another rule's kept folder changes nothing here",
         {{home + "/work", ClutterCategory::duplicate}},
         {}},
        {"both kinds at once",
         {{home + "/.cache/fonts", std::nullopt}, {home, ClutterCategory::devArtifact}},
         {".cache/fonts", "work/web/node_modules", "play/py/__pycache__"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> expected;
        // Subtracting from the full set also catches a keep entry that hides too much.
        for (const auto& p : all)
            if (!c.gone.count(p)) expected.insert(p);
        EXPECT_EQ(found(c.keep), expected);
    }
}
