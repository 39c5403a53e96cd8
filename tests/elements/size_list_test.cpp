/*
 * Drives the size list the way a user would, with clicks, keys, menus, dialogs and screen reader
 * calls, and compares what it shows with the scan session, the settings and the disk. Reads and
 * drills pass from the view through two callbacks into the scan session; changes come back through
 * the state's `changed` signal, which makes the view sync. A test builds the scanned home first
 * and the list second, because the list keeps a reference to the home. Removals, rescans and mouse
 * toggles finish later than the call that starts them, so tests poll for their outcome before they
 * go on.
 */
#include "elements/size_list.h"

#include "elements/item_rows_accessible.h"
#include "elements/removal_actions.h"
#include "features/visualize_fixture.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "support/scan_support.h"
#include "support/size_list_rows.h"
#include "util/format.h"
#include "util/posix_fs.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>

namespace vantorra {
namespace {

using test::ScannedHome;

// Asks the disk and not the scan index, so the removal tests can tell a file that is gone from one
// the index has merely dropped.
bool onDisk(const std::string& p) {
    return posix_fs::existsNoFollow(p);
}

// A size list over the scanned root, wired to the state as the Visualize screen wires it, and
// counting how often the index was asked for children.
struct List {
    // The view is made in the body and not in the initialiser list, so `reads` and `drilled`
    // already exist when its callbacks first run. Both callbacks hold `this`, so a `List` has to
    // stay where it was built.
    explicit List(ScannedHome& home) : h(home) {
        view = std::make_unique<SizeListView>(
            *h.state,
            [this](const FsNode& n) {
                drilled.push_back(n.path);
                h.state->scan().drillInto(n);
            },
            [this](FsNode& n) {
                // Counts the request before passing it on, so a request that the session can
                // answer from memory counts as well.
                ++reads[n.path];
                return h.state->scan().childrenOf(n);
            });
        // The view is the connection's context object: when it is destroyed Qt drops the
        // connection, and a home that outlives its list can go on emitting `changed`.
        QObject::connect(h.state.get(), &AppState::changed, view.get(), [this] { view->sync(); });
        view->setFolder(*h.state->scan().currentNode());
        view->resize(900, 600);
        view->show();
        // Clicks are aimed at row rectangles and labels are tested for visibility, and both mean
        // something only once the window is up.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // `rel` is relative to the scanned root. A miss is an EXPECT because ASSERT cannot be used in
    // a function that returns a value; the message names the path.
    QModelIndex indexOf(const std::string& rel) const {
        const auto* item = view->model()->itemForPath(h.path(rel));
        EXPECT_NE(item, nullptr) << rel;
        return view->model()->indexOf(item);
    }
    // Whether a shown label of the list reads `text`.
    bool shows(const char* text) const {
        // The text is read as UTF-8 because some expected labels hold a "·".
        const QLabel* label =
            test::findByAccessibleName<QLabel>(view.get(), QString::fromUtf8(text));
        // A label that exists but is hidden, by itself or through a parent, counts as not shown.
        return label && label->isVisible();
    }
    // Turns the shown rows into a flat list that still tells the nesting, with two spaces per
    // level: "x.log" at depth 3 would get six, at depth 2 it gets four.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> out;
        for (const auto& r : test::shownRows(*view))
            out.push_back(std::string(static_cast<std::size_t>(r.depth) * 2, ' ') + r.node->name);
        return out;
    }
    // Clicks the row of `rel` (at `at` in it, its centre by default); a click on the body of a
    // folder with entries returns once the folder has opened or closed.
    void click(const std::string& rel, QPoint at = {}) {
        const QModelIndex i = indexOf(rel);
        // Decided before the click, as is `wasOpen`, since the click changes the answer. A default
        // `QPoint` is (0, 0) and counts as null, so that position means "the centre" and cannot be
        // asked for itself. With an explicit `at` the call does not wait for a toggle.
        const bool toggles = at.isNull() && view->model()->hasChildren(i);
        const bool wasOpen = view->isExpanded(h.path(rel));
        // Scrolling comes before the rectangle is read: `visualRect` is in viewport coordinates,
        // and a row outside the viewport could not be hit.
        view->tree()->scrollTo(i);
        // A given `at` is passed to the click unchanged, so it has to be a viewport position too,
        // as the one from `checkRect` is.
        const QRect r = view->tree()->visualRect(i);
        QTest::mouseClick(view->tree()->viewport(), Qt::LeftButton, {},
                          at.isNull() ? r.center() : at);
        // A click on a folder expands once no second click can follow.
        if (toggles) {
            // Comparing with the old state lets one wait serve both opening and closing.
            EXPECT_TRUE(test::waitUntil([&] { return view->isExpanded(h.path(rel)) != wasOpen; }));
        }
    }

