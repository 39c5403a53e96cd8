/*
 * Drives the history page through its buttons, dialogs and keys, and checks the result in its
 * labels, in the state's batches and in the files on disk. The fixture supplies a home and real
 * files, which the state's own quarantine turns into batches; two tests write a manifest by hand
 * instead, before the state is built. An action runs on after its click returns, so a test first
 * waits for the dialog or for the page to take actions again, and only then looks at disk, cards
 * and message. The state is built before the page and outlives it. Cards can be replaced when the
 * history changes, so they are looked up again after a removal or a restore.
 */
#include "features/history/history_page.h"

#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "elements/stat_tile.h"
#include "features/app_shell.h"
#include "features/batch_cards.h"
#include "features/history/batch_card.h"
#include "features/history/batch_header.h"
#include "features/screen_test_support.h"
#include "features/vantorra_app.h"
#include "services/quarantine_service.h"
#include "state/removal_desk.h"
#include "support/accessible.h"
#include "support/async_support.h"
#include "theme/system_appearance.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/posix_fs.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QDBusConnection>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace vantorra {

namespace {

using detail::BatchCard;
using test::UiHome;

bool exists(const std::string& p) {
    return posix_fs::existsNoFollow(p);
}
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

using test::accessibleName;

// The page's controls, reached by what a user reads on them.
QPushButton* emptyAll(HistoryPage* page) {
    return test::findByAccessibleName<QPushButton>(page, QStringLiteral("Empty all"));
}
// Searches under a single card, so with several batches on the page the button found belongs to
// that batch and not to its neighbour.
QPushButton* restoreAll(BatchCard* card) {
    return test::findByAccessibleName<QPushButton>(card, QStringLiteral("Restore all"));
}
QPushButton* deleteBatch(BatchCard* card) {
    return test::findByAccessibleName<QPushButton>(card, QStringLiteral("Delete permanently"));
}
// Whether the page takes actions again: its own flow and any removal are over, so "Empty all"
// is on (it keeps that state while hidden, with nothing to empty).
bool actionsOn(HistoryPage* page) {
    // A button that is not found counts as off, so a wait on this goes on polling and times out
    // instead of dereferencing null.
    QPushButton* button = emptyAll(page);
    return button && button->isEnabled();
}
// The title of the page's empty state.
QLabel* emptyTitle(HistoryPage* page) {
    return test::findByAccessibleName<QLabel>(page, QStringLiteral("No cleanups yet"));
}
// The figure tile captioned `label`.
StatTile* tile(HistoryPage* page, const QString& label) {
    for (StatTile* t : page->findChildren<StatTile*>())
        if (t->label() == label) return t;
    // ADD_FAILURE records the missing caption without leaving the function, so the log names the
    // tile that was asked for.
    ADD_FAILURE() << "no tile " << label.toStdString();
    return nullptr;
}
// A card's header: the button named by its batch's title.
detail::BatchHeader* headerOf(BatchCard* card) {
    return test::findByAccessibleName<detail::BatchHeader>(card, BatchCard::title(card->batch()));
}
// Whether a label under `card` reads `text`; a failure when none does.
bool cardShows(BatchCard* card, const QString& text) {
    return test::findByAccessibleName<QLabel>(card, text) != nullptr;
}
// A card's list of items: made the first time the card opens, null until then.
QListView* itemList(BatchCard* card) {
    // Takes the first list view anywhere below the card, so it relies on the card holding no other
    // one.
    return card->findChild<QListView*>();
}

// Sends both halves of a key stroke straight to `target`, without the window system. Both are
// needed: a Qt button goes down when Space is pressed and clicks only on the release, while Tab
// moves the focus on the press.
void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &up);
}

// Polls for up to five seconds, because the dialog need not be up yet when the click that asks for
// it returns. After a timeout it hands back what the last poll saw, null when no dialog was modal,
// so the result is checked for null before use.
QDialog* openDialog() {
    QDialog* dialog = nullptr;
    test::waitUntil(
        [&] {
            dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr && dialog->isVisible();
        },
        std::chrono::seconds(5));
    return dialog;
}

