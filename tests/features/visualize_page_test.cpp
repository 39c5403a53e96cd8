/*
 * Drives a real VisualizePage over a folder that has really been scanned, and checks what a user,
 * a keyboard or a screen reader would meet there. Tests that use ScannedHome get a finished scan
 * first, then a Page puts the widget on screen on top of that AppState. Input goes in through
 * clicks, keys, accessible actions or direct calls on the scan session, and the results are read
 * back from the session's current folder and breadcrumb, and from visible labels, tiles and rows.
 * Views may catch up with the session later than the call that changed it, so many checks poll
 * with waitUntil. Controls are mostly found by accessible name, so renaming one breaks the lookups
 * here as well as the interface.
 */
#include "features/visualize/visualize_page.h"

#include "elements/layout.h"
#include "elements/scan_state.h"
#include "elements/size_list.h"
#include "elements/toggle_switch.h"
#include "elements/treemap.h"
#include "features/app_shell.h"
#include "features/vantorra_app.h"
#include "features/visualize/breadcrumb.h"
#include "features/visualize_fixture.h"
#include "services/settings_store.h"
#include "state/scan_session.h"
#include "support/size_list_rows.h"
#include "theme/system_appearance.h"
#include "util/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QDBusConnection>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>
#include <functional>

namespace vantorra {
namespace {

using test::ScannedHome;

// Shows the page in a window of a fixed size and waits until it is exposed, because visibility
// checks and tile or row positions mean nothing before that. The page is built on a reference to
// the state, so declare the state first: locals are destroyed in reverse order and the page then
// goes before it.
struct Page {
    explicit Page(AppState& state, QSize size = {1000, 720}) : page(state) {
        page.resize(size);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    VisualizePage page;
};

// A control of the page as a user names it.
QAbstractButton* control(VisualizePage& page, const char* name) {
    // Searching for QAbstractButton lets one helper reach the mode segments as well as plain push
    // buttons such as "Find things to clean".
    return test::findByAccessibleName<QAbstractButton>(&page, QString::fromUtf8(name));
}

ToggleSwitch* onDiskSwitch(VisualizePage& page) {
    return test::findByAccessibleName<ToggleSwitch>(&page, QStringLiteral("On disk"));
}

// Whether a shown label of `page` says `text`, or something `fits`.
bool shows(VisualizePage& page, const std::function<bool(const QString&)>& fits) {
    // findChildren also returns labels inside hidden views, so visibility is part of the match: a
    // text on a view that is not shown must not count.
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->isVisible() && fits(label->text())) return true;
    return false;
}

// The whole text must be equal, not a part of it. That is why "Visualize" is not found while only
// the label "Visualize your disk" is on screen.
bool shows(VisualizePage& page, const QString& text) {
    return shows(page, [&](const QString& shown) { return shown == text; });
}

TreemapCanvas* canvasOf(VisualizePage& page) {
    return test::findByAccessibleName<TreemapCanvas>(&page, QStringLiteral("Treemap"));
}

detail::Breadcrumb* crumbsOf(VisualizePage& page) {
    return test::findByAccessibleName<detail::Breadcrumb>(&page, QStringLiteral("Breadcrumb"));
}

// The crumbs as a screen reader names them, root first.
QStringList crumbNames(detail::Breadcrumb* crumbs) {
    QStringList names;
    // The loop has no count to go by: it stops at the first index for which crumb() gives null.
    for (int i = 0; QWidget* crumb = crumbs->crumb(i); ++i) names << test::accessibleName(crumb);
    return names;
}

// Whether the mode segment named `name` is the chosen one, as an assistive tool reads it.
bool chosen(VisualizePage& page, const char* name) {
    // The control has to exist, as the interface is used without a null check. Going through the
    // accessible state also tests what the segment reports, not just how it is painted.
    return QAccessible::queryAccessibleInterface(control(page, name))->state().checked;
}

// The theme is applied through a static call and not to one page, so a test that turns it dark
// ends with useTheme(false) to leave light for the next one.
void useTheme(bool dark) {
    AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
    QCoreApplication::processEvents();  // the restyling it posted
}

// Compares two pages over the same folder, one whose state never scanned and one whose scan is
// done, then checks the figures in the subtitle and the button that leaves the page.
TEST(VisualizePageTest, ScanStateUntilAScanThenHeaderSubtitleAndActions) {
    ScannedHome h;
    AppState unscanned(h.work, ThemeMode::light);
    Page before(unscanned);
    EXPECT_TRUE(shows(before.page, QStringLiteral("Visualize your disk")));
    EXPECT_FALSE(shows(before.page, QStringLiteral("Visualize")));

    Page p(*h.state);
    EXPECT_FALSE(shows(p.page, QStringLiteral("Visualize your disk")));
    EXPECT_TRUE(shows(p.page, QStringLiteral("Visualize")));
    const FsNode root = *h.state->scan().currentNode();
    // The expected text is built with the same Format helpers and the session's own totals, so the
    // test pins the wording and the order of the figures without fixing the size of the whole
    // tree.
    std::string expected =
        Format::bytes(root.sizeBytes) + " apparent · " + Format::count(root.fileCount) + " files";
    // Disk figures are optional. When the session has none, the subtitle is expected to end after
    // the file count.
    if (const auto disk = h.state->scan().diskUsage())
        expected += "   ·   Disk: " + Format::bytes(disk->usedBytes) + " used of " +
                    Format::bytes(disk->totalBytes) + " (" + Format::bytes(disk->freeBytes) +
                    " free)";
    EXPECT_TRUE(shows(p.page, QString::fromStdString(expected))) << expected;
    EXPECT_TRUE(shows(p.page, QStringLiteral("Click a folder to drill in · hover for details")));

    // The figures follow the folder shown.
    h.state->scan().drillInto(h.node("media"));
    // media holds 20000 + 8000 = 28000 bytes in two files, hence "28 KB". Only the start is
    // compared because the disk part may follow.
    EXPECT_TRUE(shows(p.page, [](const QString& text) {
        return text.startsWith(QStringLiteral("28 KB apparent · 2 files"));
    }));

    for (const char* name : {"Treemap", "List"}) EXPECT_NE(control(p.page, name), nullptr);
    // The index is moved to 1 first, so that finding 0 afterwards can only come from pressing the
    // button.
    h.state->setNav(1);
    test::pressByAccessibleName<QPushButton>(&p.page, QStringLiteral("Find things to clean"));
    EXPECT_EQ(h.state->navIndex(), 0);
}

// Walks work, big, sub and back by each way up: a click on a crumb, Backspace on the canvas,
// Backspace in the list, and the first crumb from another folder.
TEST(VisualizePageTest, BreadcrumbGoesBackAndTheLastCrumbIsNotClickable) {
    ScannedHome h;
    Page p(*h.state);
    h.state->scan().drillInto(h.node("big"));
    h.state->scan().drillInto(h.node("big/sub"));
    auto* crumbs = crumbsOf(p.page);
    EXPECT_EQ(crumbNames(crumbs),
              (QStringList{QStringLiteral("work"), QStringLiteral("big"), QStringLiteral("sub")}));
    // The strip scrolls to the current folder once its new crumbs are laid out.
    EXPECT_TRUE(test::waitUntil([&] {
        // Value equal to maximum means the strip stands at its right end. It also holds when all
        // crumbs fit and both are 0.
        return crumbs->horizontalScrollBar()->value() == crumbs->horizontalScrollBar()->maximum();
    }));
    test::saveShot(&p.page, QStringLiteral("visualize_breadcrumb_light"));
    // The widget type tells the two kinds of crumb apart: an ancestor casts to QPushButton, the
    // current folder does not.
    EXPECT_EQ(qobject_cast<QPushButton*>(crumbs->crumb(2)),
              nullptr);  // the current folder is plain text
    EXPECT_EQ(test::accessibleName(crumbs->crumb(2)), QStringLiteral("sub"));
    auto* toBig = qobject_cast<QPushButton*>(crumbs->crumb(1));
    ASSERT_NE(toBig, nullptr);
    EXPECT_EQ(test::accessibleName(toBig), QStringLiteral("big"));
    toBig->click();
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    // The session has already moved at this point, but the crumb widgets may be rebuilt later, so
    // the count is polled.
    EXPECT_TRUE(test::waitUntil([&] { return crumbNames(crumbs).size() == 2; }));
    EXPECT_EQ(crumbNames(crumbs).size(), 2);
    // The canvas follows the folder: a new layout for "big".
    EXPECT_EQ(canvasOf(p.page)->node().path, h.path("big"));

    // Backspace goes one crumb up, from the canvas or from the list.
    h.state->scan().drillInto(h.node("big/sub"));
    // Key handling belongs to the focused panel, so focus is set before the key is sent. Going
    // from big/sub to big leaves two crumbs, which gives the list one more step to take below.
    canvasOf(p.page)->setFocus();
    QTest::keyClick(canvasOf(p.page), Qt::Key_Backspace);
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    p.page.setMode(VisualizePage::ViewMode::list);
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::shownSizeList(&p.page) && test::shownSizeList(&p.page)->isVisible(); }));
    test::shownSizeList(&p.page)->tree()->setFocus();
    QTest::keyClick(test::shownSizeList(&p.page)->tree(), Qt::Key_Backspace);
    EXPECT_EQ(h.state->scan().breadcrumb().size(), 1u);
    // With one crumb left there is no parent to go to. The key must neither empty the breadcrumb
    // nor climb above the scanned folder.
    QTest::keyClick(test::shownSizeList(&p.page)->tree(),
                    Qt::Key_Backspace);  // at the root nothing happens
    EXPECT_EQ(h.state->scan().breadcrumb().size(), 1u);

    // The first crumb returns to the scan root.
    h.state->scan().drillInto(h.node("media"));
    qobject_cast<QPushButton*>(crumbs->crumb(0))->click();
    EXPECT_EQ(h.state->scan().breadcrumb().size(), 1u);
}

