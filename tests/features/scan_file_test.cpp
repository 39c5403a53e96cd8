// The File menu's "Open Scan File…" and "Export Scan…" over a real window, with exports made by
// the installed ncdu.
#include "elements/read_only_paths.h"
#include "elements/size_list.h"
#include "features/app_shell.h"
#include "features/cleanup/action_bar.h"
#include "features/cleanup/cleanup_page.h"
#include "features/scan_file_actions.h"
#include "features/vantorra_app.h"
#include "features/visualize/visualize_page.h"
#include "features/visualize_fixture.h"
#include "services/scan/ncdu_import.h"
#include "state/findings_board.h"
#include "state/scan_session.h"
#include "support/accessible.h"
#include "util/format.h"
#include "util/wait_for_task.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QStandardPaths>
#include <fstream>
#include <sstream>

namespace vantorra::test {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A file that can't be opened gives an empty string, so a save that never happened shows up as a
// mismatch in the caller's comparison.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A window over a scan of `work`, and a tree elsewhere that ncdu exported.
class ScanFileMenu : public ::testing::Test {
protected:
    // Builds the tree, lets ncdu export it, hooks the file chooser and only then opens the window.
    // A skip or a failed ASSERT in here keeps the test body from running, but TearDown still runs,
    // possibly with no window made.
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("ncdu")).isEmpty())
            GTEST_SKIP() << "ncdu is not installed (scripts/setup.sh installs it)";
        srv = home.home.tree().dir("elsewhere/srv");
        const TempTree& t = home.home.tree();
        // The sizes differ clearly, and the path order (a/big.bin before c.log) is the reverse of
        // the order in which a test below ticks the two files.
        t.file("elsewhere/srv/a/big.bin", std::string(30000, 'b'));
        t.file("elsewhere/srv/a/small.txt", std::string(100, 's'));
        t.file("elsewhere/srv/c.log", std::string(2000, 'l'));
        exportFile = home.home.tree() / "srv.json";
        // The -0 switch keeps ncdu from drawing its interface, so it can run without a terminal,
        // and -o names the export file.
        const auto made = runProcess("ncdu", {"-0", "-o", q(exportFile), q(srv)});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // The lambda reads openChoice and saveChoice when it is called, not when it is installed,
        // so a test sets the path just before it triggers an action. An unset choice returns
        // nullopt, which means no file was chosen.
        file_choice::setChooser([this](QWidget*, file_choice::Mode mode, const QString&,
                                       const QString&) -> std::optional<QString> {
            const auto& chosen = mode == file_choice::Mode::open ? openChoice : saveChoice;
            if (!chosen) return std::nullopt;
            return q(*chosen);
        });
        app = std::make_unique<VantorraApp>(*home.state, home.home.services());
        app->resize(1240, 820);
        app->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    }
    // The chooser captured `this` and is installed outside the fixture, so it has to be cleared
    // before the fixture goes. The window refers to the state in `home` and is destroyed first.
    // After a skip `app` is still null and the reset does nothing.
    void TearDown() override {
        file_choice::setChooser(nullptr);
        app.reset();
    }

    ScanFileActions* actions() const { return app->shell()->fileActions(); }
    VisualizePage* visualize() const { return app->findChild<VisualizePage*>(); }
    CleanupPage* cleanup() const { return app->findChild<CleanupPage*>(); }
    AppState& state() const { return *home.state; }
    // The dialog of type T the window shows; nullptr when it shows none.
    template <typename T>
    T* shownDialog() const {
        // A closed dialog can remain a child of the window, so only a visible one counts.
        for (T* dialog : app->findChildren<T*>())
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }

    // Opens `file` through the menu action and waits for the import to end.
    void openThroughMenu(const std::string& file) {
        openChoice = file;
        actions()->openAction()->trigger();
        // Both waits are needed: the end of the import and the disappearance of the progress
        // dialog are separate conditions, and callers look for other dialogs straight afterwards.
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return !state().importing(); }));
        ASSERT_TRUE(waitUntil([&] { return shownDialog<QProgressDialog>() == nullptr; }));
    }
    // Brings a test to its starting point, an imported scan on screen. The read-only check tells a
    // real import from one that ended without replacing the scan.
    void importSrv() {
        openThroughMenu(exportFile);
        ASSERT_TRUE(state().scan().readOnly());
    }
    // Selects the page first, then its list mode, and runs the pending events before looking for
    // the list. The result can be null, so callers assert on it before use.
    SizeListView* showList() {
        state().setNav(1);
        visualize()->setMode(VisualizePage::ViewMode::list);
        QCoreApplication::processEvents();
        return test::shownSizeList(visualize());
    }

    // Owns the state that `app` refers to. It is declared before `app`, so even without TearDown
    // it would be destroyed after the window.
    ScannedHome home;
    std::string srv;
    std::string exportFile;
    // Unset until a test assigns it, and kept between actions: a second trigger gets the same path
    // again unless the test changes it.
    std::optional<std::string> openChoice;
    std::optional<std::string> saveChoice;
    std::unique_ptr<VantorraApp> app;
};