// Compares the whole button text and gives the first match, or null. The search stays inside `w`
// because a card and its confirmation both have a button reading "Delete permanently".
QPushButton* buttonIn(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Accepts the text as window title or as a label, so a check does not depend on which of the two
// carries the heading. Labels count even while hidden.
bool showsText(QWidget* w, const QString& text) {
    if (w->windowTitle() == text) return true;
    for (auto* l : w->findChildren<QLabel*>())
        if (l->text() == text) return true;
    return false;
}

// Starts from the window, since the bar need not sit below the widget passed in. Bars that are not
// visible are skipped, so an empty string stands for no message on screen, which is how the tests
// check that nothing was claimed.
QString snackText(QWidget* w) {
    for (auto* bar : w->window()->findChildren<SnackBar*>())
        if (bar->isVisible()) return bar->message();
    return {};
}

// How a destructive confirmation is answered.
enum class Answer { dismissed, escape, cancel, confirm };

// ASSERT_NE returns from this helper alone, which is why it has to be void; the calling test runs
// on after a null dialog and fails at its own checks.
void answer(QDialog* dialog, Answer a) {
    ASSERT_NE(dialog, nullptr);
    switch (a) {
        case Answer::dismissed:
            dialog->reject();
            break;  // a click outside
        // Goes through the dialog's key handling, where QDialog turns Escape into a reject, while
        // the case above calls reject() directly.
        case Answer::escape:
            press(dialog, Qt::Key_Escape);
            break;
        case Answer::cancel:
            buttonIn(dialog, QStringLiteral("Cancel"))->click();
            break;
        case Answer::confirm:
            buttonIn(dialog, QStringLiteral("Delete permanently"))->click();
            break;
    }
}

// A home with a work folder; batches are made by the state's own quarantine from real files.
class HistoryPageTest : public ::testing::Test {
protected:
    HistoryPageTest() : work(home.tree().dir("work")) {}

    // Writes a real file of `size` bytes and describes it, so record and disk agree:
    // finding("app.log", 400, ...) makes work/app.log with 400 bytes and the id "f-app.log". Only
    // the record is dated 100 days back; the file itself is new. The content is built in memory
    // first, so a large file is better grown afterwards.
    Finding finding(const std::string& rel, std::int64_t size, ClutterCategory category) {
        home.tree().file("work/" + rel, std::string(static_cast<std::size_t>(size), 'x'));
        Finding f;
        f.id = "f-" + rel;
        f.category = category;
        f.path = work + "/" + rel;
        f.name = posix_fs::baseName(f.path);
        f.sizeBytes = size;
        f.fileCount = 1;
        f.tier = RiskTier::low;
        f.lastModified = QDateTime::currentDateTime().addDays(-100);
        return f;
    }
    // Moves the files through the quarantine directly, without the page or a confirmation. The
    // refresh afterwards brings the state's list of batches up to date with the new one. An error
    // is recorded but does not stop the test.
    QuarantineBatch makeBatch(AppState& state, const std::vector<Finding>& findings) {
        const QuarantineOutcome outcome = state.removal().quarantine().quarantine(findings, work);
        EXPECT_FALSE(outcome.hasErrors());
        state.removal().refreshHistory();
        return outcome.batch;
    }
    // Two batches: the older with one log file, the newer with a cache folder and a download.
    void makeTwo(AppState& state) {
        // The order of the two calls decides which batch is newer and so which card comes first.
        // Together they hold 400 + 3000 + 1000 = 4400 bytes in three files, and the newer alone
        // holds 4000 bytes in two; the expected texts in the tests rest on these sums.
        older = makeBatch(state, {finding("app.log", 400, ClutterCategory::logs)});
        newer =
            makeBatch(state, {finding("cache/blob.bin", 3000, ClutterCategory::appCache),
                              finding("Downloads/old.iso", 1000, ClutterCategory::oldDownload)});
    }

    // Must stay above `work`: members are built in the order they are declared, and the
    // constructor makes `work` from this home's tree.
    UiHome home;
    std::string work;
    QuarantineBatch older, newer;
};

// The page alone in a window, shown, as a user would see it.
struct Screen {
    explicit Screen(AppState& state) {
        host.resize(960, 760);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new HistoryPage(state, &host);
        layout->addWidget(page);
        host.show();
        // An ASSERT cannot be used in a constructor because it returns a value-less result from
        // the function, so a window that never appears is recorded here and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // Owns the page through Qt's parent link, so `page` is a plain pointer that is good only as
    // long as this struct lives. Tests declare the struct after the state, which makes the page go
    // first.
    QWidget host;
    HistoryPage* page;
};

TEST_F(HistoryPageTest, EmptyHistoryShowsTheEmptyStateAndZeroTiles) {
    AppState state(work);
    Screen s(state);
    HistoryPage* page = s.page;
    ASSERT_NE(emptyTitle(page), nullptr);
    EXPECT_TRUE(emptyTitle(page)->isVisible());
    EXPECT_EQ(emptyTitle(page)->text(), QStringLiteral("No cleanups yet"));
    EXPECT_NE(test::shownByAccessibleName<QLabel>(
                  page, QStringLiteral("When you approve a plan, each batch appears here with full "
                                       "restore controls.")),
              nullptr);
    EXPECT_FALSE(emptyAll(page)->isVisible());
    EXPECT_TRUE(test::batchCards(page).isEmpty());
    // Three tiles, found by their captions; the first stands out.
    EXPECT_EQ(page->findChildren<StatTile*>().size(), 3);
    EXPECT_EQ(tile(page, QStringLiteral("In quarantine"))->value(), QStringLiteral("0 B"));
    EXPECT_TRUE(tile(page, QStringLiteral("In quarantine"))->highlighted());
    EXPECT_EQ(tile(page, QStringLiteral("Files held"))->value(), QStringLiteral("0"));
    EXPECT_EQ(tile(page, QStringLiteral("Cleanup batches"))->value(), QStringLiteral("0"));
}

TEST_F(HistoryPageTest, TwoBatchesShowNewestFirstWithTotals) {
    AppState state(work);
    makeTwo(state);
    Screen s(state);
    HistoryPage* page = s.page;
    EXPECT_FALSE(emptyTitle(page)->isVisible());
    EXPECT_TRUE(emptyAll(page)->isVisible());
    EXPECT_EQ(tile(page, QStringLiteral("In quarantine"))->value(), q(Format::bytes(4400)));
    EXPECT_EQ(tile(page, QStringLiteral("Files held"))->value(), QStringLiteral("3"));
    EXPECT_EQ(tile(page, QStringLiteral("Cleanup batches"))->value(), QStringLiteral("2"));

    const auto cards = test::batchCards(page);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->batch().id, newer.id);
    EXPECT_EQ(cards[1]->batch().id, older.id);
    EXPECT_LT(cards[0]->geometry().top(), cards[1]->geometry().top());
    EXPECT_TRUE(cardShows(cards[0], BatchCard::title(newer)));
    EXPECT_TRUE(
        cardShows(cards[0], q(Format::bytes(4000)) + QStringLiteral(" · 2 items · 2 files")));
    EXPECT_TRUE(
        cardShows(cards[1], q(Format::bytes(400)) + QStringLiteral(" · 1 items · 1 files")));

    // Collapsed until clicked; then the items in manifest order with their share of the batch.
    EXPECT_FALSE(cards[0]->expanded());
    EXPECT_EQ(itemList(cards[0]), nullptr);
    headerOf(cards[0])->click();
    // Two waits, because the second one dereferences the list: it has to exist before its
    // visibility can be asked for.
    ASSERT_TRUE(test::waitUntil([&] { return itemList(cards[0]) != nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return itemList(cards[0])->isVisible(); }));
    const QAbstractItemModel* model = itemList(cards[0])->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), q(work + "/cache/blob.bin"));
    EXPECT_EQ(model->index(1, 0).data().toString(), q(work + "/Downloads/old.iso"));
    // The accessible text adds the size to the path, so a screen reader gets both from one row,
    // while the display text checked above is the path alone.
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              q(work + "/cache/blob.bin") + QStringLiteral(", ") + q(Format::bytes(3000)));
    auto* scope = cards[0]->findChild<ElidedLabel*>();
    ASSERT_NE(scope, nullptr);
    // Compares with the whole path, so the label has to keep its full text even where it is drawn
    // shortened.
    EXPECT_EQ(scope->text(), QStringLiteral("Scope: ") + q(work));
    EXPECT_TRUE(restoreAll(cards[0])->isVisible());
    EXPECT_TRUE(deleteBatch(cards[0])->isVisible());
    headerOf(cards[0])->click();
    // Closing must hide the list and not delete it, since the condition dereferences it on each
    // poll.
    EXPECT_TRUE(test::waitUntil([&] { return !itemList(cards[0])->isVisible(); }));

    // A notification that does not change the history keeps the very same cards.
    cards[1]->setExpanded(true);
    state.setNav(2);
    // The lists hold pointers, so equality means the same widgets in the same order. Rebuilt cards
    // with equal content would fail here and would also lose their open state.
    EXPECT_EQ(test::batchCards(page), cards);
    EXPECT_TRUE(cards[1]->expanded());
}