// Checks that the Tab order matches the order on screen, from the header through the switch, the
// segments and the breadcrumb into the tiles.
TEST(VisualizePageTest, TabFollowsTheScreenIntoTheTreemapTiles) {
    ScannedHome h;
    Page p(*h.state);
    // One level down, the breadcrumb has a clickable ancestor, crumb 0, that can take a place in
    // the Tab order. At the root its only crumb would be the plain text of the current folder.
    h.state->scan().drillInto(h.node("big"));
    p.page.activateWindow();
    // QApplication::focusWidget() is null unless a window of the program is active, so the loop
    // below depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.page));
    control(p.page, "Find things to clean")->setFocus(Qt::TabFocusReason);
    QList<QWidget*> seen;
    for (int i = 0; i < 5; ++i) {
        // Every key goes to the widget that has the focus now, as a real keyboard would send it.
        // Five presses give the five widgets compared below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget();
    }
    EXPECT_EQ(seen, (QList<QWidget*>{onDiskSwitch(p.page), control(p.page, "Treemap"),
                                     control(p.page, "List"), crumbsOf(p.page)->crumb(0),
                                     canvasOf(p.page)}));
    // Arriving by Tab also puts the focus on a tile, the first one, so the arrow of attention is
    // not left on the bare canvas.
    EXPECT_EQ(canvasOf(p.page)->focusedTile(), 0);
    // Space on a segment chooses it.
    control(p.page, "List")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control(p.page, "List"), Qt::Key_Space);
    EXPECT_TRUE(chosen(p.page, "List"));
}

