/*
 * Drives the removal flows from question to result: quarantine, moving to the Bin, permanent
 * deletion and the destructive confirmation. A flow returns a task at once and opens its dialog
 * later, so a test starts it, waits for the modal dialog, answers it, waits until the task is
 * ready, and then checks the disk and the snack bar. The RemovalActionsRules tests cover dialog
 * contents and text rules without running a flow, while the RemovalActionsTest fixture supplies
 * real files and a finished scan. Each flow has to end before the next question is awaited,
 * because the dialog is found as the application's active modal widget.
 */
#include "elements/removal_actions.h"

#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "features/screen_test_support.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "support/accessible.h"
#include "support/async_support.h"
#include "util/format.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>

using namespace vantorra;
using detail::ConfirmDialog;
using detail::DeletePermanentlyDialog;
namespace fs = std::filesystem;

namespace {

// Matches the whole label, so the names passed in must equal the button texts in the dialogs
// letter for letter. Gives null when no button matches.
QPushButton* buttonNamed(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Reads the last bar because a replaced one may still be among the window's children. Gives an
// empty string when no bar exists, so a comparison fails instead of crashing.
QString snackText(QWidget* w) {
    const auto bars = w->window()->findChildren<SnackBar*>();
    return bars.isEmpty() ? QString() : bars.last()->message();
}

// Polls for up to five seconds until the active modal widget is a D. Each poll assigns the result
// anew, so a dialog of another type leaves it null, and null is also what a timeout returns.
// Callers assert on it before use.
template <typename D>
D* waitForDialog() {
    D* found = nullptr;
    test::waitUntil(
        [&] { return (found = qobject_cast<D*>(QApplication::activeModalWidget())) != nullptr; },
        std::chrono::seconds(5));
    return found;
}

// Makes n targets whose sizes add up to exactly total, which lets a test sit right on a limit. The
// remainder is spread one byte at a time: 21474836480 over 50000 gives 429496 each with 36480
// left, so the first 36480 targets get 429497. With n at 0 the loop never runs and nothing is
// divided.
std::vector<RemovalTarget> manyTargets(std::size_t n, std::int64_t total) {
    std::vector<RemovalTarget> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].path = "/x/" + std::to_string(i);
        out[i].sizeBytes = total / static_cast<std::int64_t>(n) +
                           (i < static_cast<std::size_t>(total % n) ? 1 : 0);
    }
    return out;
}

// A home and a scanned work folder; the page the flows start from is a plain shown widget.
class RemovalActionsTest : public ::testing::Test {
protected:
    // The order matters. The data directory is redirected before AppState exists, so its data goes
    // under the temporary home, and the files are written before the scan so that it can find
    // them.
    RemovalActionsTest() {
        env.set("XDG_DATA_HOME", home.path() + "/data");
        a = home.tree().file("work/a.bin", std::string(3000, 'a'));
        b = home.tree().file("work/b.bin", std::string(2000, 'b'));
        // Lies beside the scanned work folder, not in it, so a flow that is handed this path has
        // to refuse it.
        outside = home.tree().file("elsewhere/c.bin", "c");
        state = std::make_unique<AppState>(home.path() + "/work");
        state->startScan();
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(test::waitUntil([&] { return state->scan().phase() == ScanPhase::done; }));
        page.resize(900, 600);
        page.show();
    }
    // Declared first and so destroyed last: the page and the state go before the environment is
    // restored and the home removed.
    test::UiHome home;
    test::ScopedEnv env;
    std::string a, b, outside;
    // Held by pointer so that it can be built in the constructor body, after the environment has
    // been set.
    std::unique_ptr<AppState> state;
    QWidget page;
};

}  // namespace

TEST(RemovalActionsRules, ReportTextAndRecentness) {
    PathMessages none, one, two;
    one.set("/a", "refused");
    two.set("/a", "x");
    two.set("/b", "y");
    // The second argument holds the blocked paths and the third the failed ones. A count of zero
    // drops its whole part from the text.
    EXPECT_EQ(RemovalActions::reportText("Moved 1 to Bin", one, one),
              "Moved 1 to Bin · 1 blocked by the Safety Engine · 1 failed");
    EXPECT_EQ(RemovalActions::reportText("Quarantined 0 item(s)", two, none),
              "Quarantined 0 item(s) · 2 blocked by the Safety Engine");
    EXPECT_EQ(RemovalActions::reportText("Deleted 3 permanently", none, none),
              "Deleted 3 permanently");

    const QDateTime now = QDateTime::currentDateTime();
    // 13 days and 23 hours is one hour short of the 14-day limit and still recent, while 14 full
    // days is not. A file with no known date does not count as recent.
    EXPECT_TRUE(RemovalActions::isRecent(now.addSecs(-(13 * 24 + 23) * 3600LL)));
    EXPECT_FALSE(RemovalActions::isRecent(now.addDays(-14)));
    EXPECT_FALSE(RemovalActions::isRecent(std::nullopt));
}