// What another program says about a folder: `du` for its bytes on disk, `df` for its disk.
std::string firstField(const std::string& command, int line) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        ::pclose(pipe);
    }
    std::istringstream lines(out);
    std::string text;
    for (int i = 0; i <= line; ++i) std::getline(lines, text);
    return text.substr(0, text.find_first_of(" \t"));
}

// Hidden labels are passed over, so a wait on this ends only when the note is really on screen and
// not merely created.
QLabel* labelStartingWith(QWidget* w, const QString& start) {
    for (auto* l : w->findChildren<QLabel*>())
        if (l->isVisible() && l->text().startsWith(start)) return l;
    return nullptr;
}

// A quarantined sparse image still takes its few blocks until emptied: the page says how much
// emptying gives back and on which disk, as `du` and `df` see the batch folder.
TEST_F(HistoryPageTest, SaysWhatEmptyingWouldFreeAndOnWhichDisk) {
    AppState state(work);
    Finding image = finding("vm.img", 4096, ClutterCategory::oldLargeFile);
    // Growing the file adds a hole: its length becomes 67,108,864 bytes while only the first 4096
    // were written. This has to happen before the batch is made, because the quarantine then moves
    // the file away, and the recorded size must follow because finding() stored 4096.
    std::filesystem::resize_file(image.path, 64 << 20);
    image.sizeBytes = 64 << 20;
    const QuarantineBatch batch = makeBatch(state, {image});
    Screen s(state);

    // The quotes make the shell take the path as one word.
    const std::string dir = "'" + batch.directory + "'";
    // `-s` gives a single total for the folder and a block size of 1 gives it in bytes. The total
    // includes the blocks of the folder itself and of whatever else lies in it, so the page has to
    // count these too for the texts to match.
    const std::int64_t onDisk = std::stoll(firstField("du -s --block-size=1 " + dir, 0));
    const std::string disk = firstField("df --output=target " + dir, 1);
    // Guards the premise: on a file system that stored the hole in full, the size on disk and the
    // apparent size would be alike and the test could not tell them apart.
    ASSERT_LT(onDisk, 1 << 20);
    const QString note = QStringLiteral("Emptying the quarantine would free %1 on the disk at %2.")
                             .arg(q(Format::bytes(onDisk)), q(disk));
    QLabel* shown = nullptr;
    // The note may come after the page is shown, so it is polled for; the condition also stores
    // the label it finds for the checks below.
    ASSERT_TRUE(test::waitUntil(
        [&] { return (shown = labelStartingWith(s.page, QStringLiteral("Emptying"))); }));
    EXPECT_EQ(shown->text(), note);
    EXPECT_EQ(accessibleName(shown), note);
    // Apparent, as before.
    EXPECT_EQ(tile(s.page, QStringLiteral("In quarantine"))->value(), q(Format::bytes(64 << 20)));

    BatchCard* card = test::batchCards(s.page).value(0);
    ASSERT_NE(card, nullptr);
    headerOf(card)->click();
    QLabel* cardNote = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (cardNote = labelStartingWith(card, QStringLiteral("Deleting"))); }));
    EXPECT_EQ(cardNote->text(),
              QStringLiteral("Deleting this batch would free %1 on the disk at %2.")
                  .arg(q(Format::bytes(onDisk)), q(disk)));
}

