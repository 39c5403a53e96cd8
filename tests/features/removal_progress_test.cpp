#include "elements/removal_progress.h"

#include "elements/scan_toolbar.h"
#include "features/app_shell.h"
#include "features/screen_test_support.h"
#include "services/quarantine_service.h"
#include "services/safety_engine.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "support/accessible.h"
#include "support/async_support.h"
#include "support/force_copy.h"
#include "util/guarded_zone.h"
#include "util/posix_fs.h"

#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <random>

namespace vantorra {
namespace {

// Every rename fails as across file systems, so each item is copied and then deleted.
std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>('a' + gen() % 26);
    return out;
}

QCoro::Task<> quarantineAll(AppState* state, std::vector<std::string> paths,
                            std::optional<QuarantineOutcome>* outcome, bool* done) {
    *outcome = co_await state->moveSelectedToQuarantine(std::move(paths));
    *done = true;
}

TEST(RemovalProgressTest, TextNamesTheStepItemsAndBytes) {
    using K = RemovalProgress::Kind;
    EXPECT_EQ((RemovalProgress{K::moving, 3, 12, 1200000000, 4000000000}).text(),
              "Moving 3 of 12 · 1.2 GB of 4.0 GB");
    EXPECT_EQ((RemovalProgress{K::restoring, 1, 1, 0, 0}).text(), "Restoring 1 of 1");
    // A copy that found more than the index knew never reads past the total.
    EXPECT_EQ((RemovalProgress{K::deleting, 2, 2, 9000, 5000}).text(),
              "Deleting 2 of 2 · 5 KB of 5 KB");
}

// A quarantine that has to copy a large tree runs beside a window that keeps turning, shows how
// far it has come, and keeps conflicting work out until it is done.
TEST(RemovalProgressTest, CopyingQuarantineKeepsTheWindowResponsiveAndShowsProgress) {
    test::UiHome home;
    const std::string work = home.tree().dir("work");
    for (int i = 0; i < 48; ++i)
        home.tree().file("work/big/d" + std::to_string(i % 6) + "/f" + std::to_string(i),
                         noise(1 << 20, i));
    for (int i = 0; i < 400; ++i)
        home.tree().file("work/many/f" + std::to_string(i), noise(2000, i));
    home.tree().file("work/one.bin", noise(300000, 7));

    AppState state(work, ThemeMode::light);
    AppShell shell(state, home.services());
    shell.resize(1100, 760);
    shell.show();
    detach(state.startScan(), "scan");
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::done; }));
    QToolButton* rescan = test::findByAccessibleName<QToolButton>(&shell, QStringLiteral("Rescan"));
    ASSERT_NE(rescan, nullptr);
    auto* strip = test::findByAccessibleName<RemovalProgressStrip>(
        &shell, QStringLiteral("Removal progress"));
    ASSERT_NE(strip, nullptr);

    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(1);

    std::vector<RemovalProgress> seen;
    QStringList shownTexts;
    bool scanOffWhileBusy = true;
    const auto look = [&] {
        if (!state.removal().removing()) return;
        scanOffWhileBusy = scanOffWhileBusy && !rescan->isEnabled();
        if (!state.removal().progress()) return;
        if (seen.empty() || !(seen.back() == *state.removal().progress()))
            seen.push_back(*state.removal().progress());
        if (strip->isVisible()) shownTexts << strip->text();
    };
    QObject::connect(&state, &AppState::changed, &shell, look);
    QObject::connect(&state.removal(), &RemovalDesk::progressed, &shell, look);

    test::ForceCopy force;
    const std::vector<std::string> paths{work + "/big", work + "/many", work + "/one.bin"};
    std::optional<QuarantineOutcome> outcome;
    bool finished = false;
    detach(quarantineAll(&state, paths, &outcome, &finished), "quarantine");
    ASSERT_TRUE(state.removal().removing());
    const int ticksAtStart = ticks;

    // Meanwhile another removal, a scan and a detection are all turned away.
    const RemovalResult refused = test::waitForTask(state.moveToBin({work + "/one.bin"}));
    EXPECT_TRUE(refused.done.empty());
    EXPECT_EQ(refused.blocked.size(), 1u);
    EXPECT_TRUE(posix_fs::existsNoFollow(work + "/one.bin") || finished);
    detach(state.startScan(), "scan");
    EXPECT_EQ(state.scan().phase(), ScanPhase::done);

    ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(120)));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->batch.items.size(), 3u);
    EXPECT_TRUE(outcome->errors.empty());
    for (const auto& p : paths) EXPECT_FALSE(posix_fs::existsNoFollow(p)) << p;
    EXPECT_FALSE(state.removal().removing());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(rescan->isEnabled());

    // The event loop kept turning, and the steps came in order with growing byte counts.
    EXPECT_GT(ticks - ticksAtStart, 20);
    EXPECT_TRUE(scanOffWhileBusy);
    // The relay passes at most ten values a second, so how many arrive depends on how fast the
    // copy runs; the service's own test pins every step.
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].current, seen[i - 1].current);
        EXPECT_GE(seen[i].bytesDone, seen[i - 1].bytesDone);
        EXPECT_EQ(seen[i].total, 3);
        EXPECT_EQ(seen[i].bytesTotal, seen[0].bytesTotal);
    }
    EXPECT_GT(seen[0].bytesTotal, 48 << 20);
    ASSERT_FALSE(shownTexts.isEmpty());
    const QRegularExpression form(
        QStringLiteral("^Moving [1-3] of 3 · [0-9.]+ [KMG]?B of [0-9.]+ MB$"));
    for (const auto& text : shownTexts)
        EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
}

TEST(RemovalProgressTest, StripIsReadByScreenReadersAndHiddenWhenIdle) {
    test::UiHome home;
    const std::string work = home.tree().dir("work");
    home.tree().file("work/a.bin", noise(5000, 1));
    AppState state(work, ThemeMode::light);
    QWidget window;
    RemovalProgressStrip strip(state.removal(), &window);
    window.resize(700, 80);
    window.show();
    EXPECT_FALSE(strip.isVisible());
    // A restore of a batch runs through the same strip; it is shown while it has a step to show.
    QuarantineService service(home.path(), SafetyEngine(OsProfile::linux(home.path())));
    Finding f;
    f.id = "a";
    f.path = work + "/a.bin";
    f.name = "a.bin";
    f.sizeBytes = 5000;
    f.fileCount = 1;
    f.category = ClutterCategory::temp;
    f.tier = RiskTier::low;
    ASSERT_EQ(service.quarantine({f}, work).batch.items.size(), 1u);
    state.removal().refreshHistory();
    ASSERT_EQ(state.removal().batches().size(), 1u);

    QStringList names;
    const auto read = [&] {
        if (!strip.isVisible()) return;
        for (auto* label : strip.findChildren<QLabel*>()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
            if (a && !label->text().isEmpty()) names << a->text(QAccessible::Name);
        }
    };
    QObject::connect(&state, &AppState::changed, &strip, read);
    QObject::connect(&state.removal(), &RemovalDesk::progressed, &strip, read);
    const auto problems = test::waitForTask(state.restoreBatch(state.removal().batches().front()));
    ASSERT_TRUE(problems);
    EXPECT_TRUE(problems->empty());
    EXPECT_TRUE(posix_fs::existsNoFollow(work + "/a.bin"));
    EXPECT_FALSE(strip.isVisible());
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.front(), QStringLiteral("Restoring 1 of 1 · 0 B of 5 KB"));
}

}  // namespace
}  // namespace vantorra