TEST(RemovalActionsRules, LargeDeletionsNeedTheTypedWord) {
    test::UiHome home;
    struct Case {
        std::size_t count;
        std::int64_t total;
        bool large;
    };
    // Both limits are inclusive: 50000 items and 21474836480 bytes together are still an ordinary
    // deletion. The other rows go over one limit by a single item or a single byte, and either is
    // enough to require the typed word.
    const Case cases[] = {
        {50000, 21474836480LL, false},
        {50001, 21474836480LL, true},
        {3, 21474836481LL, true},
    };
    const QString typeWord = QStringLiteral("Type DELETE to confirm this large deletion");
    for (const auto& c : cases) {
        DeletePermanentlyDialog dialog(nullptr, manyTargets(c.count, c.total));
        EXPECT_EQ(test::shownByAccessibleName<QLineEdit>(&dialog, typeWord) != nullptr, c.large)
            << c.count << " " << c.total;
        EXPECT_EQ(dialog.deleteButton()->isEnabled(), !c.large);
    }
    DeletePermanentlyDialog dialog(nullptr, manyTargets(3, 21474836481LL));
    // Surrounding spaces are ignored, but case and spelling are not. The last entry follows an
    // accepted one, so it also proves that the button is switched off again when the text stops
    // matching.
    const std::pair<QString, bool> typed[] = {{"delete", false},
                                              {"DELET", false},
                                              {" DELETE ", true},
                                              {"DELETE", true},
                                              {"DELETE!", false}};
    auto* field = test::findByAccessibleName<QLineEdit>(&dialog, typeWord);
    ASSERT_NE(field, nullptr);
    for (const auto& [text, enabled] : typed) {
        field->setText(text);
        EXPECT_EQ(dialog.deleteButton()->isEnabled(), enabled) << text.toStdString();
    }
}

TEST(RemovalActionsRules, RecentTargetsAreCountedAndTheListShowsEveryPath) {
    test::UiHome home;
    // Only the target changed two days ago counts as recent; the one from 30 days ago and the one
    // without a date do not, which gives "1 item(s)". The sizes add up to the 60 B in the heading.
    std::vector<RemovalTarget> targets = {
        {"/w/new", 10, QDateTime::currentDateTime().addDays(-2)},
        {"/w/old", 20, QDateTime::currentDateTime().addDays(-30)},
        {"/w/unknown", 30, std::nullopt},
    };
    DeletePermanentlyDialog dialog(nullptr, targets);
    QStringList texts;
    for (auto* l : dialog.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("3 item(s) · 60 B. This cannot be undone."))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("1 item(s) include files modified in the last 14 days."));
    auto* list = test::findByAccessibleName<QListView>(&dialog, QStringLiteral("Items to delete"));
    ASSERT_NE(list, nullptr);
    QStringList rows;
    // Read through the model instead of the screen, so rows scrolled out of view are included, and
    // in the order given.
    for (int r = 0; r < list->model()->rowCount(); ++r)
        rows << list->model()->index(r, 0).data().toString();
    EXPECT_EQ(rows, (QStringList{"/w/new", "/w/old", "/w/unknown"}));
    // A deletion of 100,000 items lists every one of them, the last included.
    DeletePermanentlyDialog many(nullptr, manyTargets(100000, 100000));
    auto* manyList =
        test::findByAccessibleName<QListView>(&many, QStringLiteral("Items to delete"));
    ASSERT_NE(manyList, nullptr);
    const auto* listed = manyList->model();
    ASSERT_EQ(listed->rowCount(), 100000);
    EXPECT_EQ(listed->index(99999, 0).data().toString().toStdString(),
              manyTargets(100000, 100000).back().path);
    dialog.resize(560, 420);
    test::saveShot(&dialog, "delete_dialog_light");
    AppTheme::apply(AppTheme::dark());
    // Built after the theme change. Its total is one byte over the limit, so the picture includes
    // the field for the typed word.
    DeletePermanentlyDialog dark(nullptr, manyTargets(3, 21474836481LL));
    dark.resize(560, 420);
    test::saveShot(&dark, "delete_dialog_large_dark");
}