    // Not owned: the home has to outlive the list.
    ScannedHome& h;
    std::unique_ptr<SizeListView> view;
    // Requests for children, by full path. A value above 1 means that a folder was read again.
    std::map<std::string, int> reads;
    // Full paths handed to the drill callback, in the order they came.
    std::vector<std::string> drilled;
};

TEST(SizeListTest, ExpandsInPlaceToAnyDepthReadingEachFolderOnce) {
    ScannedHome h;
    List l(h);
    // Largest first; equal sizes (0 for empty folders and the link) by name.
    const std::vector<std::string> top = {"many",  "big",  "media",     "notes.txt",
                                          "empty", "link", "onlyempty", "zero.dat"};
    auto rows = test::shownRows(*l.view);
    ASSERT_EQ(rows.size(), top.size());
    // A copy, so the size compared below does not depend on the session keeping the same node
    // object.
    const FsNode root = *h.state->scan().currentNode();
    for (const auto& r : rows) {
        EXPECT_EQ(r.depth, 0);
        EXPECT_EQ(r.parentBytes, root.sizeBytes);
    }
    for (std::size_t i = 0; i < top.size(); ++i) EXPECT_EQ(rows[i].node->name, top[i]);

    // The outermost folder goes first: a row has to be on screen before it can be clicked, and it
    // gets there only when its parent opens.
    l.click("big");  // a click on a folder row toggles it open
    l.click("big/sub");
    l.click("big/sub/inner");
    // The three open folders add five rows: data1.bin and sub under "big", deep.txt and inner
    // under "sub", x.log under "inner". That is the `+ 5` in the counts further down.
    EXPECT_EQ(l.rowNames(),
              (std::vector<std::string>{"many", "big", "  data1.bin", "  sub", "    deep.txt",
                                        "    inner", "      x.log", "media", "notes.txt", "empty",
                                        "link", "onlyempty", "zero.dat"}));
    // Read again because the first `rows` was taken before the folders opened. Counting from 0,
    // "many" and "big" come first, then data1.bin, so "sub" is row 3 and "deep.txt" row 4.
    rows = test::shownRows(*l.view);
    EXPECT_EQ(rows[3].parentBytes, 48000);  // "sub" belongs to "big"
    EXPECT_EQ(rows[4].parentBytes, 8000);   // "deep.txt" belongs to "sub"
    EXPECT_EQ(l.view->expandedPaths(), (std::vector<std::string>{h.path("big"), h.path("big/sub"),
                                                                 h.path("big/sub/inner")}));

    // Collapse and reopen: no second read; a new folder object keeps the expansions.
    l.click("big");
    // Closing the outer folder hides the rows of the folders nested in it as well, which leaves
    // the eight top rows.
    EXPECT_EQ(l.rowNames().size(), top.size());
    l.click("big");
    // One click brings back all five rows, so "sub" and "inner" stayed marked as open while "big"
    // was closed.
    EXPECT_EQ(l.rowNames().size(), top.size() + 5);
    EXPECT_EQ(l.reads[h.path("big")], 1);
    EXPECT_EQ(l.reads[h.path("big/sub")], 1);
    // Hands over the same folder once more. Expansions have to survive this, or a refresh of the
    // node would fold up the user's list.
    l.view->setFolder(*h.state->scan().currentNode());
    EXPECT_EQ(l.rowNames().size(), top.size() + 5);
    // Files, links and the rollup row never expand; a click on a file does nothing.
    l.click("notes.txt");
    l.click("link");
    // Neither click had a toggle to wait for, since `hasChildren` is false for both rows.
    EXPECT_EQ(l.rowNames().size(), top.size() + 5);
}

// Whether a row can open depends on its having entries, not on its size: "onlyempty" weighs 0
// bytes and still opens, while "empty" has nothing to show.
TEST(SizeListTest, ExpandableFoldersAndZeroShares) {
    ScannedHome h;
    List l(h);
    auto* m = l.view->model();
    EXPECT_TRUE(m->hasChildren(l.indexOf("onlyempty")));  // only empty folders beneath: expandable
    EXPECT_FALSE(m->hasChildren(l.indexOf("empty")));     // nothing beneath: no chevron
    EXPECT_FALSE(m->hasChildren(l.indexOf("notes.txt")));
    l.click("empty");
    EXPECT_FALSE(l.view->isExpanded(h.path("empty")));
    l.click("onlyempty");
    const QModelIndex e1 = l.indexOf("onlyempty/e1");
    // Inside a folder of size 0 every share is 0 and reads "0%".
    EXPECT_EQ(detail::SizeListModel::share(*detail::SizeListModel::itemOf(e1)), 0.0);
    EXPECT_TRUE(e1.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral(", 0%")))
        << e1.data(Qt::AccessibleTextRole).toString().toStdString();
    // Pins the formatter by itself, so a failure above can be told apart from a change in how
    // percentages are written.
    EXPECT_EQ(QString::fromStdString(Format::percent(0)), QStringLiteral("0%"));
}

// An empty folder swaps the list and its controls for one line of text, whatever is ticked
// elsewhere.
TEST(SizeListTest, EmptyFolderShowsOnlyItsText) {
    ScannedHome h;
    List l(h);
    l.view->setFolder(l.h.node("empty"));
    auto* empty = test::findByAccessibleName<QLabel>(l.view.get(), "This folder is empty.");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return empty->isVisible(); }));
    // The lookup covers shown buttons only, so null means that the button is not on screen, not
    // that it was never made.
    EXPECT_EQ(test::shownByAccessibleName<QPushButton>(l.view.get(),
                                                       QStringLiteral("Select all in view")),
              nullptr);
    // The ticked file lies outside the folder on view. A selection normally brings up the action
    // bar, but here it has to stay away.
    h.state->scan().selectPaths({h.path("notes.txt")});
    EXPECT_FALSE(test::showsActionBar(l.view.get()));
}

