/*
 * Tests the scan toolbar against a real AppState and the folder picker behind its "Choose…"
 * button. Bar sets up a visible host with the toolbar in it, and the tests click its controls and
 * follow the state's changed signal and phase. ScriptedPicker replaces the dialog where the answer
 * must be controlled, while the last test operates a real QFileDialog. Clicks take effect at once,
 * but scan results and picker answers are waited for with the event loop running.
 */
#include "elements/scan_toolbar.h"

#include "elements/layout.h"
#include "elements/scan_state.h"
#include "elements/snack_bar.h"
#include "features/file_dialog_folder_picker.h"
#include "features/screen_test_support.h"
#include "services/scanner/scanner.h"
#include "state/scan_session.h"
#include "support/accessible.h"
#include "util/wait_for_task.h"

#include <QCoroTask>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace vantorra {
namespace {

using test::UiHome;

// Answers the "Choose…" button like a user would: a folder, a dismissal or a failure.
class ScriptedPicker : public FolderPicker {
public:
    enum class Answer { folder, dismissed, fails };
    // Both values are read when pickFolder is called, so a test sets them before it presses the
    // button.
    Answer answer = Answer::folder;
    std::string folder;
    // One entry for each request, added before any answer is given, so its size also tells whether
    // the picker has been asked.
    std::vector<std::string> startDirs;