TEST(RemovalActionsRules, TheDeleteDialogSaysWhatTheDiskGetsBackWhenItDiffers) {
    test::UiHome home;
    // Collects the label texts as copies, because the dialog and its labels are gone when the
    // lambda returns.
    const auto labels = [](const std::vector<RemovalTarget>& targets) {
        DeletePermanentlyDialog dialog(nullptr, targets);
        QStringList texts;
        for (auto* l : dialog.findChildren<QLabel*>()) texts << l->text();
        return texts;
    };
    // A sparse image of 1 GB that holds 1 MB, beside a file the index knows nothing more of.
    const QStringList sparse = labels({{"/w/vm.img", 1LL << 30, std::nullopt, nullptr, 1 << 20},
                                       {"/w/plain", 1000, std::nullopt}});
    // A target without a disk size counts with its plain size, so the sum is 1048576 + 1000 bytes,
    // far below the nominal gigabyte.
    EXPECT_TRUE(sparse.contains(QStringLiteral("≈ %1 on disk")
                                    .arg(QString::fromStdString(Format::bytes((1 << 20) + 1000)))))
        << sparse.join('|').toStdString();
    // 10000 bytes taking 10240 on disk is only rounding to blocks, and a gap that small must not
    // add a second figure.
    const QStringList close = labels({{"/w/a", 10000, std::nullopt, nullptr, 10240}});
    EXPECT_FALSE(close.join('|').contains(QStringLiteral("on disk")));
}

TEST_F(RemovalActionsTest, EmptyTargetsAskNothing) {
    auto t1 = RemovalActions::quarantine(&page, *state, {});
    auto t2 = RemovalActions::moveToBin(&page, *state, {});
    auto t3 = RemovalActions::deletePermanently(&page, *state, {});
    // Gives a dialog that was merely queued the chance to open, so that the check for none means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(t1.isReady() && t2.isReady() && t3.isReady());
}

TEST_F(RemovalActionsTest, DismissingOrCancellingRemovesNothing) {
    // Click outside the question: no.
    auto task = RemovalActions::moveToBin(&page, *state, {{a, 3000, std::nullopt}});
    auto* dialog = waitForDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Move to Bin?");
    // The point lies in the page's corner, away from the dialog. sendEvent hands the press
    // straight to the page widget even though a modal dialog is open.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), page.mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &press);
    ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(fs::exists(a));

    // Cancel in the delete dialog: no.
    auto del = RemovalActions::deletePermanently(&page, *state, {{a, 3000, std::nullopt}});
    auto* deleteDialog = waitForDialog<DeletePermanentlyDialog>();
    ASSERT_NE(deleteDialog, nullptr);
    buttonNamed(deleteDialog, "Cancel")->click();
    ASSERT_TRUE(test::waitUntil([&] { return del.isReady(); }));
    EXPECT_TRUE(fs::exists(a));

    // Escape: no.
    auto quarantine = RemovalActions::quarantine(&page, *state, {{a, 3000, std::nullopt}});
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(question, &escape);
    ASSERT_TRUE(test::waitUntil([&] { return quarantine.isReady(); }));
    EXPECT_TRUE(fs::exists(a));
    // None of the three dismissed flows may leave a trace in the desk either, so an empty batch
    // would fail here although the file is still in place.
    EXPECT_TRUE(state->removal().batches().empty());
}

TEST_F(RemovalActionsTest, ConfirmedFlowsRemoveAndReportCounts) {
    // One target is in the scanned folder and one is outside it. The refused one must not stop the
    // other, and the snack bar reports both counts.
    auto bin = RemovalActions::moveToBin(&page, *state,
                                         {{a, 3000, std::nullopt}, {outside, 1, std::nullopt}});
    auto* dialog = waitForDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    // The accessible name has to match the visible label, or a screen reader would announce
    // something other than the button shows.
    for (const QString& name : {QStringLiteral("Cancel"), QStringLiteral("Move to Bin")}) {
        auto* iface = QAccessible::queryAccessibleInterface(buttonNamed(dialog, name));
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name), name);
    }
    buttonNamed(dialog, "Move to Bin")->click();
    ASSERT_TRUE(test::waitUntil([&] { return bin.isReady(); }));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(snackText(&page), "Moved 1 to Bin · 1 blocked by the Safety Engine");

    auto quarantine = RemovalActions::quarantine(&page, *state, {{b, 2000, std::nullopt}});
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    buttonNamed(question, "Move to Quarantine")->click();
    ASSERT_TRUE(test::waitUntil([&] { return quarantine.isReady(); }));
    EXPECT_FALSE(fs::exists(b));
    ASSERT_EQ(state->removal().batches().size(), 1u);
    EXPECT_EQ(snackText(&page), "Quarantined 1 item(s)");

    // Written after the constructor's scan had finished, so the deletion has to work for a path
    // which that scan did not see.
    const std::string c = home.tree().file("work/c.bin", "cc");
    auto del = RemovalActions::deletePermanently(&page, *state, {{c, 2, std::nullopt}});
    auto* deleteDialog = waitForDialog<DeletePermanentlyDialog>();
    ASSERT_NE(deleteDialog, nullptr);
    // Two bytes are far below the large-deletion limits, so the button is enabled without typing
    // the word.
    deleteDialog->deleteButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return del.isReady(); }));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_EQ(snackText(&page), "Deleted 1 permanently");
}

