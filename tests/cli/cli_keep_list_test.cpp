/*
 * Runs the tool's detect command on one scanned home and checks how the stored keep-list filters
 * its findings. The scan is made once and shared; the cases only change the list in the
 * preferences file, then compare the exit code, stderr and the set of found paths. A list that
 * cannot be used costs a message on stderr and filters nothing, but detect still succeeds.
 */
#include "models/keep_list.h"
#include "platform/preferences_store.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using vantorra::test::runProcess;
using vantorra::test::TempTree;

TEST(CliDetect, HonoursTheApplicationsKeepListAndReportsABrokenOne) {
    TempTree t;
    const auto home = t.dir("home");
    t.file("home/.cache/thumbs/a.png", std::string(4000, 't'));
    t.file("home/.cache/fonts/f.cache", std::string(3000, 'f'));
    const std::string db = t / "scan.db";
    vantorra::test::scanNow(home, db);
    const QString config = QString::fromStdString(home + "/.config");
    const QStringList env{"HOME=" + QString::fromStdString(home), "XDG_CONFIG_HOME=" + config};
    // Where the application keeps its preferences for this HOME.
    auto prefs = [&] {
        return vantorra::QSettingsPreferencesStore(config + "/Vantorra/Vantorra.conf");
    };
    // A set, so the order in which detect prints its findings does not matter.
    auto paths = [&](const std::string& out) {
        std::set<std::string> found;
        const auto j = nlohmann::json::parse(out);
        for (const auto& f : j["findings"]) found.insert(f["path"].get<std::string>());
        return found;
    };
    const std::string thumbs = home + "/.cache/thumbs";
    const std::string fonts = home + "/.cache/fonts";

    struct Case {
        const char* name;
        std::optional<std::string> stored;  // nothing: no list at all
        std::set<std::string> found;
        const char* err;
    };
    // The order matters: nothing deletes the stored key, so the case without a list has to run
    // first, and later cases overwrite the list before them. In the last case entry 1 is a
    // well-formed rule for thumbs, yet thumbs is still expected: one bad entry (the 7, counted as
    // entry 2) drops the whole list.
    const std::vector<Case> cases = {
        {"no list", std::nullopt, {thumbs, fonts}, ""},
        {"one kept path", vantorra::encodeKeepList({{thumbs, std::nullopt}}), {fonts}, ""},
        {"a rule that is not this one",
         vantorra::encodeKeepList({{home, vantorra::ClutterCategory::trash}}),
         {thumbs, fonts},
         ""},
        {"hand-edited into nonsense",
         std::string("[{\"path\": \"" + thumbs + "\"}, 7]"),
         {thumbs, fonts},
         "vantorra-cli: detect: the keep-list cannot be used: entry 2 is not an object\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) prefs().setString("keep_list_json", *c.stored);
        const auto r = runProcess(VANTORRA_CLI_PATH, {"detect", QString::fromStdString(db)}, env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(paths(r.out), c.found);
    }
}