TEST(SizeListTest, SelectAllInViewTakesExpandedChildrenButNeverTheRollup) {
    ScannedHome h;
    List l(h);
    // The state with nothing ticked: a hint in place of the count, nothing to clear, and no action
    // bar.
    EXPECT_TRUE(l.shows("Tick items to act on them"));
    EXPECT_FALSE(l.view->clearButton()->isEnabled());
    EXPECT_TRUE(l.view->selectAllButton()->isEnabled());
    EXPECT_FALSE(test::showsActionBar(l.view.get()));
    l.click("big");
    l.click("many");
    l.view->selectAllButton()->click();
    // 8 top rows, 2 in "big", 500 in "many" (its rollup row left out).
    EXPECT_EQ(h.state->scan().selectionCount(), 8 + 2 + 500);
    EXPECT_TRUE(h.state->scan().isSelected(h.path("big/sub")));
    EXPECT_TRUE(h.state->scan().isSelected(h.path("many/f519")));
    EXPECT_FALSE(h.state->scan().isSelected(""));
    EXPECT_TRUE(l.shows("510 selected"));
    EXPECT_TRUE(l.view->clearButton()->isEnabled());
    EXPECT_TRUE(test::showsActionBar(l.view.get()));
    // Reveal goes with a single item: it is hidden here with 510 ticks and later with two, and
    // shown with one.
    EXPECT_FALSE(l.view->revealButton()->isVisible());
    l.view->clearButton()->click();
    EXPECT_EQ(h.state->scan().selectionCount(), 0);
    EXPECT_FALSE(test::showsActionBar(l.view.get()));
}