// A screen reader drives the page through accessible actions alone: the switch's "Toggle"
// and "Press" act as a click, a tile's "Press" drills in, a crumb's "Press" goes back.
TEST(VisualizePageTest, AccessibleActionsSwitchDrillAndGoBack) {
    ScannedHome h;
    Page p(*h.state);
    // A failed ASSERT in here returns from the lambda only, and the test goes on after the call.
    // The lambda has to return void for ASSERT to compile.
    auto act = [](QWidget* w, const QString& action) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        EXPECT_TRUE(iface->actionInterface()->actionNames().contains(action));
        iface->actionInterface()->doAction(action);
    };
    QAbstractButton* listSegment = control(p.page, "List");
    QAbstractButton* treemapSegment = control(p.page, "Treemap");
    // A round ends in Treemap, where it began, so the second action also has a real change to make
    // and cannot pass on what the first one left behind.
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        act(listSegment, action);
        EXPECT_TRUE(test::waitUntil([&] { return chosen(p.page, "List"); }))
            << action.toStdString();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(listSegment);
        EXPECT_TRUE(list->state().checked);
        act(treemapSegment, action);
        EXPECT_TRUE(test::waitUntil([&] { return chosen(p.page, "Treemap"); }))
            << action.toStdString();
        // The segments exclude each other: choosing Treemap must also clear the checked state that
        // List reports.
        EXPECT_FALSE(list->state().checked);
    }

    TreemapCanvas* canvas = canvasOf(p.page);
    // The tiles are the accessible children searched below, so the canvas must have been laid out
    // before they are read.
    ASSERT_TRUE(test::waitUntil([&] { return canvas->isVisible() && !canvas->tiles().empty(); }));
    QAccessibleInterface* tiles = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_NE(tiles, nullptr);
    QAccessibleInterface* big = nullptr;
    // A tile's name is the item's name, a comma and its size. Matching "big, " with the comma
    // keeps out an item whose name merely begins with "big".
    for (int i = 0; i < tiles->childCount(); ++i)
        if (tiles->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("big, ")))
            big = tiles->child(i);
    ASSERT_NE(big, nullptr);
    // Remembered before drilling, to recognise the way back by path.
    const std::string root = h.state->scan().currentNode()->path;
    ASSERT_NE(big->actionInterface(), nullptr);
    EXPECT_EQ(big->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    big->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    // Where the view went is said on the panel a screen reader is in.
    auto described = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
    };
    EXPECT_EQ(described(canvas), QStringLiteral("Drilled into big"));

    act(crumbsOf(p.page)->crumb(0), QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(test::waitUntil([&] { return h.state->scan().currentNode()->path == root; }));
    EXPECT_TRUE(described(canvas).startsWith(QStringLiteral("Back to ")));
    act(listSegment, QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(test::waitUntil([&] { return test::shownSizeList(&p.page) != nullptr; }));
    // The message is not tied to the panel that was showing when it was made: after the switch to
    // the list, its tree must carry the same description as the canvas.
    EXPECT_EQ(described(test::shownSizeList(&p.page)->tree()), described(canvas));
}

// Refreshes in three ways, by the row menu, by F5 and by the button, each after a change on disk
// that the finished scan cannot know of. The byte totals show that the new state was read.
TEST(VisualizePageTest, RefreshFromTheRowMenuAndF5KeepsTheFolderAndTheOpenRows) {
    ScannedHome h;
    Page p(*h.state);
    p.page.setMode(VisualizePage::ViewMode::list);
    SizeListView* list = test::shownSizeList(&p.page);
    ASSERT_NE(list, nullptr);
    list->toggleExpanded(h.path("big"));
    ASSERT_TRUE(list->isExpanded(h.path("big")));
    const std::int64_t rootBefore = h.state->scan().currentNode()->sizeBytes;
    h.home.tree().file("work/big/sub/late.bin", std::string(7000, 'l'));  // outside the program

    // The row menu's entry, found by its name and pressed as a screen reader presses it.
    const auto* big = list->model()->itemForPath(h.path("big"));
    ASSERT_NE(big, nullptr);
    // Held in a QPointer because the menu may be deleted once its entry has run. The pointer then
    // turns null and the close at the end is skipped.
    QPointer<QMenu> menu = list->openRowMenu(list->model()->indexOf(big), QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(items, nullptr);
    QAccessibleInterface* refresh = nullptr;
    for (int i = 0; i < items->childCount(); ++i)
        if (items->child(i)->text(QAccessible::Name) == QStringLiteral("Refresh"))
            refresh = items->child(i);
    ASSERT_NE(refresh, nullptr);
    ASSERT_NE(refresh->actionInterface(), nullptr);
    refresh->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits for both the end of the refresh and the new total. The total proves that the 7000
    // added bytes were carried up from big/sub to the scan root.
    ASSERT_TRUE(test::waitUntil([&] {
        return !h.state->refreshing() &&
               h.state->scan().currentNode()->sizeBytes == rootBefore + 7000;
    }));
    EXPECT_EQ(h.state->scan().currentNode()->path, h.work);
    // The very same list widget must still be showing. A replaced one would leave `list` pointing
    // at the wrong view for the checks that follow.
    ASSERT_EQ(test::shownSizeList(&p.page), list);
    EXPECT_TRUE(list->isExpanded(h.path("big")));
    const auto* sub = list->model()->itemForPath(h.path("big/sub"));
    ASSERT_NE(sub, nullptr);  // shown again under the open row
    // deep.txt 5000, x.log 3000 and the new late.bin 7000 make 15000.
    EXPECT_EQ(sub->node.sizeBytes, 5000 + 3000 + 7000);
    if (menu) menu->close();

    // F5 refreshes the folder shown, wherever the focus is in the window.
    h.state->scan().drillInto(h.node("big"));
    // Without data1.bin, big keeps only what is in sub: 48000 + 7000 - 40000 = 15000 bytes.
    std::filesystem::remove(h.path("big/data1.bin"));
    p.page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.page));
    // The focus is put on a header button, away from canvas and list, to show that the key works
    // without either of them.
    control(p.page, "Find things to clean")->setFocus();
    QTest::keyClick(control(p.page, "Find things to clean"), Qt::Key_F5);
    ASSERT_TRUE(test::waitUntil([&] { return h.state->scan().currentNode()->sizeBytes == 15000; }));
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    // Refreshing a folder below the root must also correct its ancestors: the root crumb loses the
    // 40000 bytes although only big was refreshed.
    EXPECT_EQ(h.state->scan().breadcrumb().at(0).sizeBytes, rootBefore + 7000 - 40000);

    // The page offers it with its key, as a menu or a shortcut list reads it.
    QStringList shortcuts;
    // Collecting into a list instead of stopping at the first match also catches a second Refresh
    // action on the page.
    for (QAction* a : p.page.actions())
        if (a->text() == QStringLiteral("Refresh")) shortcuts << a->shortcut().toString();
    EXPECT_EQ(shortcuts, QStringList{QStringLiteral("F5")});
    // The button does what F5 does.
    h.home.tree().file("work/big/more.bin", std::string(100, 'm'));
    test::pressByAccessibleName<QPushButton>(&p.page, QStringLiteral("Refresh"));
    // 15000 + 100 for more.bin.
    ASSERT_TRUE(test::waitUntil([&] { return h.state->scan().currentNode()->sizeBytes == 15100; }));
}