TEST(HistoryPageFormat, TitlesAndSubtitles) {
    QuarantineBatch batch;
    // Seconds are cut, not rounded: 9:05:59 reads "09:05". The hour is padded to two digits and
    // the day is not.
    batch.timestamp = QDateTime(QDate(2025, 3, 7), QTime(9, 5, 59));
    EXPECT_EQ(BatchCard::title(batch), QStringLiteral("Cleanup · 7 Mar 2025 at 09:05"));
    batch.timestamp = QDateTime(QDate(2024, 12, 31), QTime(23, 59));
    EXPECT_EQ(BatchCard::title(batch), QStringLiteral("Cleanup · 31 Dec 2024 at 23:59"));
    EXPECT_EQ(BatchCard::subtitle(batch), QStringLiteral("0 B · 0 items · 0 files"));
    QuarantineItem item;
    // Two such items make 3,000,000 bytes, shown as "3.0 MB" in steps of 1000, and 2 × 1234 = 2468
    // files, shortened to "2.5k".
    item.sizeBytes = 1500000;
    item.fileCount = 1234;
    batch.items = {item, item};
    EXPECT_EQ(BatchCard::subtitle(batch), QStringLiteral("3.0 MB · 2 items · 2.5k files"));
}

TEST_F(HistoryPageTest, RestoreAllPutsTheFilesBackAndSaysSo) {
    AppState state(work);
    makeTwo(state);
    Screen s(state);
    EXPECT_FALSE(exists(work + "/cache/blob.bin"));
    // A QPointer turns null when its widget is deleted. The card's batch goes away during this
    // test, so a plain pointer could dangle at the check near the end.
    QPointer<BatchCard> card = test::batchCards(s.page).at(0);
    card->setExpanded(true);
    restoreAll(card)->click();
    // Relies on the click switching the actions off before it returns; otherwise this wait could
    // end at once, before any file is back.
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(s.page); }));
    EXPECT_TRUE(exists(work + "/cache/blob.bin"));
    EXPECT_TRUE(exists(work + "/Downloads/old.iso"));
    EXPECT_FALSE(exists(newer.directory));
    EXPECT_EQ(snackText(s.page), QStringLiteral("Restored 2 items to their original locations."));
    ASSERT_EQ(test::batchCards(s.page).size(), 1);
    EXPECT_EQ(test::batchCards(s.page).at(0)->batch().id, older.id);
    EXPECT_TRUE(!card || !card->isVisible());  // retired: it takes no second click
    EXPECT_EQ(tile(s.page, QStringLiteral("Cleanup batches"))->value(), QStringLiteral("1"));
}

