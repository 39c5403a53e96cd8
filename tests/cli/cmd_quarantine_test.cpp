/*
 * Takes files through the whole life of a quarantine batch with the real tool: moved out of a
 * scanned folder or a given scope, listed by history, then restored or emptied. Every command runs
 * with HOME set to a temporary folder, so the batches land there and one command finds what the
 * last one left. Besides the JSON, the tests look at the disk and at the scan database, which must
 * agree with it.
 */
#include "services/scan/scan_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using vantorra::ScanStore;
using vantorra::test::runProcess;
using vantorra::test::TempTree;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// A temporary home with a work folder in it. Members are initialised in the order they are
// declared, so t has to stay first: home and work are made through it.
struct CliHome {
    TempTree t;
    std::string home = t.dir("home");
    std::string work = t.dir("home/work");

    vantorra::test::ProcessResult run(const QStringList& args) const {
        return runProcess(VANTORRA_CLI_PATH, args, {"HOME=" + QString::fromStdString(home)});
    }
    static QString q(const std::string& s) { return QString::fromStdString(s); }
};

}  // namespace

TEST(CliQuarantine, QuarantinesFromAScanRestoresAndEmpties) {
    CliHome h;
    h.t.file("home/work/build/out.o", std::string(1000, 'o'));
    h.t.file("home/work/build/sub/more.o", std::string(500, 'm'));
    h.t.file("home/work/keep.txt", "keep");
    h.t.file("home/work/-notes", "dash");
    const std::string db = h.t / "scan.db";
    ASSERT_EQ(h.run({"scan", h.q(h.work), "--db", h.q(db)}).exitCode, 0);

    // Two paths that can be moved, one that does not exist and one outside the scanned folder.
    // Refused paths do not stop the others, and the command still exits with 0.
    const auto q = h.run({"quarantine", h.q(db), "--", h.q(h.work + "/build"),
                          h.q(h.work + "/-notes"), h.q(h.work + "/gone"), "/etc/hostname"});
    ASSERT_EQ(q.exitCode, 0) << q.err;
    const Json out = Json::parse(q.out);
    std::vector<std::string> keys;
    for (const auto& [k, v] : out.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "moved", "errors", "warnings"}));
    EXPECT_EQ(out["moved"], Json::array({h.work + "/build", h.work + "/-notes"}));
    // ordered_json compares objects in key order, so this also checks that /etc/hostname is listed
    // first although it was passed last.
    EXPECT_EQ(out["errors"],
              Json({{"/etc/hostname", "Path escapes the chosen scope after canonicalization"},
                    {h.work + "/gone", "No longer exists"}}));
    EXPECT_FALSE(fs::exists(h.work + "/build"));

    {  // the index no longer holds what left the disk
        // Of the 1508 bytes scanned, 1500 in build and 4 in -notes have left, so the root is down
        // to the 4 of keep.txt. The block ends the store's life before the next command runs.
        auto store = ScanStore::open(db);
        EXPECT_FALSE(store->nodeByPath(h.work + "/build"));
        EXPECT_EQ(store->root()->sizeBytes, 4);
    }

    const auto history = h.run({"history"});
    ASSERT_EQ(history.exitCode, 0);
    const Json batches = Json::parse(history.out);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["id"], out["id"]);
    EXPECT_EQ(batches[0]["scopeRoot"], h.work);
    // The first item is build, whose two files hold 1000 + 500 bytes.
    EXPECT_EQ(batches[0]["items"][0]["sizeBytes"], 1500);  // from the index
    EXPECT_EQ(batches[0]["items"][0]["fileCount"], 2);
    EXPECT_EQ(batches[0]["items"][0]["category"], "temp");

    const auto restored = h.run({"restore", h.q(out["id"])});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(Json::parse(restored.out), Json({{"problems", Json::object()}}));
    EXPECT_TRUE(fs::exists(h.work + "/build/sub/more.o"));
    EXPECT_TRUE(fs::exists(h.work + "/-notes"));
    // A batch restored without problems is gone from the history.
    EXPECT_EQ(Json::parse(h.run({"history"}).out), Json::array());

    // This time the scope is given directly instead of being taken from a scan database. Emptying
    // is final: the batch folder goes, the file does not come back, and the same id can no longer
    // be restored.
    const auto again =
        h.run({"quarantine", "--scope", h.q(h.work), "--", h.q(h.work + "/keep.txt")});
    const std::string id = Json::parse(again.out)["id"];
    const auto emptied = h.run({"empty", h.q(id)});
    ASSERT_EQ(emptied.exitCode, 0) << emptied.err;
    EXPECT_EQ(Json::parse(emptied.out)["emptied"], Json::array({id}));
    EXPECT_FALSE(fs::exists(h.home + "/.vantorra/quarantine/" + id));
    EXPECT_FALSE(fs::exists(h.work + "/keep.txt"));

    EXPECT_EQ(h.run({"restore", h.q(id)}).exitCode, 1);
    EXPECT_EQ(h.run({"empty", "no-such-batch"}).exitCode, 1);
}

TEST(CliQuarantine, OnlyRefusalsMakeNoBatchAndBadUsageIsReported) {
    CliHome h;
    // The only path is refused, which is still a success: the id reads none and not even the
    // quarantine folder is created.
    const auto r = h.run({"quarantine", "--scope", h.q(h.work), "--", "relative/path"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["id"], "none");
    EXPECT_FALSE(fs::exists(h.home + "/.vantorra/quarantine"));
    for (const QStringList& args :
         {QStringList{"quarantine"}, QStringList{"quarantine", "db-only"}, QStringList{"restore"},
          QStringList{"history", "x"}, QStringList{"empty", "a", "b"}})
        EXPECT_EQ(h.run(args).exitCode, 2) << args.join(' ').toStdString();
    // The arguments are well formed here, so the missing database is a failed run (1) and not a
    // usage error (2).
    EXPECT_EQ(h.run({"quarantine", h.q(h.t / "missing.db"), "/x"}).exitCode, 1);
}

TEST(CliQuarantine, TheInstalledToolHasNoTestHooks) {
    // The removal tests stop a separate test build of the tool at chosen steps; the tool users
    // install ignores those variables.
    CliHome h;
    h.t.file("home/work/x", "x");
    // Calls runProcess directly because h.run passes nothing but HOME. If the tool obeyed the
    // first variable it would stop at step 1, and the exit code and the moved list below would not
    // hold.
    const auto r = runProcess(VANTORRA_CLI_PATH,
                              {"quarantine", "--scope", h.q(h.work), "--", h.q(h.work + "/x")},
                              {"HOME=" + h.q(h.home), "VANTORRA_CLI_KILL_AT_STEP=1",
                               "VANTORRA_CLI_COUNT_STEPS=1", "VANTORRA_CLI_FORCE_COPY=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["moved"], Json::array({h.work + "/x"}));
    EXPECT_EQ(r.err.find("steps:"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(h.work + "/x"));
}