TEST_F(ScanFileMenu, TheFileActionsHaveTheirKeysAndWorkFromTheWindow) {
    QAction* open = actions()->openAction();
    QAction* exp = actions()->exportAction();
    EXPECT_EQ(open->text(), QStringLiteral("&Open Scan File…"));
    EXPECT_EQ(exp->text(), QStringLiteral("&Export Scan…"));
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(exp->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    // Qt matches a shortcut through the widgets its action was added to, so having both on the
    // shell lets the keys work while no menu is open.
    EXPECT_TRUE(app->shell()->actions().contains(open));
    EXPECT_TRUE(app->shell()->actions().contains(exp));
    // The shortcut alone opens the chosen file.
    openChoice = exportFile;
    // Window shortcuts are matched only in the active window, so it is activated before the key is
    // sent.
    app->activateWindow();
    QTest::keyClick(app.get(), Qt::Key_O, Qt::ControlModifier);
    // importing() is also false before an import has begun and could end the wait at once;
    // readOnly() is the half that shows the file was taken in.
    EXPECT_TRUE(waitUntil([&] { return state().scan().readOnly() && !state().importing(); }));
}

// Follows one imported scan through every place that could remove something: the list's buttons,
// the row menu and finally the state itself. The two files are checked on disk at the end, after
// all the attempts.
TEST_F(ScanFileMenu, AnImportedScanSaysWhereItCameFromAndRemovesNothing) {
    importSrv();
    EXPECT_EQ(state().scan().scanResult()->root, srv);
    EXPECT_EQ(state().navIndex(), 1);
    QCoreApplication::processEvents();
    const QString expected = QStringLiteral("Imported from %1 · ncdu · %2")
                                 .arg(q(exportFile), q(Format::date(QDateTime::currentDateTime())));
    QLabel* from = test::findByAccessibleName<QLabel>(visualize(), expected);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->text(), expected);
    EXPECT_TRUE(from->isVisible());
    // The marker is the index's: reopening the index keeps it read-only.
    auto reopened = ScanStore::open(*state().scan().dbPath());
    const auto marker = importedFromMeta(*reopened);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->file, exportFile);

    // Size list: the removal buttons and the row menu's removals are off, and pressing them
    // through their accessible action changes nothing on disk.
    SizeListView* list = showList();
    ASSERT_NE(list, nullptr);
    const std::string big = srv + "/a/big.bin";
    const std::string log = srv + "/c.log";
    // The log is ticked before the larger file on purpose. Sorting by path or by size, largest
    // first, would put big.bin first, so the copied text below can only match if the order of
    // ticking is kept.
    state().scan().setSelected(log, true);
    state().scan().setSelected(big, true);
    QCoreApplication::processEvents();
    for (QPushButton* b : {list->binButton(), list->quarantineButton(), list->deleteButton()}) {
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        // Presses the button the way an assistive tool does, which is a different route from a
        // mouse click. A confirmation dialog opening in spite of the disabled button would be
        // caught by the modal widget check after the loop.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(iface, nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const auto first = list->tree()->model()->index(0, 0);
    QMenu* menu = list->openRowMenu(first, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
        // Entries are recognised by the data they carry, not by their visible text, so rewording
        // the menu does not affect this check.
        const QString v = a->data().toString();
        if (v == QLatin1String("bin") || v == QLatin1String("quarantine") ||
            v == QLatin1String("delete")) {
            EXPECT_FALSE(a->isEnabled()) << v.toStdString();
        }
    }
    menu->close();
    // The read-only bar under the rows: its note and buttons are named by their texts.
    auto* note = test::findByAccessibleName<QLabel>(
        list, QStringLiteral("Imported scan: these files may not be on this machine, so nothing "
                             "can be removed from here."));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_NE(test::findByAccessibleName<QPushButton>(list, QStringLiteral("Copy paths")), nullptr);
    EXPECT_NE(test::findByAccessibleName<QPushButton>(list, QStringLiteral("Save paths…")),
              nullptr);
    EXPECT_EQ(accessibleName(from), from->text());

    // The ticked paths, in the order they were ticked, one per line.
    test::pressByAccessibleName<QPushButton>(list, QStringLiteral("Copy paths"));
    // Every path ends in a newline, the last one too; the saved file below must hold exactly the
    // same text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), q(log + "\n" + big + "\n"));
    // Set only now, because until this point no step of the test should ask where to save.
    saveChoice = home.home.tree() / "paths.txt";
    test::pressByAccessibleName<QPushButton>(list, QStringLiteral("Save paths…"));
    EXPECT_EQ(readAll(*saveChoice), log + "\n" + big + "\n");

    // The state refuses on its own, whatever a screen offers.
    auto result = waitForTask(state().deletePermanently({big}));
    EXPECT_TRUE(result.done.empty());
    const std::string* why = result.blocked.find(big);
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(*why, ScanSession::readOnlyNote());
    EXPECT_EQ(::access(big.c_str(), F_OK), 0);
    EXPECT_EQ(::access(log.c_str(), F_OK), 0);
}

