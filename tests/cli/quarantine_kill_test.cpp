// A quarantine or a restore killed at any step leaves every file either at its original place
// or complete inside the batch directory. The test build of the command-line tool is stopped
// with SIGKILL before each step that changes the disk, in turn, and the tree is checked after
// every kill.
#include "support/test_support.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

using namespace vantorra::test;
namespace fs = std::filesystem;

namespace {

enum class Road { rename, copyAcrossMounts };

struct Item {
    std::string path;
    TreeSnapshot before;
};

class QuarantineKill : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override {
        _home = _tmp.dir("home");
        _quarantine = _tmp.dir("home/.vantorra/quarantine");
        if (GetParam() == Road::copyAcrossMounts) {
            // A real second file system when we may mount one; else every rename is made to
            // fail the way it does across file systems.
            _mounted = ::geteuid() == 0 &&
                       ::mount("tmpfs", _quarantine.c_str(), "tmpfs", 0, "size=256m") == 0;
            if (!_mounted) _env << "VANTORRA_CLI_FORCE_COPY=1";
        }
    }
    void TearDown() override {
        if (_mounted) ::umount2(_quarantine.c_str(), MNT_DETACH);
    }

    // A fresh set of items in its own scope folder.
    std::vector<Item> makeItems(const std::string& scope) {
        fs::create_directories(scope);
        buildAwkwardTree(scope + "/tree", 64LL << 20);
        std::ofstream(scope + "/single.bin", std::ios::binary) << std::string(2 << 20, 's');
        std::ofstream(scope + "/-dash \"file\"", std::ios::binary) << "dash";
        std::vector<Item> items;
        for (const char* name : {"tree", "single.bin", "-dash \"file\""})
            items.push_back({scope + "/" + name, snapshot(scope + "/" + name)});
        return items;
    }

    ProcessResult cli(const QStringList& args, const QStringList& extra = {}) {
        QStringList env = _env;
        env << "HOME=" + QString::fromStdString(_home) << extra;
        return runProcess(VANTORRA_CLI_TEST_PATH, args, env);
    }

    QStringList quarantineArgs(const std::string& scope, const std::vector<Item>& items) {
        QStringList args{"quarantine", "--scope", QString::fromStdString(scope), "--"};
        for (const auto& i : items) args << QString::fromStdString(i.path);
        return args;
    }

    static long long stepsOf(const ProcessResult& r) {
        std::smatch m;
        if (!std::regex_search(r.err, m, std::regex("steps: (\\d+)"))) return -1;
        return std::stoll(m[1].str());
    }

    static std::vector<long long> killPoints(long long steps, long long most = 60) {
        std::vector<long long> points;
        const long long stride = steps <= most ? 1 : steps / most + 1;
        for (long long k = 1; k <= steps; k += stride) points.push_back(k);
        if (points.back() != steps) points.push_back(steps);
        return points;
    }

    // Every entry of every item is whole at its original place or inside some batch.
    void expectNothingLost(const std::vector<Item>& items, const std::string& when) {
        std::vector<TreeSnapshot> inBatches;
        for (const auto& batch : fs::directory_iterator(_quarantine))
            for (const auto& child : fs::directory_iterator(batch.path()))
                inBatches.push_back(snapshot(child.path().native()));
        for (const auto& item : items) {
            const TreeSnapshot now = snapshot(item.path);
            for (const auto& [rel, state] : item.before) {
                auto same = [&, &rel = rel, &state = state](const TreeSnapshot& s) {
                    const auto it = s.find(rel);
                    if (it == s.end()) return false;
                    // Folders are rebuilt around their entries: their kind is what counts.
                    return state.kind == 'd' ? it->second.kind == 'd' : it->second == state;
                };
                bool found = same(now);
                for (size_t b = 0; !found && b < inBatches.size(); ++b) found = same(inBatches[b]);
                EXPECT_TRUE(found) << when << ": lost " << item.path << " / " << rel;
                if (!found) return;
            }
        }
    }