// Enters folders by a click on a tile and by a double click on a row, and checks that neither view
// is left with rows opened by accident.
TEST(VisualizePageTest, CanvasAndListDrillIntoTheShownFolder) {
    ScannedHome h;
    Page p(*h.state);
    TreemapCanvas* canvas = canvasOf(p.page);
    ASSERT_TRUE(canvas->isVisible());
    int big = -1;
    for (int i = 0; i < static_cast<int>(canvas->tiles().size()); ++i)
        if (canvas->tiles()[static_cast<std::size_t>(i)].node.name == "big") big = i;
    ASSERT_GE(big, 0);
    QTest::mouseClick(canvas, Qt::LeftButton, {},
                      canvas->tiles()[static_cast<std::size_t>(big)].rect.center().toPoint());
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    EXPECT_EQ(canvas->node().path, h.path("big"));

    // A folder whose children all have size 0 still shows the (empty) canvas.
    h.state->scan().breadcrumbTo(0);
    // onlyempty has children but no bytes, so there are no tiles. It still differs from a folder
    // with nothing in it, and "Empty folder" must not appear.
    h.state->scan().drillInto(h.node("onlyempty"));
    EXPECT_TRUE(test::waitUntil([&] { return canvas->node().path == h.path("onlyempty"); }));
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_TRUE(canvas->tiles().empty());
    EXPECT_FALSE(shows(p.page, QStringLiteral("Empty folder")));

    // The list: a double click on a folder enters it.
    h.state->scan().breadcrumbTo(0);
    p.page.setMode(VisualizePage::ViewMode::list);
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::shownSizeList(&p.page) && test::shownSizeList(&p.page)->isVisible(); }));
    SizeListView* list = test::shownSizeList(&p.page);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(
        shows(p.page, QStringLiteral("Click a row to expand · double-click a folder to drill in")));
    // "big" is the second row; inside it the second row is the folder "sub", which the end of
    // the double click must leave closed.
    const QModelIndex bigRow = list->model()->indexOf(list->model()->itemForPath(h.path("big")));
    // Rows go by size: many has 1 + 2 + … + 520 = 135460 bytes, big 48000, media 28000. That puts
    // big at row 1, and the position matters for the release further down.
    ASSERT_EQ(bigRow.row(), 1);
    const QPoint at = list->tree()->visualRect(bigRow).center();
    // What a window system delivers for a double click: press, release, double click, release.
    QWidget* viewport = list->tree()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    EXPECT_FALSE(list->isExpanded(h.path("big")));  // the first click of it toggles nothing
    // The events are sent one by one so that the state between the first click and the double
    // click can be checked.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
    // By now the list may already show big at the same point, where data1.bin (40000) is row 0 and
    // sub (8000) is row 1. The release must not count as a click on sub.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    EXPECT_TRUE(test::waitUntil([&] { return list->model()->folder().path == h.path("big"); }));
    EXPECT_EQ(list->model()->folder().path, h.path("big"));
    EXPECT_FALSE(list->isExpanded(h.path("big/sub")));
    // Just data1.bin and sub. Had sub been opened, deep.txt and inner would make four.
    EXPECT_EQ(test::shownRows(*list).size(), 2u);
    // Nor later: the folder entered was never expanded.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_TRUE(list->expandedPaths().empty());
    h.state->scan().breadcrumbTo(0);
    EXPECT_TRUE(test::waitUntil([&] { return list->model()->folder().path == h.work; }));
    EXPECT_FALSE(list->isExpanded(h.path("big")));
}