TEST(SizeListTest, TicksByBoxAndSpaceAndActsOnPathsFromSeveralFolders) {
    ScannedHome h;
    List l(h);
    // The box ticks without expanding the folder.
    const QModelIndex big = l.indexOf("big");
    // The same row as in other tests, but clicked inside its box, so the click has to be taken as
    // a tick and not as a click on the folder.
    l.click("big", l.view->tree()->checkRect(big).center());
    EXPECT_TRUE(h.state->scan().isSelected(h.path("big")));
    EXPECT_FALSE(l.view->isExpanded(h.path("big")));
    EXPECT_EQ(big.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Sizes are decimal: 48000 bytes read as 48 KB. The 8000 bytes of the photo ticked next make
    // it 56 KB.
    EXPECT_TRUE(l.shows("1 selected · 48 KB"));
    EXPECT_TRUE(l.view->revealButton()->isVisible());

    // A path from another folder counts too, found in the index.
    h.state->scan().setSelected(h.path("media/photo.JPG"), true);
    EXPECT_TRUE(l.shows("2 selected · 56 KB"));
    EXPECT_FALSE(l.view->revealButton()->isVisible());
    // The deletion lists both, the one from elsewhere with its size and modification time.
    l.view->deleteButton()->click();
    // Filled in by the polling lambda below, since the dialog and its list of targets appear some
    // time after the button is clicked.
    QListView* targets = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        QWidget* dialog = QApplication::activeModalWidget();
        targets = dialog ? dialog->findChild<QListView*>(QStringLiteral("deleteTargets")) : nullptr;
        return targets != nullptr;
    }));
    // An ASSERT, because the lines below read the second row.
    ASSERT_EQ(targets->model()->rowCount(), 2);
    const QModelIndex other = targets->model()->index(1, 0);
    EXPECT_EQ(other.data().toString(), QString::fromStdString(h.path("media/photo.JPG")));
    EXPECT_EQ(other.data(detail::TargetListModel::kSizeRole).toString(),
              QString::fromStdString(Format::bytes(8000)));
    EXPECT_TRUE(other.data(detail::TargetListModel::kRecentRole).toBool());  // its time is known
    // Cancelling leaves both files in place and takes the modal dialog away before the keys are
    // tested.
    ASSERT_TRUE(test::answerDialogAndWait(QStringLiteral("Cancel")));

    // Space ticks the current row; the rollup row has no box.
    l.view->tree()->setFocus();
    l.view->tree()->setCurrentIndex(l.indexOf("notes.txt"));
    // The same key twice on the same row: the first press ticks it, the second clears it, so the
    // test ends with the row as it found it.
    QTest::keyClick(l.view->tree(), Qt::Key_Space);
    EXPECT_TRUE(h.state->scan().isSelected(h.path("notes.txt")));
    QTest::keyClick(l.view->tree(), Qt::Key_Space);
    EXPECT_FALSE(h.state->scan().isSelected(h.path("notes.txt")));
}

// Walks one row through the whole keyboard path: Right opens it, Down enters it, Left goes back up
// and then closes it, the menu key opens its menu and Return drills in. Each step relies on the
// current row that the step before has left.
TEST(SizeListTest, KeyboardExpandsCollapsesDrillsAndOpensTheMenu) {
    ScannedHome h;
    List l(h);
    auto* tree = l.view->tree();
    tree->setFocus();
    tree->setCurrentIndex(l.indexOf("big"));
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_TRUE(l.view->isExpanded(h.path("big")));
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->currentIndex(), l.indexOf("big/data1.bin"));
    QTest::keyClick(tree, Qt::Key_Left);  // to the parent row
    QTest::keyClick(tree, Qt::Key_Left);  // and closed
    EXPECT_FALSE(l.view->isExpanded(h.path("big")));

    // The menu key opens the row menu with its four entries.
    QTest::keyClick(tree, Qt::Key_Menu);
    // The menu is not returned by the key press, so it is picked up as the application's active
    // popup once it shows.
    QMenu* menu = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
        std::chrono::seconds(3)));
    QStringList labels;
    for (QAction* a : menu->actions()) labels << a->text();
#ifdef Q_OS_MACOS
    const QString reveal = QStringLiteral("Reveal in Finder");