TEST_F(HistoryPageTest, RestoreIntoOccupiedPlacesKeepsTheBatchAndCountsProblems) {
    AppState state(work);
    makeTwo(state);
    // Comes after the batch is made, when the original has left this place. The new file now
    // blocks one of the two items, while the other can still go back.
    home.tree().file("work/cache/blob.bin", "someone else");
    Screen s(state);
    BatchCard* card = test::batchCards(s.page).at(0);
    card->setExpanded(true);
    restoreAll(card)->click();
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(s.page); }));
    EXPECT_EQ(snackText(s.page),
              QStringLiteral("Restored with 1 problems (originals occupied or missing)."));
    EXPECT_TRUE(exists(work + "/Downloads/old.iso"));
    // A single problem keeps the whole batch listed, although one of its items has already
    // returned.
    ASSERT_EQ(test::batchCards(s.page).size(), 2);
    EXPECT_EQ(test::batchCards(s.page).at(0)->batch().id, newer.id);
    // Again: the item already back now counts as missing from the quarantine.
    restoreAll(test::batchCards(s.page).at(0))->click();
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(s.page); }));
    // One place is still occupied and one item is no longer in the quarantine, which makes 1 + 1 =
    // 2 problems.
    EXPECT_EQ(snackText(s.page),
              QStringLiteral("Restored with 2 problems (originals occupied or missing)."));
}

TEST_F(HistoryPageTest, AnEmptyBatchRestoresToNothingAndGoes) {
    AppState state(work);
    // No findings still make a batch that is listed. Restoring it meets no problem, so it counts
    // as done and its card goes away.
    makeBatch(state, {});
    Screen s(state);
    BatchCard* card = test::batchCards(s.page).at(0);
    EXPECT_TRUE(cardShows(card, QStringLiteral("0 B · 0 items · 0 files")));
    card->setExpanded(true);
    restoreAll(card)->click();
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(s.page); }));
    EXPECT_EQ(snackText(s.page), QStringLiteral("Restored 0 items to their original locations."));
    EXPECT_TRUE(test::batchCards(s.page).isEmpty());
    EXPECT_TRUE(emptyTitle(s.page)->isVisible());
}

// Each TEST_P on this fixture runs once per answer, so two tests and four answers give eight
// cases; GetParam() is the answer of the current run.
class HistoryDeleteAnswer : public HistoryPageTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(HistoryDeleteAnswer, DeletePermanentlyRemovesOnlyOnYes) {
    AppState state(work);
    makeTwo(state);
    Screen s(state);
    BatchCard* card = test::batchCards(s.page).at(0);
    card->setExpanded(true);
    deleteBatch(card)->click();
    // The click has already returned while the question is open, so the test can go on checking
    // and pressing the page's controls behind the dialog.
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(showsText(dialog, QStringLiteral("Delete permanently?")));
    EXPECT_TRUE(showsText(
        dialog, QStringLiteral("This removes %1 for good. It cannot be restored afterwards.")
                    .arg(q(Format::bytes(4000)))));
    // While the question is open no second flow can start: every action is off.
    EXPECT_FALSE(deleteBatch(card)->isEnabled());
    EXPECT_FALSE(restoreAll(card)->isEnabled());
    EXPECT_FALSE(emptyAll(s.page)->isEnabled());
    // click() on a disabled button does nothing, so the batch has to be in the quarantine still. A
    // restore started here would race with the answer to the open question.
    restoreAll(card)->click();
    EXPECT_TRUE(exists(newer.directory));