// Runs the whole application window, because leaving the page and coming back needs the real
// navigation. The chosen mode outlives that trip, while the open rows do not.
TEST(VisualizePageTest, ModeIsKeptAcrossDestinationsForTheWindowsLife) {
    ScannedHome h;
    // A QDBusConnection made from a name nobody registered is a disconnected one, so the desktop's
    // own appearance setting cannot reach the test.
    auto* appearance = new SystemAppearance(QDBusConnection(QStringLiteral("none")), nullptr);
    VantorraApp app(*h.state, h.home.services(), appearance);
    // From here the window owns the object and deletes it with its other children.
    appearance->setParent(&app);
    app.resize(1240, 820);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    h.state->setNav(1);
    auto* page = app.findChild<VisualizePage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(chosen(*page, "Treemap"));
    QAbstractButton* listSegment = control(*page, "List");
    listSegment->click();
    EXPECT_TRUE(chosen(*page, "List"));
    ASSERT_NE(test::shownSizeList(page), nullptr);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(listSegment)->state().checked);
    listSegment->click();  // the current segment changes nothing
    EXPECT_TRUE(chosen(*page, "List"));
    test::shownSizeList(page)->toggleExpanded(h.path("big"));
    ASSERT_TRUE(test::shownSizeList(page)->isExpanded(h.path("big")));
    // Visits the other destinations and ends on 1, the page's own index.
    for (int nav : {2, 0, 3, 1}) h.state->setNav(nav);
    EXPECT_TRUE(test::waitUntil([&] { return page->isVisible(); }));
    EXPECT_TRUE(chosen(*page, "List"));
    ASSERT_NE(test::shownSizeList(page), nullptr);
    EXPECT_TRUE(test::shownSizeList(page)->isVisible());
    // Leaving the screen forgot the open folders.
    EXPECT_TRUE(test::shownSizeList(page)->expandedPaths().empty());
    EXPECT_FALSE(test::shownSizeList(page)->isExpanded(h.path("big")));
    // So does a new scan, which puts the scan state view in the list's place meanwhile.
    test::shownSizeList(page)->toggleExpanded(h.path("big"));
    h.state->startScan();
    ASSERT_TRUE(test::waitUntil([&] { return h.state->scan().phase() == ScanPhase::done; }));
    // The list is looked up anew on each try, since none is on screen while the scan state view
    // stands in its place.
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::shownSizeList(page) && test::shownSizeList(page)->isVisible(); }));
    EXPECT_FALSE(test::shownSizeList(page)->isExpanded(h.path("big")));
    control(*page, "Treemap")->click();
    EXPECT_TRUE(test::waitUntil([&] { return canvasOf(*page)->isVisible(); }));
    EXPECT_TRUE(chosen(*page, "Treemap"));
    EXPECT_TRUE(canvasOf(*page)->isVisible());
}