    // The killed run's batch is listed again (its manifest rebuilt from the journal), and
    // restoring it brings back what it holds; only an original that was partly deleted when the
    // run stopped is in the way (nothing is merged into it).
    void expectKilledBatchRestorable(const std::vector<Item>& items, long long k) {
        const std::string when = "killed at step " + std::to_string(k);
        const auto history = cli({"history"});
        ASSERT_EQ(history.exitCode, 0) << history.err;
        const auto listed = nlohmann::json::parse(history.out);
        const auto dirs =
            std::distance(fs::directory_iterator(_quarantine), fs::directory_iterator());
        EXPECT_EQ(listed.size(), size_t(dirs)) << when;
        // The start reconciled the batches: no unfinished copy is left taking space.
        for (const auto& batch : fs::directory_iterator(_quarantine))
            for (const auto& child : fs::directory_iterator(batch.path()))
                EXPECT_NE(child.path().filename().native().rfind(".vantorra-partial-", 0), 0u)
                    << when << ": " << child.path();
        std::set<std::string> inTheWay;
        for (const auto& batch : listed) {
            const auto restored =
                cli({"restore", QString::fromStdString(batch["id"].get<std::string>())});
            ASSERT_EQ(restored.exitCode, 0) << when << ": " << restored.err;
            const auto problems = nlohmann::json::parse(restored.out)["problems"];
            for (const auto& [path, problem] : problems.items()) {
                EXPECT_EQ(problem, "Original location is occupied") << when << ": " << path;
                inTheWay.insert(path);
            }
        }
        expectNothingLost(items, "restored after being " + when);
        for (const auto& item : items) {
            if (inTheWay.count(item.path)) continue;
            const TreeSnapshot now = snapshot(item.path);
            EXPECT_EQ(now.size(), item.before.size()) << when << ": " << item.path;
            for (const auto& [rel, state] : item.before) {
                const auto it = now.find(rel);
                EXPECT_TRUE(it != now.end() && it->second == state)
                    << when << ": " << item.path << " / " << rel << " is not back as it was"
                    << (it == now.end() ? " (missing)" : "") << " mtime " << state.mtimeNs << " -> "
                    << (it == now.end() ? 0 : it->second.mtimeNs);
            }
        }
    }

    void clearQuarantine() {
        for (const auto& batch : fs::directory_iterator(_quarantine)) fs::remove_all(batch.path());
    }

    TempTree _tmp;
    std::string _home;
    std::string _quarantine;
    bool _mounted = false;
    QStringList _env;
};

TEST_P(QuarantineKill, KilledQuarantineLosesNothing) {
    const std::string countScope = _home + "/count";
    const auto countItems = makeItems(countScope);
    const auto counted =
        cli(quarantineArgs(countScope, countItems), {"VANTORRA_CLI_COUNT_STEPS=1"});
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    const long long steps = stepsOf(counted);
    ASSERT_GT(steps, 0) << counted.err;
    RecordProperty("steps", std::to_string(steps));
    const auto out = nlohmann::json::parse(counted.out);
    ASSERT_EQ(out["moved"].size(), 3u) << counted.out;
    expectNothingLost(countItems, "after a full run");

    for (const long long k : killPoints(steps)) {
        clearQuarantine();
        const std::string scope = _home + "/work-" + std::to_string(k);
        const auto items = makeItems(scope);
        const auto r =
            cli(quarantineArgs(scope, items), {"VANTORRA_CLI_KILL_AT_STEP=" + QString::number(k)});
        EXPECT_EQ(r.exitCode, -1) << "step " << k << " did not stop the process";
        expectNothingLost(items, "killed at step " + std::to_string(k));
        expectKilledBatchRestorable(items, k);
        fs::remove_all(scope);
        if (HasFailure()) return;
    }
}

TEST_P(QuarantineKill, KilledRestoreLosesNothing) {
    long long steps = -1;
    for (long long k = 0; k == 0 || k <= steps;) {
        clearQuarantine();
        const std::string scope = _home + "/work-" + std::to_string(k);
        const auto items = makeItems(scope);
        const auto q = cli(quarantineArgs(scope, items));
        ASSERT_EQ(q.exitCode, 0) << q.err;
        const std::string id = nlohmann::json::parse(q.out)["id"];
        if (k == 0) {
            const auto counted =
                cli({"restore", QString::fromStdString(id)}, {"VANTORRA_CLI_COUNT_STEPS=1"});
            ASSERT_EQ(counted.exitCode, 0) << counted.err;
            EXPECT_EQ(nlohmann::json::parse(counted.out)["problems"].size(), 0u) << counted.out;
            steps = stepsOf(counted);
            ASSERT_GT(steps, 0);
            for (const auto& item : items) EXPECT_EQ(snapshot(item.path), item.before) << item.path;
        } else {
            const auto r = cli({"restore", QString::fromStdString(id)},
                               {"VANTORRA_CLI_KILL_AT_STEP=" + QString::number(k)});
            EXPECT_EQ(r.exitCode, -1) << "step " << k;
            expectNothingLost(items, "restore killed at step " + std::to_string(k));
            // The batch is still listed, and restoring again finishes the work or names
            // exactly what is in the way.
            const auto again = cli({"restore", QString::fromStdString(id)});
            // A kill while the emptied batch directory was being deleted may leave it unlisted.
            EXPECT_TRUE(again.exitCode == 0 ||
                        again.err.find("no quarantine batch") != std::string::npos)
                << again.err;
            expectNothingLost(items, "restore retried after step " + std::to_string(k));
        }
        fs::remove_all(scope);
        if (HasFailure()) return;
        const auto points = killPoints(steps, 40);
        const auto next = std::upper_bound(points.begin(), points.end(), k);
        if (next == points.end()) break;
        k = *next;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, QuarantineKill,
                         ::testing::Values(Road::rename, Road::copyAcrossMounts),
                         [](const auto& info) {
                             return info.param == Road::rename ? std::string("Rename")
                                                               : std::string("CopyAcrossMounts");
                         });

}  // namespace
