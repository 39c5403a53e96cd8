/*
 * Checks the two halves of the keep-list: matching a finding against its entries, and the text
 * form that stores them. Matching goes by whole path components, and an entry with a category
 * covers only findings of that category. Decoding either returns the exact entries or throws with
 * a reason.
 */
#include "models/keep_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vantorra;

TEST(KeepList, APathKeepsItselfAndWhatIsBeneathARuleOnlyItsOwnFindings) {
    const OsProfile profile = OsProfile::linux("/home/u");
    // An entry with nullopt keeps any category beneath its path, while the second leaves a log in
    // the same folder unprotected.
    const std::vector<KeepEntry> entries = {
        {"/home/u/.cache/thumbnails", std::nullopt},
        {"/home/u/projects", ClutterCategory::devArtifact},
    };
    struct Case {
        const char* path;
        ClutterCategory category;
        bool kept;
    };
    // "thumbnails2" and "projects-old" share a prefix with an entry without lying beneath it, and
    // the parent ".cache" is not kept by its child's entry.
    const Case cases[] = {
        {"/home/u/.cache/thumbnails", ClutterCategory::appCache, true},
        {"/home/u/.cache/thumbnails/x.png", ClutterCategory::temp, true},
        {"/home/u/.cache/thumbnails2", ClutterCategory::appCache, false},
        {"/home/u/.cache", ClutterCategory::appCache, false},
        {"/home/u/projects/app/node_modules", ClutterCategory::devArtifact, true},
        {"/home/u/projects", ClutterCategory::devArtifact, true},
        {"/home/u/projects/app/debug.log", ClutterCategory::logs, false},
        {"/home/u/projects-old/node_modules", ClutterCategory::devArtifact, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keeps(entries, c.path, c.category, profile), c.kept) << c.path;
    EXPECT_FALSE(keeps({}, "/home/u/x", ClutterCategory::temp, profile));
}

TEST(KeepList, EveryByteComesBackAndAHandEditedListIsRefusedWithAReason) {
    // Linux file names are plain bytes, so a path may hold 0xff or a newline; the stored text must
    // avoid the raw byte and still give it back.
    const std::vector<KeepEntry> entries = {
        {"/home/u/caf\xc3\xa9", std::nullopt},
        {"/home/u/bad\xff\nname", ClutterCategory::duplicate},
    };
    const std::string text = encodeKeepList(entries);
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    EXPECT_EQ(decodeKeepList(text), entries);
    EXPECT_TRUE(decodeKeepList("[]").empty());

    struct Bad {
        const char* text;
        const char* reason;
    };
    // Entries are counted from 1, so a sound first entry followed by a faulty one is reported as
    // "entry 2".
    const Bad bad[] = {
        {"{not json", "the keep-list is not JSON"},
        {R"({"path": "/a"})", "the keep-list is not a list"},
        {R"(["/a"])", "entry 1 is not an object"},
        {R"([{"path": "/a"}, {"category": "temp"}])", "entry 2 has no absolute path"},
        {R"([{"path": "relative"}])", "entry 1 has no absolute path"},
        {R"([{"pathBase64": "%%%"}])", "entry 1 has a path that is not base64"},
        {R"([{"path": "/a", "category": "Temp"}])", "entry 1 has an unknown category"},
        {R"([{"path": "/a", "category": 3}])", "entry 1 has a category that is not text"},
    };
    for (const Bad& b : bad) {
        try {
            decodeKeepList(b.text);
            // Reached only when nothing was thrown; an exception not derived from
            // std::runtime_error would pass the catch and fail the test.
            ADD_FAILURE() << "accepted " << b.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), b.reason) << b.text;
        }
    }
}