// The "On disk" switch: reachable by keyboard and by a screen reader's Press, it sizes the
// treemap and the list by allocated bytes (a sparse file shrinks to nothing), and a page made
// again, as after a restart, starts the way it was left.
TEST(VisualizePageTest, OnDiskSwitchSizesByAllocatedBytesAndIsRemembered) {
    test::UiHome home;
    const test::TempTree& t = home.tree();
    const std::string work = t.dir("work");
    t.file("work/data.bin", std::string(200000, 'd'));
    t.file("work/dir/x.txt", std::string(30000, 'x'));
    const std::string sparse = work + "/sparse.img";
    {
        // ftruncate lengthens the file to 1 GiB without writing data. Where the file system
        // supports holes, it has a huge apparent size and no allocated blocks, which is the
        // difference the switch is about.
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    // st_blocks counts units of 512 bytes. The file system is asked because how it rounds a file
    // up to blocks differs from one to another.
    auto allocated = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return static_cast<std::int64_t>(st.st_blocks) * 512;
    };
    // This state gets its own SettingsStore on the test home's preferences, so that the stores
    // opened further down can read back what the page saved.
    AppState state(false, false, AiSettings::defaults(), work, ThemeMode::light, nullptr,
                   std::make_shared<SettingsStore>(home.prefs()), nullptr);
    state.startScan();
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() != ScanPhase::scanning; }));
    ASSERT_EQ(state.scan().phase(), ScanPhase::done);

    auto tileNames = [](TreemapCanvas* canvas) {
        QStringList names;
        QAccessibleInterface* tiles = QAccessible::queryAccessibleInterface(canvas);
        for (int i = 0; i < tiles->childCount(); ++i)
            names << tiles->child(i)->text(QAccessible::Name);
        return names;
    };
    const QString dataApparent =
        QStringLiteral("data.bin, ") + QString::fromStdString(Format::bytes(200000));
    const QString dataOnDisk = QStringLiteral("data.bin, ") +
                               QString::fromStdString(Format::bytes(allocated(work + "/data.bin")));
    const QString sparseTile = QStringLiteral("sparse.img, ") +
                               QString::fromStdString(Format::bytes(std::int64_t{1} << 30));
    {
        // The scope ends this page's life before the next one is made, so the second page can only
        // learn the choice from what was kept outside the widget.
        Page p(state);
        ToggleSwitch* onDisk = onDiskSwitch(p.page);
        ASSERT_NE(onDisk, nullptr);
        EXPECT_EQ(test::accessibleName(onDisk), onDisk->text());
        EXPECT_EQ(onDisk->text(), QStringLiteral("On disk"));
        EXPECT_TRUE(onDisk->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(onDisk->isChecked());
        TreemapCanvas* canvas = canvasOf(p.page);
        ASSERT_TRUE(
            test::waitUntil([&] { return canvas->isVisible() && !canvas->tiles().empty(); }));
        EXPECT_TRUE(tileNames(canvas).contains(sparseTile));
        EXPECT_TRUE(tileNames(canvas).contains(dataApparent));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(onDisk);
        ASSERT_NE(iface->actionInterface(), nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(onDisk->isChecked());
        EXPECT_TRUE(iface->state().checked);
        // No blocks, no tile; the others by their blocks, largest first.
        const QStringList onDiskTiles = tileNames(canvas);
        // Joining the names lets one search cover all tiles whatever size text follows
        // "sparse.img".
        EXPECT_FALSE(onDiskTiles.join(u'|').contains(QStringLiteral("sparse.img")));
        ASSERT_FALSE(onDiskTiles.isEmpty());
        EXPECT_EQ(onDiskTiles.front(), dataOnDisk);
        EXPECT_TRUE(shows(p.page, [](const QString& text) {
            return text.contains(QStringLiteral(" on disk · "));
        }));

        p.page.setMode(VisualizePage::ViewMode::list);
        ASSERT_TRUE(test::waitUntil([&] {
            return test::shownSizeList(&p.page) && test::shownSizeList(&p.page)->isVisible();
        }));
        // Unlike the treemap, the list keeps an item with no allocated bytes. It just comes last.
        const auto rows = test::shownRows(*test::shownSizeList(&p.page));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().node->name, "data.bin");
        EXPECT_EQ(rows.back().node->name, "sparse.img");  // 1 GB apparent, nothing on disk
        const QModelIndex first = test::shownSizeList(&p.page)->model()->index(0, 0);
        EXPECT_TRUE(first.data(Qt::AccessibleTextRole).toString().startsWith(dataOnDisk));
        // The figure the list does not size by follows, when it tells another story.
        const QModelIndex last = test::shownSizeList(&p.page)->model()->index(
            test::shownSizeList(&p.page)->model()->rowCount() - 1, 0);
        EXPECT_TRUE(last.data(Qt::AccessibleTextRole)
                        .toString()
                        .endsWith(QString::fromStdString(Format::bytes(std::int64_t{1} << 30)) +
                                  QStringLiteral(" apparent")));
    }
    // A fresh store has no memory of the page, so a true here means that the choice reached the
    // preferences.
    EXPECT_TRUE(SettingsStore(home.prefs()).loadVisualizeOnDisk());
    {
        Page again(state);
        EXPECT_TRUE(onDiskSwitch(again.page)->isChecked());
        EXPECT_TRUE(canvasOf(again.page)->onDisk());
        // Space turns it off again, and that is kept too.
        onDiskSwitch(again.page)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(onDiskSwitch(again.page), Qt::Key_Space);
        EXPECT_FALSE(onDiskSwitch(again.page)->isChecked());
        EXPECT_TRUE(tileNames(canvasOf(again.page)).contains(sparseTile));
    }
    EXPECT_FALSE(SettingsStore(home.prefs()).loadVisualizeOnDisk());
}