// Puts a finding straight onto the board instead of running a detection, so the plan's content is
// known exactly: one log file under the imported root.
TEST_F(ScanFileMenu, CleanupOffersThePlanAsPathsInsteadOfRemovingIt) {
    importSrv();
    Finding f;
    f.id = "f-log";
    f.category = ClutterCategory::logs;
    f.path = srv + "/c.log";
    f.name = "c.log";
    f.sizeBytes = 2000;
    f.fileCount = 1;
    f.tier = RiskTier::low;
    f.description = "d";
    f.lastModified = QDateTime::currentDateTime().addDays(-400);
    state().board().apply({f}, srv);
    state().setNav(0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(state().board().plan().has_value());
    // The test ticks nothing itself; the plan selects this low-tier finding on its own, which
    // gives the buttons below something they could act on.
    ASSERT_EQ(state().board().plan()->selectedCount(), 1);
    auto* bar = cleanup()->findChild<detail::ActionBar*>();
    ASSERT_NE(bar, nullptr);
    bar->sync();
    for (const char* name : {"Move to Bin", "Delete", "Preview → Quarantine"}) {
        QPushButton* b = test::findByAccessibleName<QPushButton>(bar, QString::fromUtf8(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_FALSE(b->isEnabled()) << name;
    }
    auto* readOnly = bar->findChild<ReadOnlyPathsBar*>();
    ASSERT_NE(readOnly, nullptr);
    EXPECT_TRUE(readOnly->isVisible());
    test::pressByAccessibleName<QPushButton>(readOnly, QStringLiteral("Copy paths"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), q(f.path + "\n"));
    // Approving through the state skips the disabled buttons, and still no item may reach
    // quarantine and the file must stay where it is.
    EXPECT_FALSE(waitForTask(state().approvePlan())->batch.items.size() > 0);
    EXPECT_EQ(::access(f.path.c_str(), F_OK), 0);
}

TEST_F(ScanFileMenu, ABadFileShowsWhereReadingStoppedAndKeepsTheScan) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Three ways to fail: text that is no JSON at all, an export that breaks off after the "asize"
    // key with its value missing, and well-formed JSON whose first number is 2 where the truncated
    // case has 1.
    const std::vector<Case> cases = {
        {"not an export", "hello"},
        {"truncated", R"([1,2,{"progname":"ncdu"},[{"name":"/x"},{"name":"f","asize":)"},
        {"unknown major", R"([2,0,{},[{"name":"/x"}]])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the case names contain spaces, so the message is also checked with such a path.
        const std::string bad = home.home.tree().file(std::string("bad-") + c.name, c.text);
        openThroughMenu(bad);
        QMessageBox* box = shownDialog<QMessageBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_TRUE(box->text().contains(QStringLiteral(" at byte "))) << box->text().toStdString();
        EXPECT_TRUE(box->text().startsWith(q(bad)));
        // Closed in each round, since a box left open would be found by the next round and taken
        // for its own.
        box->close();
        // The scan on screen is the one of before.
        EXPECT_FALSE(state().scan().readOnly());
        ASSERT_TRUE(state().scan().scanResult().has_value());
        EXPECT_EQ(state().scan().scanResult()->root, home.work);
        // Besides the root, the store must still answer for a file of the earlier scan, so a
        // failed import may not have replaced or emptied the index in use.
        EXPECT_TRUE(state().scan().store()->nodeByPath(home.path("big/data1.bin")).has_value());
    }
}

TEST_F(ScanFileMenu, ARescanOfTheRootMakesItAnOrdinaryScan) {
    importSrv();
    // The import moved the scan root from the home's work folder to the imported one, so startScan
    // without arguments scans the real files there.
    EXPECT_EQ(state().scanRoot(), srv);
    state().startScan();
    // Waits for any phase but scanning, so a scan that fails ends the wait and is reported by the
    // next line, not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return state().scan().phase() != ScanPhase::scanning; }));
    ASSERT_EQ(state().scan().phase(), ScanPhase::done);
    EXPECT_FALSE(state().scan().readOnly());
    EXPECT_EQ(state().scan().scanResult()->root, srv);
    SizeListView* list = showList();
    ASSERT_NE(list, nullptr);
    // With a file ticked the delete button has something to act on, so it being enabled shows that
    // the read-only lock is gone.
    state().scan().setSelected(srv + "/c.log", true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->deleteButton()->isEnabled());
    EXPECT_EQ(test::shownByAccessibleName<QLabel>(
                  list, QStringLiteral("Imported scan: these files may not be on this machine, so "
                                       "nothing can be removed from here.")),
              nullptr);
    // The label may still exist while hidden; only a visible one that claims an import would be
    // wrong.
    for (QLabel* label : visualize()->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() &&
                     label->text().startsWith(QStringLiteral("Imported from")))
            << label->text().toStdString();
}

TEST_F(ScanFileMenu, ExportWritesAFileNcduOpensAndSaysWhenItCannot) {
    saveChoice = home.home.tree() / "ours.json";
    actions()->exportAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !state().exporting(); }));
    EXPECT_EQ(shownDialog<QMessageBox>(), nullptr);
    const std::string again = home.home.tree() / "again.json";
    // ncdu reads the exported file and writes it out again. Exit code 0 shows that it accepts the
    // format, and finding data1.bin in its output shows that the entries came through.
    const auto reread = runProcess("ncdu", {"-0", "-f", q(*saveChoice), "-o", q(again)});
    EXPECT_EQ(reread.exitCode, 0) << reread.err;
    EXPECT_NE(readAll(again).find("\"data1.bin\""), std::string::npos);

    // The parent folder does not exist, so the file cannot be created and the message must start
    // with the path that was chosen.
    saveChoice = home.home.tree() / "no-such-folder/ours.json";
    actions()->exportAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return shownDialog<QMessageBox>() != nullptr; }));
    EXPECT_TRUE(shownDialog<QMessageBox>()->text().startsWith(q(*saveChoice)));
}