    answer(dialog, GetParam());
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(s.page); }, std::chrono::seconds(5)));
    if (GetParam() == Answer::confirm) {
        EXPECT_FALSE(exists(newer.directory));
        ASSERT_EQ(test::batchCards(s.page).size(), 1);
        EXPECT_EQ(test::batchCards(s.page).at(0)->batch().id, older.id);
        EXPECT_EQ(snackText(s.page),
                  QStringLiteral("Permanently reclaimed %1.").arg(q(Format::bytes(4000))));
        EXPECT_FALSE(exists(work + "/cache/blob.bin"));
    } else {
        EXPECT_TRUE(exists(newer.directory));
        EXPECT_EQ(test::batchCards(s.page).size(), 2);
        EXPECT_EQ(snackText(s.page), QString());
        // The old card pointer is used again only on this branch, where nothing was removed. After
        // a confirmed deletion the cards are looked up afresh.
        EXPECT_TRUE(deleteBatch(card)->isEnabled());
        EXPECT_TRUE(emptyAll(s.page)->isEnabled());
    }
    // Holds for all four answers: deleting one batch must not touch the other.
    EXPECT_TRUE(exists(older.directory));
}

TEST_P(HistoryDeleteAnswer, EmptyAllRemovesOnlyOnYes) {
    AppState state(work);
    makeTwo(state);
    Screen s(state);
    emptyAll(s.page)->click();
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(showsText(dialog, QStringLiteral("Empty all quarantine?")));
    EXPECT_TRUE(showsText(
        dialog, QStringLiteral("This permanently removes 2 batches. This cannot be undone.")));
    EXPECT_FALSE(emptyAll(s.page)->isEnabled());
    emptyAll(s.page)->click();  // a second click does nothing

    answer(dialog, GetParam());
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(s.page); }, std::chrono::seconds(5)));
    // Would catch a second question opened by the extra click and left behind after the first was
    // answered.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (GetParam() == Answer::confirm) {
        EXPECT_FALSE(exists(newer.directory));
        EXPECT_FALSE(exists(older.directory));
        EXPECT_TRUE(test::batchCards(s.page).isEmpty());
        EXPECT_TRUE(emptyTitle(s.page)->isVisible());
        EXPECT_FALSE(emptyAll(s.page)->isVisible());
        EXPECT_EQ(snackText(s.page), QString());  // the list emptying says enough
    } else {
        EXPECT_TRUE(exists(newer.directory));
        EXPECT_TRUE(exists(older.directory));
        EXPECT_EQ(test::batchCards(s.page).size(), 2);
        EXPECT_TRUE(emptyAll(s.page)->isEnabled());
    }
}

std::string answerName(const ::testing::TestParamInfo<Answer>& info) {
    // Indexed by the enum's value, so the order must match that of Answer and a new answer needs
    // an entry here. GoogleTest takes only letters, digits and underscores in these names, and
    // each has to be unique.
    static const char* const names[] = {"Dismissed", "Escape", "Cancel", "Confirm"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Answers, HistoryDeleteAnswer,
                         ::testing::Values(Answer::dismissed, Answer::escape, Answer::cancel,
                                           Answer::confirm),
                         answerName);

// A very large batch, as a big earlier cleanup leaves it: its manifest alone is enough to list it.
TEST_F(HistoryPageTest, AHugeBatchOpensAsOnePaintedListOfEveryItem) {
    const int count = 50000;
    QuarantineBatch big;
    big.id = "20250307-090500";
    big.timestamp = QDateTime(QDate(2025, 3, 7), QTime(9, 5));
    big.scopeRoot = work;
    // Has to be the folder the manifest is written to below, since the batch's id is also its
    // folder name. None of the item files is created.
    big.directory = home.path() + "/.vantorra/quarantine/" + big.id;
    for (int i = 0; i < count; ++i) {
        QuarantineItem item;
        item.originalPath = work + "/cache/item-" + std::to_string(i);
        item.quarantinePath = big.directory + "/" + std::to_string(i);
        item.sizeBytes = 1000 + i;
        item.fileCount = 1;
        item.category = ClutterCategory::appCache;
        big.items.push_back(item);
    }
    // Must be written before the state is built: the check that follows expects the batch to be
    // known without a refresh.
    home.tree().file(".vantorra/quarantine/" + big.id + "/manifest.json", big.toJson().dump());
    AppState state(work);
    ASSERT_EQ(state.removal().batches().size(), 1u);
    Screen s(state);
    BatchCard* card = test::batchCards(s.page).at(0);
    EXPECT_TRUE(cardShows(card, QStringLiteral("Cleanup · 7 Mar 2025 at 09:05")));
    // Counted before the card is opened, so that the difference below holds only what opening
    // adds. One widget per row would add 50,000.
    const int widgetsBefore = static_cast<int>(card->findChildren<QWidget*>().size());
    headerOf(card)->click();
    ASSERT_TRUE(test::waitUntil([&] { return itemList(card) != nullptr; }));
    QListView* list = itemList(card);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), count);
    // Rows are painted, not made: opening adds a handful of widgets, and the list keeps to a
    // few rows' height so the card's actions stay in reach.
    EXPECT_LT(static_cast<int>(card->findChildren<QWidget*>().size()) - widgetsBefore, 40);
    EXPECT_LT(list->height(), 400);
    EXPECT_TRUE(restoreAll(card)->isVisible());
    list->scrollToBottom();
    // Asks which row lies ten pixels above the lower edge of the viewport. Where there is none the
    // index is invalid and its row is -1, so the wait below polls on until scrolling has settled.
    const auto lastShown = [&] {
        return list->indexAt(QPoint(10, list->viewport()->height() - 10));
    };
    EXPECT_TRUE(test::waitUntil([&] { return lastShown().row() == count - 1; }));
    const QModelIndex last = lastShown();
    EXPECT_EQ(last.row(), count - 1);
    // Items are numbered from 0, so the last of 50,000 is 49999.
    EXPECT_EQ(last.data().toString(), q(work + "/cache/item-49999"));
    test::saveShot(&s.host, QStringLiteral("history-large-batch-light"));
}