#else
    const QString reveal = QStringLiteral("Show in File Manager");
#endif
    // Compares the whole list, so the order counts as well as the words. The check on `back()`
    // below relies on "Delete permanently" being last.
    EXPECT_EQ(labels,
              (QStringList{reveal, QStringLiteral("Refresh"), QStringLiteral("Exclude from scans"),
                           QStringLiteral("Move to Bin"), QStringLiteral("Move to Quarantine"),
                           QStringLiteral("Delete permanently")}));
    EXPECT_TRUE(menu->actions().back()->property("danger").toBool());
    // Where no icon text is set, Qt derives it from the text without "&" marks and dots. Equal
    // strings mean that the labels are plain words.
    for (QAction* a : menu->actions()) EXPECT_EQ(a->iconText(), a->text());
    test::saveShot(menu, QStringLiteral("visualize_row_menu_light"));
    // Closed before the next key, so that Return is aimed at the row and not at an open popup.
    menu->close();

    QTest::keyClick(tree, Qt::Key_Return);
    // Exactly one drill: opening and closing "big" with the arrows must not have reported any.
    EXPECT_EQ(l.drilled, std::vector<std::string>{h.path("big")});
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));

    // Row texts for screen readers, and the controls' names are their texts.
    const QModelIndex notes = l.indexOf("notes.txt");
    EXPECT_EQ(notes.data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Select notes.txt"));
    // A screen reader finds the row by its text, checkable like a box.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(tree);
    ASSERT_NE(rows, nullptr);
    const QString notesText = notes.data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(notesText.startsWith(QStringLiteral("notes.txt, 1 KB, ")))
        << notesText.toStdString();
    QAccessibleInterface* notesRow = nullptr;
    // Accessible children have no paths, so the row is found by the name it announces, which has
    // to equal the model's text.
    for (int i = 0; i < rows->childCount() && !notesRow; ++i)
        if (rows->child(i) && rows->child(i)->text(QAccessible::Name) == notesText)
            notesRow = rows->child(i);
    ASSERT_NE(notesRow, nullptr);
    EXPECT_TRUE(notesRow->state().checkable);
    // What a screen reader announces has to match the words on the button, so a spoken name and
    // the visible one agree.
    for (QPushButton* b :
         {l.view->selectAllButton(), l.view->clearButton(), l.view->binButton(),
          l.view->quarantineButton(), l.view->deleteButton(), l.view->revealButton()})
        EXPECT_EQ(test::accessibleName(b), b->text());
}

// Assistive tools tick entries and open folders through the rows' own actions.
TEST(SizeListTest, RowsTickAndExpandThroughTheirAccessibleActions) {
    ScannedHome h;
    List l(h);
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(l.view->tree());
    ASSERT_NE(rows, nullptr);
    // Looks the row up afresh at every call: opening a folder inserts rows, so a child number from
    // before may belong to another row afterwards.
    auto rowNamed = [&](const std::string& rel) -> QAccessibleInterface* {
        const QString name = l.indexOf(rel).data(Qt::AccessibleTextRole).toString();
        for (int i = 0; i < rows->childCount(); ++i)
            if (rows->child(i) && rows->child(i)->text(QAccessible::Name) == name)
                return rows->child(i);
        return nullptr;
    };
    // Qt's own standard name for ticking. Opening and closing goes by the list's separate
    // `expandAction()`, so the two cannot be mixed up.
    const QString toggle = QAccessibleActionInterface::toggleAction();
    QAccessibleInterface* big = rowNamed("big");
    ASSERT_NE(big, nullptr);
    ASSERT_NE(big->actionInterface(), nullptr);
    EXPECT_EQ(big->actionInterface()->actionNames(), (QStringList{toggle, expandAction()}));
    EXPECT_TRUE(big->state().expandable);
    EXPECT_FALSE(big->state().expanded);
    // Kept to show that closing the folder takes away exactly the rows that opening it had added.
    const int before = rows->childCount();
    big->actionInterface()->doAction(expandAction());
    EXPECT_TRUE(l.view->isExpanded(h.path("big")));
    EXPECT_TRUE(rowNamed("big")->state().expanded);
    EXPECT_GT(rows->childCount(), before);
    ASSERT_NE(rowNamed("big/data1.bin"), nullptr);  // its entries are rows now
    // The same action closes an open folder. Unlike a mouse click it works at once, so there is
    // nothing to wait for.
    rowNamed("big")->actionInterface()->doAction(expandAction());
    EXPECT_FALSE(l.view->isExpanded(h.path("big")));
    EXPECT_EQ(rows->childCount(), before);

    QAccessibleInterface* notes = rowNamed("notes.txt");
    ASSERT_NE(notes, nullptr);
    // A file has nothing to open and offers the tick alone.
    EXPECT_EQ(notes->actionInterface()->actionNames(), QStringList{toggle});
    for (bool ticked : {true, false}) {
        rowNamed("notes.txt")->actionInterface()->doAction(toggle);
        EXPECT_EQ(h.state->scan().isSelected(h.path("notes.txt")), ticked);
        // The state holds one-bit integer fields; the cast makes this a comparison of two bools.
        EXPECT_EQ(bool(rowNamed("notes.txt")->state().checked), ticked);
    }
}