TEST_F(ScanFileMenu, CancelStopsTheImportAndKeepsTheScan) {
    // A pipe hands the reader its text only as the test writes it, so the import is caught
    // half way.
    const std::string pipe = home.home.tree() / "slow.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    openChoice = pipe;
    actions()->openAction()->trigger();
    // Opening a pipe for writing blocks until it has a reader. The test's own thread stands still
    // here, so the import must open the file on another thread.
    const int fd = ::open(pipe.c_str(), O_WRONLY);  // waits for the worker to open it
    ASSERT_GE(fd, 0);
    // Valid up to the comma after the root entry, so the reader needs more text and can neither
    // finish nor report an error yet.
    const std::string head = R"([1,2,{"progname":"ncdu"},[{"name":"/x"},)";
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_TRUE(waitUntil([&] { return shownDialog<QProgressDialog>() != nullptr; }));
    QProgressDialog* progress = shownDialog<QProgressDialog>();
    EXPECT_TRUE(progress->isVisible());
    QPushButton* cancel = nullptr;
    for (auto* b : progress->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Cancel")) cancel = b;
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(accessibleName(cancel), cancel->text());
    cancel->click();
    // Completes a valid export after the cancel. If the cancel were ignored, the import would now
    // succeed and the scan would turn read-only, which the checks below would catch.
    const std::string rest = R"({"name":"f","asize":1}]])";
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fd);
    ASSERT_TRUE(waitUntil([&] { return !state().importing(); }));
    // Lets anything queued by the end of the import run first, so a message box would already be
    // up when its absence is checked. Cancelling is not an error and shows none.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownDialog<QMessageBox>(), nullptr);
    EXPECT_FALSE(state().scan().readOnly());
    EXPECT_EQ(state().scan().scanResult()->root, home.work);
    EXPECT_TRUE(state().scan().store()->nodeByPath(home.path("notes.txt")).has_value());
}

}  // namespace
}  // namespace vantorra::test