    QCoro::Task<std::optional<std::string>> pickFolder(std::string startDir) override {
        startDirs.push_back(startDir);
        // The values are passed as copies that live in the coroutine, so a test may change answer
        // or folder afterwards without touching a reply under way.
        return reply(answer, folder);
    }

private:
    static QCoro::Task<std::optional<std::string>> reply(Answer answer, std::string folder) {
        // The co_return below makes this function a coroutine, so the exception is kept in the
        // task and reaches whoever awaits it, instead of leaving pickFolder directly.
        if (answer == Answer::fails) throw std::runtime_error("portal unavailable");
        if (answer == Answer::dismissed) co_return std::nullopt;
        co_return folder;
    }
};

// Fixture that each toolbar test creates for itself. Its constructor returns with the window
// exposed, so isVisible on a control tells about the toolbar and not about a window still to
// appear.
struct Bar {
    explicit Bar(std::shared_ptr<FolderPicker> picker = nullptr)
        : state(std::nullopt, ThemeMode::light) {
        host.resize(900, 300);
        // The host is the parent and deletes the toolbar; the raw pointer is only for access.
        toolbar = new ScanToolbar(state, std::move(picker), &host);
        // The host has no layout, so the toolbar needs its size set by hand.
        toolbar->setGeometry(0, 0, 900, 64);
        host.show();
        // EXPECT rather than ASSERT, because the ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // The bar's controls, reached by the names a user or an assistive tool reads.
    QToolButton* scan(const char* name = "Scan") {
        // The button's name follows the state, so callers pass the one they expect: "Scan" without
        // a result, "Rescan" once there is one.
        return test::findByAccessibleName<QToolButton>(&host, QString::fromUtf8(name));
    }
    QToolButton* cancel() {
        // This search also finds hidden controls, which lets the tests ask whether the button is
        // visible instead of getting nothing back.
        return test::findByAccessibleName<QToolButton>(&host, QStringLiteral("Cancel"));
    }
    QPushButton* choose() {
        return test::findByAccessibleName<QPushButton>(&host, QStringLiteral("Choose…"));
    }
    // Found by object name, as its text changes with the file count.
    QLabel* files() { return host.findChild<QLabel*>(QStringLiteral("scanFilesLabel")); }
    ElidedLabel* folder() { return host.findChild<ElidedLabel*>(QStringLiteral("scanRootLabel")); }

    // Declared before host so that it is destroyed after it: the toolbar was given a reference to
    // this state and goes away together with the host.
    AppState state;
    QWidget host;
    ScanToolbar* toolbar;
};

TEST(ScanToolbarTest, ShowsScanBeforeTheFirstScanAndRescanAfterIt) {
    UiHome home;
    home.tree().file("data/a.bin", std::string(3000, 'x'));
    home.tree().file("data/sub/b.bin", "yy");
    Bar bar;
    bar.state.setScanRoot(home.tree() / "data");
    EXPECT_EQ(bar.folder()->text(), QString::fromStdString(home.tree() / "data"));
    EXPECT_EQ(bar.scan()->toolTip(), QStringLiteral("Scan"));
    EXPECT_TRUE(bar.choose()->isEnabled());
    EXPECT_FALSE(bar.cancel()->isVisible());

    // While scanning: Choose… disabled, the spinner group instead of the scan button.
    bool sawScanning = false;
    QObject::connect(&bar.state, &AppState::changed, bar.toolbar, [&] {
        if (bar.state.scan().phase() != ScanPhase::scanning) return;
        sawScanning = true;
        EXPECT_FALSE(bar.choose()->isEnabled());
        EXPECT_TRUE(bar.cancel()->isVisible());
        EXPECT_FALSE(bar.scan()->isVisible());
        EXPECT_TRUE(bar.files()->text().endsWith(QStringLiteral(" files")));
        EXPECT_EQ(bar.cancel()->toolTip(), QStringLiteral("Cancel"));
        EXPECT_EQ(bar.cancel()->accessibleName(), QStringLiteral("Cancel"));
    });
    bar.scan()->click();
    EXPECT_TRUE(sawScanning);
    // No event loop has run since the click, so no progress message can have been delivered and
    // the count is still zero.
    EXPECT_EQ(bar.files()->text(), QStringLiteral("0 files"));  // before any progress
    ASSERT_TRUE(test::waitUntil([&] { return bar.state.scan().phase() == ScanPhase::done; }));
    EXPECT_EQ(bar.scan("Rescan")->toolTip(), QStringLiteral("Rescan"));
    EXPECT_TRUE(bar.scan("Rescan")->isVisible());
    EXPECT_TRUE(bar.choose()->isEnabled());

    // A failed scan leaves no result: back to "Scan".
    bar.state.setScanRoot(home.tree() / "missing");
    // The button is still called "Rescan" here: changing the root alone does not drop the earlier
    // result.
    bar.scan("Rescan")->click();
    ASSERT_TRUE(test::waitUntil([&] { return bar.state.scan().phase() == ScanPhase::error; }));
    EXPECT_EQ(bar.scan()->toolTip(), QStringLiteral("Scan"));
}

TEST(ScanToolbarTest, CancelStopsTheScanAndOffersScanAgain) {
    UiHome home;
    for (int i = 0; i < 200; ++i)
        home.tree().file("t/d" + std::to_string(i % 20) + "/f" + std::to_string(i), "z");
    Bar bar;
    bar.state.setScanRoot(home.tree() / "t");
    // Nothing up to the cancel click turns the event loop, so even this small tree cannot be
    // reported as finished first.
    bar.scan()->click();
    ASSERT_EQ(bar.state.scan().phase(), ScanPhase::scanning);
    // The cancelled run lets go of its handle once its late result has come back.
    const QPointer<ScanHandle> run(bar.state.scan().scanHandle());
    // Without this check, a pointer that was null from the start would satisfy the wait below at
    // once.
    ASSERT_FALSE(run.isNull());
    bar.cancel()->click();
    // Cancelling returns to idle immediately, without waiting for the worker to stop.
    EXPECT_EQ(bar.state.scan().phase(), ScanPhase::idle);
    ASSERT_TRUE(test::waitUntil([&] { return run.isNull(); }));
    // Asked again after the handle is gone: the late result must not turn a cancelled scan into a
    // finished or failed one.
    EXPECT_EQ(bar.state.scan().phase(), ScanPhase::idle);
    EXPECT_EQ(bar.scan()->toolTip(), QStringLiteral("Scan"));
    EXPECT_FALSE(bar.cancel()->isVisible());
}

TEST(ScanToolbarTest, ChooseUsesTheFolderPicker) {
    UiHome home;
    // Shared with the toolbar, so the test can change the scripted answer between clicks.
    auto picker = std::make_shared<ScriptedPicker>();
    Bar bar(picker);
    // Saved before the first choice replaces it, to compare with the folder the picker was opened
    // at.
    const std::string start = bar.state.scanRoot();
    int notified = 0;
    QObject::connect(&bar.state, &AppState::changed, [&] { ++notified; });

    // Chosen: becomes the scan root; the picker opened at the old one.
    picker->folder = home.tree().dir("photos");
    test::pressByAccessibleName<QPushButton>(&bar.host, QStringLiteral("Choose…"));
    ASSERT_TRUE(test::waitUntil([&] { return bar.state.scanRoot() == picker->folder; },
                                std::chrono::seconds(5)));
    ASSERT_EQ(picker->startDirs.size(), 1u);
    EXPECT_EQ(picker->startDirs[0], start);
    EXPECT_EQ(bar.folder()->text(), QString::fromStdString(picker->folder));

    // The same folder again still goes through setScanRoot (it notifies).
    const int before = notified;
    test::pressByAccessibleName<QPushButton>(&bar.host, QStringLiteral("Choose…"));
    // The root has the same value before and after, so only the notification count can show that
    // the choice was applied.
    ASSERT_TRUE(test::waitUntil([&] { return notified > before; }, std::chrono::seconds(5)));

    // Dismissed: nothing changes.
    picker->answer = ScriptedPicker::Answer::dismissed;
    const int beforeDismiss = notified;
    const std::size_t asked = picker->startDirs.size();
    test::pressByAccessibleName<QPushButton>(&bar.host, QStringLiteral("Choose…"));
    // Waits for the request itself, because a dismissal leaves no other trace to wait for.
    ASSERT_TRUE(test::waitUntil([&] { return picker->startDirs.size() == asked + 1; }));
    QCoreApplication::processEvents();  // whatever the answer queued has run
    EXPECT_EQ(notified, beforeDismiss);
    EXPECT_EQ(bar.state.scanRoot(), picker->folder);

    // Failing: a transient message with the error text.
    picker->answer = ScriptedPicker::Answer::fails;
    test::pressByAccessibleName<QPushButton>(&bar.host, QStringLiteral("Choose…"));
    SnackBar* snack = nullptr;
    // The condition also stores the pointer, so snack is set as soon as the wait succeeds. The
    // message appears only after the failed task has been awaited.
    ASSERT_TRUE(
        test::waitUntil([&] { return (snack = bar.host.findChild<SnackBar*>()) != nullptr; },
                        std::chrono::seconds(5)));
    EXPECT_EQ(snack->message(),
              QStringLiteral("Could not open the folder picker: portal unavailable"));
    test::saveShot(&bar.host, QStringLiteral("toolbar-picker-error-light"));
    // A failed choice keeps the folder picked earlier.
    EXPECT_EQ(bar.state.scanRoot(), picker->folder);
}

TEST(ScanToolbarTest, LongFolderIsCutWithAnEllipsisOnOneLine) {
    UiHome home;
    Bar bar;
    // 14 + 300 + 4 = 318 characters, far too wide for the 900 pixel bar. The folder does not
    // exist, which is fine since no scan is started.
    const std::string deep = "/home/someone/" + std::string(300, 'n') + "/end";
    bar.state.setScanRoot(deep);
    ElidedLabel* label = bar.folder();
    EXPECT_TRUE(test::waitUntil([&] { return label->displayedText().contains(QChar(0x2026)); }));
    // Only the drawn text is cut; text() must keep the full path.
    EXPECT_EQ(label->text(), QString::fromStdString(deep));
    EXPECT_TRUE(label->displayedText().contains(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->displayedText()), label->width());
    // Exactly one line of the font, so the path is neither wrapped nor given extra height.
    EXPECT_EQ(label->height(), label->fontMetrics().height());
    // The hint has to stay bounded too, or a long path could force the window to grow with it.
    EXPECT_LE(bar.toolbar->sizeHint().width(), 2000);
}

TEST(FileDialogFolderPickerTest, ReturnsTheChosenFolderOrNothing) {
    UiHome home;
    const std::string target = home.tree().dir("pick/me");
    FileDialogFolderPicker picker;

    // Opens the dialog, checks its settings, schedules the user's reaction and only then waits.
    // The order matters: waitForTask runs until the task is done, so a reaction not yet scheduled
    // would never come.
    auto answer = [&](bool accept) -> std::optional<std::string> {
        auto task = picker.pickFolder(home.path() + "/pick");  // the dialog is open from here on
        QFileDialog* dialog = nullptr;
        // The picker does not hand out its dialog, so it is looked for among all widgets. The
        // visibility check passes over a closed dialog that may remain from an earlier call.
        for (QWidget* w : QApplication::allWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (d && d->isVisible()) dialog = d;
        }
        EXPECT_NE(dialog, nullptr);
        // A text that matches neither expected result, so the test fails here rather than waiting
        // for a dialog nobody will answer.
        if (!dialog) return std::string("no dialog");
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->directory().absolutePath(),
                  QString::fromStdString(home.path() + "/pick"));
        // A zero delay fires once waitForTask turns the event loop. With the dialog as context,
        // the call is dropped if the dialog is gone by then.
        QTimer::singleShot(0, dialog, [dialog, accept, &target] {
            if (accept) {
                dialog->selectFile(QString::fromStdString(target));
                // accept is protected in QFileDialog, so it is called by name through the
                // meta-object; reject can be called directly.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        return waitForTask(std::move(task));
    };
    EXPECT_EQ(answer(true), std::optional<std::string>(target));
    // Runs on the same picker as the line above, so one picker must be able to serve several
    // requests in turn.
    EXPECT_EQ(answer(false), std::nullopt);
}

}  // namespace
}  // namespace vantorra