// Scans a work folder with nothing in it. Here the message replaces the canvas, unlike a folder
// that holds only empty folders, where the canvas stays.
TEST(VisualizePageTest, EmptyFolderInLightAndDark) {
    ScannedHome h(false);
    Page p(*h.state, {900, 620});
    ASSERT_FALSE(shows(p.page, QStringLiteral("Visualize your disk")));
    EXPECT_TRUE(shows(p.page, QStringLiteral("Empty folder")));
    EXPECT_TRUE(shows(p.page, QStringLiteral("This folder has no measurable contents.")));
    EXPECT_FALSE(canvasOf(p.page)->isVisible());
    test::saveShot(&p.page, QStringLiteral("visualize_empty_light"));
    useTheme(true);
    test::saveShot(&p.page, QStringLiteral("visualize_empty_dark"));
    useTheme(false);
}

// Takes one picture per theme with the same tile hovered, so the highlight and the hover details
// can be compared in both.
TEST(VisualizePageTest, TreemapWithHoveredTileInLightAndDark) {
    ScannedHome h;
    Page p(*h.state);
    TreemapCanvas* canvas = canvasOf(p.page);
    int big = -1;
    for (int i = 0; i < static_cast<int>(canvas->tiles().size()); ++i)
        if (canvas->tiles()[static_cast<std::size_t>(i)].node.name == "big") big = i;
    ASSERT_GE(big, 0);
    const QPoint at = canvas->tiles()[static_cast<std::size_t>(big)].rect.center().toPoint();
    for (bool dark : {false, true}) {
        useTheme(dark);
        // Repeated for each theme, so that the hover is known to hold after the restyling and
        // right before the picture.
        ASSERT_TRUE(test::pointUntil(canvas, at, [&] { return canvas->hovered() == big; }));
        ASSERT_EQ(canvas->hovered(), big);
        test::saveShot(&p.page, dark ? QStringLiteral("visualize_treemap_dark")
                                     : QStringLiteral("visualize_treemap_light"));
    }
    useTheme(false);
}