// A manifest that names a folder outside the quarantine: the store refuses to delete it, the
// failure goes to the guarded zone, and no success is claimed.
TEST_F(HistoryPageTest, ABatchThatCannotBeDeletedStaysAndNothingIsClaimed) {
    home.tree().file("work/precious/keep.txt", "keep");
    QuarantineBatch odd;
    odd.id = "20250307-090500";
    odd.timestamp = QDateTime(QDate(2025, 3, 7), QTime(9, 5));
    odd.scopeRoot = work;
    // The manifest itself lies in the quarantine and is therefore listed; only the folder it names
    // is outside.
    odd.directory = work + "/precious";
    QuarantineItem item;
    item.originalPath = work + "/elsewhere";
    item.quarantinePath = odd.directory + "/keep.txt";
    item.sizeBytes = 4;
    item.fileCount = 1;
    odd.items.push_back(item);
    home.tree().file(".vantorra/quarantine/" + odd.id + "/manifest.json", odd.toJson().dump());
    AppState state(work);
    Screen s(state);
    // The count is not tied to this test's objects, so earlier tests may have raised it already;
    // only the difference counts.
    const int errorsBefore = GuardedZone::reportedCount();
    BatchCard* card = test::batchCards(s.page).at(0);
    card->setExpanded(true);
    deleteBatch(card)->click();
    answer(openDialog(), Answer::confirm);
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(s.page); }, std::chrono::seconds(5)));
    EXPECT_TRUE(exists(work + "/precious/keep.txt"));
    EXPECT_EQ(GuardedZone::reportedCount(), errorsBefore + 1);
    EXPECT_EQ(snackText(s.page), QString());
    ASSERT_EQ(test::batchCards(s.page).size(), 1);
    // The failure must also give the page back: the batch stays listed and its action can be used
    // again.
    EXPECT_TRUE(deleteBatch(test::batchCards(s.page).at(0))->isEnabled());
}

TEST_F(HistoryPageTest, AFlowStopsSilentlyWhenThePageIsGone) {
    AppState state(work);
    makeTwo(state);
    // Held by pointer so that window and page can be destroyed in mid-question while the state
    // lives on to be checked.
    auto screen = std::make_unique<Screen>(state);
    test::batchCards(screen->page).at(0)->setExpanded(true);
    deleteBatch(test::batchCards(screen->page).at(0))->click();
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog may be deleted together with the page. The QPointer is then null and there is
    // nothing left to answer.
    QPointer<QDialog> open(dialog);
    screen.reset();
    if (open) answer(open, Answer::confirm);
    // The answer reaches the flow through one queued call; had it gone ahead, the removal
    // would be running now.
    QCoreApplication::processEvents();
    // If a removal had started after all, this waits for its end, so the checks on disk see its
    // full effect and not a moment before it.
    ASSERT_TRUE(test::waitUntil([&] { return !state.removal().removing(); }));
    EXPECT_TRUE(exists(newer.directory));
    EXPECT_TRUE(exists(older.directory));
    EXPECT_EQ(state.removal().batches().size(), 2u);
}