// Each row action asks first; the answer in the dialog decides, and files really move.
TEST(SizeListTest, RowActionsGoThroughTheirConfirmations) {
    ScannedHome h;
    List l(h);
    // `value` is the action's name for `runRowAction`, `confirm` the text of the dialog button
    // that agrees to it.
    struct Case {
        const char* rel;
        const char* value;
        const char* confirm;
    } cases[] = {
        {"notes.txt", "bin", "Move to Bin"},
        {"media/movie.mp4", "quarantine", "Move to Quarantine"},
        {"big/sub/deep.txt", "delete", "Delete permanently"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Copied before anything is removed: the index loses the entry later, and both runs below
        // need it.
        const FsNode node = h.node(c.rel);
        // Cancelling keeps the file.
        l.view->runRowAction(node, QString::fromLatin1(c.value));
        ASSERT_TRUE(test::answerDialogAndWait(QStringLiteral("Cancel")));
        EXPECT_TRUE(onDisk(h.path(c.rel)));
        // Confirming moves it.
        l.view->runRowAction(node, QString::fromLatin1(c.value));
        ASSERT_TRUE(test::answerDialog(QString::fromLatin1(c.confirm)));
        // The waits go in order: the file leaves the disk, then the index, then the run itself
        // ends. Starting the next case after the first would be too early.
        ASSERT_TRUE(
            test::waitUntil([&] { return !onDisk(h.path(c.rel)); }, std::chrono::seconds(10)));
        ASSERT_TRUE(
            test::waitUntil([&] { return !h.state->scan().store()->nodeByPath(h.path(c.rel)); },
                            std::chrono::seconds(10)));
        // The run ends after its last file: until then the next action is turned away as busy.
        ASSERT_TRUE(test::waitUntil([&] { return !h.state->removal().removing(); },
                                    std::chrono::seconds(10)));
    }
    // The bin keeps the file under its own name in the home's trash folder.
    EXPECT_TRUE(onDisk(h.home.path() + "/.local/share/Trash/files/notes.txt"));
    // Three removals but a single batch: only the quarantined file is recorded, with the path it
    // came from. Moves to the bin and permanent deletions leave no batch.
    ASSERT_EQ(h.state->removal().batches().size(), 1u);
    EXPECT_EQ(h.state->removal().batches()[0].items.size(), 1u);
    EXPECT_EQ(h.state->removal().batches()[0].items[0].originalPath, h.path("media/movie.mp4"));
}

TEST(SizeListTest, UnscannedFoldersSayWhyAndFoldersCanBeExcludedFromTheNextScan) {
    ScannedHome h;
    // Puts another file system on top of a scanned folder. Declared after `h`, it is destroyed
    // first, while the folder beneath it still exists.
    const test::TmpfsMount mount(h.path("empty"));
    // Mounting needs rights that a test machine may not grant, which is a reason to skip and not a
    // failure.
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
    // Gives the mount some content: if the scan went into it, the row below would show 900 bytes
    // and not "0 B".
    h.home.tree().file("work/empty/inside.bin", std::string(900, 'i'));
    {
        // The inner block ends this list before the rescan, and a new one is built on the new
        // result.
        List l(h);
        // Only folders can be excluded.
        for (const auto& [rel, offered] : std::vector<std::pair<std::string, bool>>{
                 {"big", true}, {"notes.txt", false}, {"link", false}}) {
            QMenu* menu = l.view->openRowMenu(l.indexOf(rel), QPoint(10, 10));
            ASSERT_NE(menu, nullptr);
            QStringList labels;
            for (QAction* a : menu->actions()) labels << a->text();
            // The link is treated like a file here, so neither folder entry is offered for it.
            EXPECT_EQ(labels.contains(QStringLiteral("Exclude from scans")), offered) << rel;
            EXPECT_EQ(labels.contains(QStringLiteral("Refresh")), offered) << rel;
            menu->close();
        }
        // Snapshots of the rows and the total, to prove that excluding a folder changes the
        // options only.
        const auto rowsBefore = l.rowNames();
        const std::int64_t rootBytes = h.state->scan().currentNode()->sizeBytes;
        // Takes effect without a dialog to answer, unlike the removals.
        l.view->runRowAction(h.node("big"), QStringLiteral("exclude"));
        EXPECT_EQ(h.state->scanOptions().excluded, std::vector<std::string>{h.path("big")});
        // The scan on screen keeps its rows until the user scans again.
        EXPECT_EQ(h.state->scan().currentNode()->sizeBytes, rootBytes);
        EXPECT_EQ(l.rowNames(), rowsBefore);
        // Still the bare path. Only after the next scan does a second line give the reason.
        EXPECT_EQ(l.indexOf("big").data(Qt::ToolTipRole).toString(),
                  QString::fromStdString(h.path("big")));
    }
    h.state->startScan();
    // `startScan` returns before the scan is finished, and the new list needs its result.
    ASSERT_TRUE(test::waitUntil([&] { return h.state->scan().phase() == ScanPhase::done; }));
    List l(h);
    struct Case {
        const char* rel;
        const char* why;
    } cases[] = {{"empty", "other file system — not scanned"}, {"big", "excluded — not scanned"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        // "big" held 48000 bytes before and now reads as 0 B, since nothing in it was counted. The
        // reason follows the share in the row's text and stands on a second line in its tooltip.
        const QModelIndex i = l.indexOf(c.rel);
        EXPECT_EQ(
            i.data(Qt::AccessibleTextRole).toString(),
            QString::fromStdString(std::string(c.rel) + ", 0 B, 0%, ") + QString::fromUtf8(c.why));
        EXPECT_EQ(i.data(Qt::ToolTipRole).toString(), QString::fromStdString(h.path(c.rel)) +
                                                          QStringLiteral("\n") +
                                                          QString::fromUtf8(c.why));
    }
    test::saveShot(l.view.get(), QStringLiteral("size_list_not_scanned_light"));
}

// Carries a deletion through for ticks made in two folders, one of which is closed.
TEST(SizeListTest, ActionBarDeletesTicksFromTwoFolders) {
    ScannedHome h;
    List l(h);
    h.state->scan().selectPaths({h.path("notes.txt"), h.path("media/photo.JPG")});
    ASSERT_TRUE(test::showsActionBar(l.view.get()));
    l.view->deleteButton()->click();
    ASSERT_TRUE(test::answerDialog(QStringLiteral("Delete permanently")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !onDisk(h.path("notes.txt")) && !onDisk(h.path("media/photo.JPG")); },
        std::chrono::seconds(10)));
    // Polled on its own: the selection empties after the files are gone, and the action bar goes
    // with it.
    ASSERT_TRUE(test::waitUntil([&] { return h.state->scan().selectionCount() == 0; },
                                std::chrono::seconds(10)));
    EXPECT_FALSE(test::showsActionBar(l.view.get()));
    // The photo's neighbour stays, so the deletion took the ticked paths and not their folder.
    EXPECT_TRUE(onDisk(h.path("media/movie.mp4")));
}

}  // namespace
}  // namespace vantorra