// The Trash lies on each item's own disk: the question says the space comes back only when it
// is emptied, how much, and on which disk (as `df` names it).
TEST_F(RemovalActionsTest, TheBinQuestionSaysWhenAndWhereTheSpaceComesBack) {
    RemovalTarget target{a, 3000, std::nullopt};
    // Differs from the 3000 bytes of content on purpose: the question must quote 4096, the space
    // that emptying the Trash would free.
    target.diskBytes = 4096;
    auto bin = RemovalActions::moveToBin(&page, *state, {target});
    auto* dialog = waitForDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    std::string disk;
    // df prints a header and then the mount point, so tail keeps the second line. The trailing
    // newline and spaces are stripped below before the name goes into the expected text.
    if (FILE* pipe = ::popen(("df --output=target '" + a + "' | tail -1").c_str(), "r")) {
        char buf[512] = {};
        if (std::fgets(buf, sizeof buf, pipe)) disk = buf;
        ::pclose(pipe);
    }
    while (!disk.empty() && (disk.back() == '\n' || disk.back() == ' ')) disk.pop_back();
    // Stops here if df gave nothing; otherwise the comparison below would fail over a blank disk
    // name and hide the cause.
    ASSERT_FALSE(disk.empty());
    const QString expected =
        QStringLiteral(
            "1 item(s) will be moved to your system Trash / Recycle Bin, where you can "
            "restore them from the OS.\n\nNothing comes back on the disk until the "
            "Trash is emptied; emptying it would then free %1 on the disk at %2.")
            .arg(QString::fromStdString(Format::bytes(4096)), QString::fromStdString(disk));
    QStringList texts;
    for (auto* l : dialog->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(expected)) << texts.join('|').toStdString();
    buttonNamed(dialog, "Cancel")->click();
    ASSERT_TRUE(test::waitUntil([&] { return bin.isReady(); }));
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(RemovalActionsTest, ASecondClickBeforeTheBinQuestionOpensAsksNothingMore) {
    auto first = RemovalActions::moveToBin(&page, *state, {{a, 3000, std::nullopt}});
    // Made while the first call is still on its way to its question. It must finish by itself
    // without opening one, which is why its task becomes ready before anything is answered.
    auto second = RemovalActions::moveToBin(&page, *state, {{a, 3000, std::nullopt}});
    auto* dialog = waitForDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return second.isReady(); }));
    QCoreApplication::processEvents();
    int open = 0;
    // topLevelWidgets also lists hidden windows, so only visible dialogs are counted.
    for (auto* w : QApplication::topLevelWidgets())
        if (qobject_cast<ConfirmDialog*>(w) && w->isVisible()) ++open;
    EXPECT_EQ(open, 1);
    buttonNamed(dialog, "Cancel")->click();
    ASSERT_TRUE(test::waitUntil([&] { return first.isReady(); }));
    // Once answered, the next click asks again.
    auto third = RemovalActions::moveToBin(&page, *state, {{a, 3000, std::nullopt}});
    auto* again = waitForDialog<ConfirmDialog>();
    ASSERT_NE(again, nullptr);
    buttonNamed(again, "Cancel")->click();
    ASSERT_TRUE(test::waitUntil([&] { return third.isReady(); }));
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(RemovalActionsTest, AFlowWhosePageIsGoneStopsSilently) {
    auto task = RemovalActions::quarantine(&page, *state, {{a, 3000, std::nullopt}});
    auto* dialog = waitForDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    // Hidden while the question is open, and then the answer is yes. The file must stay and no
    // batch may appear, so a page has to remain shown until its flow has finished.
    page.hide();
    buttonNamed(dialog, "Move to Quarantine")->click();
    ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(state->removal().batches().empty());
}

TEST_F(RemovalActionsTest, DestructiveQuestionAnswersOnlyOnTheRedButton) {
    auto task = RemovalActions::confirmDestructive(&page, "Gone for good.", "Empty quarantine?");
    auto* dialog = waitForDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* confirm = test::findByAccessibleName<QPushButton>(dialog, "Delete permanently");
    ASSERT_NE(confirm, nullptr);
    // The destructive button must not hold the focus when the dialog opens, so a stray press of
    // Space cannot confirm.
    EXPECT_FALSE(confirm->hasFocus());
    ASSERT_TRUE(test::doAccessibleAction(confirm));
    ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    // The task is moved into the helper and cannot be used afterwards, so its readiness is checked
    // first. The answer is an optional, and only a contained true means consent.
    const auto answer = test::waitForTask(std::move(task));
    EXPECT_EQ(answer, std::optional<bool>(true));
}