// Pictures the list at its fullest, with two levels open, ticked rows at different depths and the
// action bar showing.
TEST(VisualizePageTest, SizeListExpandedTickedWithActionBarInLightAndDark) {
    ScannedHome h;
    Page p(*h.state);
    p.page.setMode(VisualizePage::ViewMode::list);
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::shownSizeList(&p.page) && test::shownSizeList(&p.page)->isVisible(); }));
    SizeListView* list = test::shownSizeList(&p.page);
    ASSERT_NE(list, nullptr);
    list->toggleExpanded(h.path("big"));
    list->toggleExpanded(h.path("big/sub"));
    // deep.txt 5000, the folder media 28000 and notes.txt 1200 make 34200 bytes, shown as "34 KB".
    // A ticked folder counts as one selected item with its whole size.
    h.state->scan().selectPaths({h.path("big/sub/deep.txt"), h.path("media"), h.path("notes.txt")});
    EXPECT_TRUE(test::waitUntil([&] { return test::showsActionBar(list); }));
    EXPECT_TRUE(test::findByAccessibleName<QLabel>(list, QStringLiteral("3 selected · 34 KB")));
    for (bool dark : {false, true}) {
        useTheme(dark);
        test::saveShot(&p.page, dark ? QStringLiteral("visualize_list_dark")
                                     : QStringLiteral("visualize_list_light"));
    }
    useTheme(false);
}

}  // namespace
}  // namespace vantorra