TEST_F(HistoryPageTest, ControlsAreNamedByTheirTextAndFollowTheScreenWithTheKeyboard) {
    AppState state(work);
    makeTwo(state);
    Screen s(state);
    // Qt reports a focus widget only for the active window, so without this the focus checks below
    // would compare with null.
    s.host.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return s.host.isActiveWindow(); }, std::chrono::seconds(5)));
    HistoryPage* page = s.page;
    BatchCard* first = test::batchCards(page).at(0);
    BatchCard* second = test::batchCards(page).at(1);
    EXPECT_EQ(accessibleName(emptyAll(page)), QStringLiteral("Empty all"));
    EXPECT_EQ(accessibleName(headerOf(first)), BatchCard::title(newer));

    // Enter on a card's header opens it; Tab walks the screen from top to bottom.
    emptyAll(page)->setFocus(Qt::TabFocusReason);
    press(emptyAll(page), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), headerOf(first));
    press(headerOf(first), Qt::Key_Return);
    ASSERT_TRUE(first->expanded());
    EXPECT_EQ(accessibleName(restoreAll(first)), QStringLiteral("Restore all"));
    EXPECT_EQ(accessibleName(deleteBatch(first)), QStringLiteral("Delete permanently"));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(itemList(first));
    ASSERT_NE(list, nullptr);
    bool rowNamed = false;
    // Looks through all children, as it is not given which of them is the row. Only the start of
    // the name is compared because the size follows the path.
    for (int i = 0; i < list->childCount(); ++i)
        rowNamed = rowNamed ||
                   list->child(i)->text(QAccessible::Name).startsWith(q(work + "/cache/blob.bin"));
    EXPECT_TRUE(rowNamed);

    // The walk starts at the first card's header, which has the focus. The second card is closed,
    // so only its header is expected and none of its buttons.
    const QList<QWidget*> expected = {itemList(first), restoreAll(first), deleteBatch(first),
                                      headerOf(second)};
    for (QWidget* next : expected) {
        // Goes to whichever widget has the focus at that moment, so a step that lands wrongly also
        // leads the later ones astray.
        press(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }

    // Space on "Delete permanently" asks; Escape closes the question and nothing goes.
    deleteBatch(first)->setFocus(Qt::TabFocusReason);
    press(deleteBatch(first), Qt::Key_Space);
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    press(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(page); }, std::chrono::seconds(5)));
    EXPECT_TRUE(exists(newer.directory));

    // Enter on "Restore all" restores.
    restoreAll(first)->setFocus(Qt::TabFocusReason);
    press(restoreAll(first), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return actionsOn(page); }));
    EXPECT_TRUE(exists(work + "/cache/blob.bin"));
    EXPECT_FALSE(exists(newer.directory));
}

// Pictures of the page empty and with two batches (the newer one open), in both themes.
TEST_F(HistoryPageTest, Screenshots) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        const QString suffix =
            mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
        AppState state(std::nullopt, mode);
        // No bus connection exists under this name, so the object is not connected to the
        // desktop's settings and the pictures follow `mode`.
        auto* appearance = new SystemAppearance(QDBusConnection(QStringLiteral("none")), nullptr);
        VantorraApp app(state, home.services(), appearance);
        // The app takes this object in its constructor, so it has to exist first and can get its
        // parent only now. From here on the app deletes it.
        appearance->setParent(&app);
        app.resize(1240, 820);
        app.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
        state.setNav(2);
        // The rail's selection has faded over to History.
        ASSERT_TRUE(test::waitUntil([&] { return test::railAtRest(&app); }));
        EXPECT_TRUE(
            QFile::exists(test::saveShot(&app, QStringLiteral("history-empty-%1").arg(suffix))));

        makeTwo(state);
        auto* page = app.findChild<HistoryPage*>();
        ASSERT_NE(page, nullptr);
        // The page was built with an empty history and is not made anew, so the cards have to
        // reach it through the state's change.
        ASSERT_TRUE(test::waitUntil([&] { return test::batchCards(page).size() == 2; }));
        test::batchCards(page).at(0)->setExpanded(true);
        ASSERT_TRUE(test::waitUntil([&] {
            QListView* items = itemList(test::batchCards(page).at(0));
            return items && items->isVisible();
        }));
        // The note on the freed space can come later than the list; without this wait the picture
        // could lack it.
        ASSERT_TRUE(test::waitUntil([&] {
            return labelStartingWith(test::batchCards(page).at(0), QStringLiteral("Deleting"));
        }));
        EXPECT_TRUE(
            QFile::exists(test::saveShot(&app, QStringLiteral("history-batches-%1").arg(suffix))));
        deleteBatch(test::batchCards(page).at(0))->click();
        QDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_TRUE(QFile::exists(
            test::saveShot(dialog, QStringLiteral("history-confirm-%1").arg(suffix))));
        // Cancelling keeps both batches, so the question can be pictured without a removal to wait
        // for.
        answer(dialog, Answer::cancel);
        ASSERT_TRUE(test::waitUntil([&] { return actionsOn(page); }, std::chrono::seconds(5)));
        // Both rounds share one home. Batches left over from the first would spoil the empty
        // picture of the second and make four cards where two are expected.
        test::waitForTask(state.emptyAll());
    }
}

}  // namespace
}  // namespace vantorra
