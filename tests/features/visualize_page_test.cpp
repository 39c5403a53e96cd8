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

namespace vantorra {
namespace {

using test::ScannedHome;

struct Page {
    explicit Page(AppState& state, QSize size = {1000, 720}) : page(state) {
        page.resize(size);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    VisualizePage page;
};

void useTheme(bool dark) {
    AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
    QCoreApplication::processEvents();  // the restyling it posted
}

TEST(VisualizePageTest, ScanStateUntilAScanThenHeaderSubtitleAndActions) {
    ScannedHome h;
    AppState unscanned(h.work, ThemeMode::light);
    Page before(unscanned);
    EXPECT_TRUE(before.page.showsScanState());
    EXPECT_TRUE(
        test::shownByAccessibleName<QPushButton>(before.page.scanState(), "Scan this folder"));
    EXPECT_TRUE(
        test::shownByAccessibleName<QLabel>(before.page.scanState(), "Visualize your disk"));

    Page p(*h.state);
    EXPECT_FALSE(p.page.showsScanState());
    EXPECT_EQ(p.page.header()->titleLabel()->text(), QStringLiteral("Visualize"));
    const FsNode root = *h.state->scan().currentNode();
    std::string expected =
        Format::bytes(root.sizeBytes) + " apparent · " + Format::count(root.fileCount) + " files";
    if (const auto disk = h.state->scan().diskUsage())
        expected += "   ·   Disk: " + Format::bytes(disk->usedBytes) + " used of " +
                    Format::bytes(disk->totalBytes) + " (" + Format::bytes(disk->freeBytes) +
                    " free)";
    EXPECT_EQ(p.page.header()->subtitleLabel()->text(), QString::fromStdString(expected));
    EXPECT_EQ(p.page.hintText(), QStringLiteral("Click a folder to drill in · hover for details"));

    // The figures follow the folder shown.
    h.state->scan().drillInto(h.node("media"));
    EXPECT_TRUE(p.page.header()->subtitleLabel()->text().startsWith(
        QStringLiteral("28 KB apparent · 2 files")));

    EXPECT_EQ(test::accessibleName(p.page.findButton()), QStringLiteral("Find things to clean"));
    EXPECT_EQ(test::accessibleName(p.page.modeToggle()->treemapSegment()),
              QStringLiteral("Treemap"));
    EXPECT_EQ(test::accessibleName(p.page.modeToggle()->listSegment()), QStringLiteral("List"));
    h.state->setNav(1);
    p.page.findButton()->click();
    EXPECT_EQ(h.state->navIndex(), 0);
}

TEST(VisualizePageTest, BreadcrumbGoesBackAndTheLastCrumbIsNotClickable) {
    ScannedHome h;
    Page p(*h.state);
    h.state->scan().drillInto(h.node("big"));
    h.state->scan().drillInto(h.node("big/sub"));
    auto* crumbs = p.page.breadcrumb();
    EXPECT_EQ(crumbs->texts(),
              (QStringList{QStringLiteral("work"), QStringLiteral("big"), QStringLiteral("sub")}));
    // The strip scrolls to the current folder once its new crumbs are laid out.
    EXPECT_TRUE(test::waitUntil([&] {
        return crumbs->horizontalScrollBar()->value() == crumbs->horizontalScrollBar()->maximum();
    }));
    test::saveShot(&p.page, QStringLiteral("visualize_breadcrumb_light"));
    EXPECT_EQ(qobject_cast<QPushButton*>(crumbs->crumb(2)),
              nullptr);  // the current folder is plain text
    EXPECT_EQ(test::accessibleName(crumbs->crumb(2)), QStringLiteral("sub"));
    auto* toBig = qobject_cast<QPushButton*>(crumbs->crumb(1));
    ASSERT_NE(toBig, nullptr);
    EXPECT_EQ(test::accessibleName(toBig), QStringLiteral("big"));
    toBig->click();
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    EXPECT_TRUE(test::waitUntil([&] { return crumbs->texts().size() == 2; }));
    EXPECT_EQ(crumbs->texts().size(), 2);
    // The canvas follows the folder: a new layout for "big".
    EXPECT_EQ(p.page.canvas()->node().path, h.path("big"));

    // Backspace goes one crumb up, from the canvas or from the list.
    h.state->scan().drillInto(h.node("big/sub"));
    p.page.canvas()->setFocus();
    QTest::keyClick(p.page.canvas(), Qt::Key_Backspace);
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    p.page.setMode(VisualizePage::ViewMode::list);
    ASSERT_TRUE(
        test::waitUntil([&] { return p.page.sizeList() && p.page.sizeList()->isVisible(); }));
    p.page.sizeList()->tree()->setFocus();
    QTest::keyClick(p.page.sizeList()->tree(), Qt::Key_Backspace);
    EXPECT_EQ(h.state->scan().breadcrumb().size(), 1u);
    QTest::keyClick(p.page.sizeList()->tree(), Qt::Key_Backspace);  // at the root nothing happens
    EXPECT_EQ(h.state->scan().breadcrumb().size(), 1u);

    // The first crumb returns to the scan root.
    h.state->scan().drillInto(h.node("media"));
    qobject_cast<QPushButton*>(crumbs->crumb(0))->click();
    EXPECT_EQ(h.state->scan().breadcrumb().size(), 1u);
}

TEST(VisualizePageTest, TabFollowsTheScreenIntoTheTreemapTiles) {
    ScannedHome h;
    Page p(*h.state);
    h.state->scan().drillInto(h.node("big"));
    p.page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.page));
    p.page.findButton()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> seen;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget();
    }
    EXPECT_EQ(seen, (QList<QWidget*>{p.page.onDiskSwitch(), p.page.modeToggle()->treemapSegment(),
                                     p.page.modeToggle()->listSegment(),
                                     p.page.breadcrumb()->crumb(0), p.page.canvas()}));
    EXPECT_EQ(p.page.canvas()->focusedTile(), 0);
    // Space on a segment chooses it.
    p.page.modeToggle()->listSegment()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(p.page.modeToggle()->listSegment(), Qt::Key_Space);
    EXPECT_EQ(p.page.mode(), VisualizePage::ViewMode::list);
}

// A screen reader drives the page through accessible actions alone: the switch's "Toggle"
// and "Press" act as a click, a tile's "Press" drills in, a crumb's "Press" goes back.
TEST(VisualizePageTest, AccessibleActionsSwitchDrillAndGoBack) {
    ScannedHome h;
    Page p(*h.state);
    auto act = [](QWidget* w, const QString& action) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        EXPECT_TRUE(iface->actionInterface()->actionNames().contains(action));
        iface->actionInterface()->doAction(action);
    };
    auto* toggle = p.page.modeToggle();
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        act(toggle->listSegment(), action);
        EXPECT_TRUE(test::waitUntil([&] { return p.page.mode() == VisualizePage::ViewMode::list; }))
            << action.toStdString();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(toggle->listSegment());
        EXPECT_TRUE(list->state().checked);
        act(toggle->treemapSegment(), action);
        EXPECT_TRUE(test::waitUntil([&] {
            return p.page.mode() == VisualizePage::ViewMode::treemap;
        })) << action.toStdString();
        EXPECT_FALSE(list->state().checked);
    }

    TreemapCanvas* canvas = p.page.canvas();
    ASSERT_TRUE(test::waitUntil([&] { return canvas->isVisible() && !canvas->tiles().empty(); }));
    QAccessibleInterface* tiles = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_NE(tiles, nullptr);
    QAccessibleInterface* big = nullptr;
    for (int i = 0; i < tiles->childCount(); ++i)
        if (tiles->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("big, ")))
            big = tiles->child(i);
    ASSERT_NE(big, nullptr);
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

    act(p.page.breadcrumb()->crumb(0), QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(test::waitUntil([&] { return h.state->scan().currentNode()->path == root; }));
    EXPECT_TRUE(described(canvas).startsWith(QStringLiteral("Back to ")));
    act(toggle->listSegment(), QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(test::waitUntil([&] { return p.page.sizeList() != nullptr; }));
    EXPECT_EQ(described(p.page.sizeList()->tree()), described(canvas));
}

TEST(VisualizePageTest, RefreshFromTheRowMenuAndF5KeepsTheFolderAndTheOpenRows) {
    ScannedHome h;
    Page p(*h.state);
    p.page.setMode(VisualizePage::ViewMode::list);
    SizeListView* list = p.page.sizeList();
    ASSERT_NE(list, nullptr);
    list->toggleExpanded(h.path("big"));
    ASSERT_TRUE(list->isExpanded(h.path("big")));
    const std::int64_t rootBefore = h.state->scan().currentNode()->sizeBytes;
    h.home.tree().file("work/big/sub/late.bin", std::string(7000, 'l'));  // outside the program

    // The row menu's entry, found by its name and pressed as a screen reader presses it.
    const auto* big = list->model()->itemForPath(h.path("big"));
    ASSERT_NE(big, nullptr);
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
    ASSERT_TRUE(test::waitUntil([&] {
        return !h.state->refreshing() &&
               h.state->scan().currentNode()->sizeBytes == rootBefore + 7000;
    }));
    EXPECT_EQ(h.state->scan().currentNode()->path, h.work);
    ASSERT_EQ(p.page.sizeList(), list);
    EXPECT_TRUE(list->isExpanded(h.path("big")));
    const auto* sub = list->model()->itemForPath(h.path("big/sub"));
    ASSERT_NE(sub, nullptr);  // shown again under the open row
    EXPECT_EQ(sub->node.sizeBytes, 5000 + 3000 + 7000);
    if (menu) menu->close();

    // F5 refreshes the folder shown, wherever the focus is in the window.
    h.state->scan().drillInto(h.node("big"));
    std::filesystem::remove(h.path("big/data1.bin"));
    p.page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.page));
    p.page.findButton()->setFocus();
    QTest::keyClick(p.page.findButton(), Qt::Key_F5);
    ASSERT_TRUE(test::waitUntil([&] { return h.state->scan().currentNode()->sizeBytes == 15000; }));
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    EXPECT_EQ(h.state->scan().breadcrumb().at(0).sizeBytes, rootBefore + 7000 - 40000);

    EXPECT_EQ(test::accessibleName(p.page.refreshButton()), QStringLiteral("Refresh"));
    EXPECT_EQ(p.page.refreshAction()->shortcut(), QKeySequence(Qt::Key_F5));
    // The button does what F5 does.
    h.home.tree().file("work/big/more.bin", std::string(100, 'm'));
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(p.page.refreshButton());
    ASSERT_NE(button, nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(test::waitUntil([&] { return h.state->scan().currentNode()->sizeBytes == 15100; }));
}

TEST(VisualizePageTest, CanvasAndListDrillIntoTheShownFolder) {
    ScannedHome h;
    Page p(*h.state);
    TreemapCanvas* canvas = p.page.canvas();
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
    h.state->scan().drillInto(h.node("onlyempty"));
    EXPECT_TRUE(test::waitUntil([&] { return canvas->node().path == h.path("onlyempty"); }));
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_TRUE(canvas->tiles().empty());
    EXPECT_FALSE(p.page.emptyState()->isVisible());

    // The list: a double click on a folder enters it.
    h.state->scan().breadcrumbTo(0);
    p.page.setMode(VisualizePage::ViewMode::list);
    ASSERT_TRUE(
        test::waitUntil([&] { return p.page.sizeList() && p.page.sizeList()->isVisible(); }));
    SizeListView* list = p.page.sizeList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(p.page.hintText(),
              QStringLiteral("Click a row to expand · double-click a folder to drill in"));
    // "big" is the second row; inside it the second row is the folder "sub", which the end of
    // the double click must leave closed.
    const QModelIndex bigRow = list->model()->indexOf(list->model()->itemForPath(h.path("big")));
    ASSERT_EQ(bigRow.row(), 1);
    const QPoint at = list->tree()->visualRect(bigRow).center();
    // What a window system delivers for a double click: press, release, double click, release.
    QWidget* viewport = list->tree()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    EXPECT_FALSE(list->isExpanded(h.path("big")));  // the first click of it toggles nothing
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));
    EXPECT_TRUE(test::waitUntil([&] { return list->model()->folder().path == h.path("big"); }));
    EXPECT_EQ(list->model()->folder().path, h.path("big"));
    EXPECT_FALSE(list->isExpanded(h.path("big/sub")));
    EXPECT_EQ(test::shownRows(*list).size(), 2u);
    // Nor later: the folder entered was never expanded.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_TRUE(list->expandedPaths().empty());
    h.state->scan().breadcrumbTo(0);
    EXPECT_TRUE(test::waitUntil([&] { return list->model()->folder().path == h.work; }));
    EXPECT_FALSE(list->isExpanded(h.path("big")));
}

TEST(VisualizePageTest, ModeIsKeptAcrossDestinationsForTheWindowsLife) {
    ScannedHome h;
    auto* appearance = new SystemAppearance(QDBusConnection(QStringLiteral("none")), nullptr);
    VantorraApp app(*h.state, h.home.services(), appearance);
    appearance->setParent(&app);
    app.resize(1240, 820);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    h.state->setNav(1);
    auto* page = qobject_cast<VisualizePage*>(app.shell()->pages()->widget(1));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mode(), VisualizePage::ViewMode::treemap);
    page->modeToggle()->listSegment()->click();
    EXPECT_EQ(page->mode(), VisualizePage::ViewMode::list);
    ASSERT_NE(page->sizeList(), nullptr);
    EXPECT_TRUE(page->modeToggle()->listSegment()->isCurrent());
    page->modeToggle()->listSegment()->click();  // the current segment changes nothing
    EXPECT_EQ(page->mode(), VisualizePage::ViewMode::list);
    page->sizeList()->toggleExpanded(h.path("big"));
    ASSERT_TRUE(page->sizeList()->isExpanded(h.path("big")));
    for (int nav : {2, 0, 3, 1}) h.state->setNav(nav);
    EXPECT_TRUE(test::waitUntil([&] { return page->isVisible(); }));
    EXPECT_EQ(page->mode(), VisualizePage::ViewMode::list);
    ASSERT_NE(page->sizeList(), nullptr);
    EXPECT_TRUE(page->sizeList()->isVisible());
    // Leaving the screen forgot the open folders.
    EXPECT_TRUE(page->sizeList()->expandedPaths().empty());
    EXPECT_FALSE(page->sizeList()->isExpanded(h.path("big")));
    // So does a new scan, which puts the scan state view in the list's place meanwhile.
    page->sizeList()->toggleExpanded(h.path("big"));
    h.state->startScan();
    ASSERT_TRUE(test::waitUntil([&] { return h.state->scan().phase() == ScanPhase::done; }));
    ASSERT_TRUE(test::waitUntil([&] { return page->sizeList() && page->sizeList()->isVisible(); }));
    EXPECT_FALSE(page->sizeList()->isExpanded(h.path("big")));
    page->modeToggle()->treemapSegment()->click();
    EXPECT_TRUE(test::waitUntil([&] { return page->canvas()->isVisible(); }));
    EXPECT_EQ(page->mode(), VisualizePage::ViewMode::treemap);
    EXPECT_TRUE(page->canvas()->isVisible());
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
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    auto allocated = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return static_cast<std::int64_t>(st.st_blocks) * 512;
    };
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
        Page p(state);
        ToggleSwitch* onDisk = p.page.onDiskSwitch();
        ASSERT_NE(onDisk, nullptr);
        EXPECT_EQ(test::accessibleName(onDisk), onDisk->text());
        EXPECT_EQ(onDisk->text(), QStringLiteral("On disk"));
        EXPECT_TRUE(onDisk->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(p.page.onDisk());
        TreemapCanvas* canvas = p.page.canvas();
        ASSERT_TRUE(
            test::waitUntil([&] { return canvas->isVisible() && !canvas->tiles().empty(); }));
        EXPECT_TRUE(tileNames(canvas).contains(sparseTile));
        EXPECT_TRUE(tileNames(canvas).contains(dataApparent));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(onDisk);
        ASSERT_NE(iface->actionInterface(), nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(p.page.onDisk());
        EXPECT_TRUE(iface->state().checked);
        // No blocks, no tile; the others by their blocks, largest first.
        const QStringList onDiskTiles = tileNames(canvas);
        EXPECT_FALSE(onDiskTiles.join(u'|').contains(QStringLiteral("sparse.img")));
        ASSERT_FALSE(onDiskTiles.isEmpty());
        EXPECT_EQ(onDiskTiles.front(), dataOnDisk);
        EXPECT_TRUE(
            p.page.header()->subtitleLabel()->text().contains(QStringLiteral(" on disk · ")));

        p.page.setMode(VisualizePage::ViewMode::list);
        ASSERT_TRUE(
            test::waitUntil([&] { return p.page.sizeList() && p.page.sizeList()->isVisible(); }));
        const auto rows = test::shownRows(*p.page.sizeList());
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().node->name, "data.bin");
        EXPECT_EQ(rows.back().node->name, "sparse.img");  // 1 GB apparent, nothing on disk
        const QModelIndex first = p.page.sizeList()->model()->index(0, 0);
        EXPECT_TRUE(first.data(Qt::AccessibleTextRole).toString().startsWith(dataOnDisk));
        // The figure the list does not size by follows, when it tells another story.
        const QModelIndex last =
            p.page.sizeList()->model()->index(p.page.sizeList()->model()->rowCount() - 1, 0);
        EXPECT_TRUE(last.data(Qt::AccessibleTextRole)
                        .toString()
                        .endsWith(QString::fromStdString(Format::bytes(std::int64_t{1} << 30)) +
                                  QStringLiteral(" apparent")));
    }
    EXPECT_TRUE(SettingsStore(home.prefs()).loadVisualizeOnDisk());
    {
        Page again(state);
        EXPECT_TRUE(again.page.onDisk());
        EXPECT_TRUE(again.page.onDiskSwitch()->isChecked());
        EXPECT_TRUE(again.page.canvas()->onDisk());
        // Space turns it off again, and that is kept too.
        again.page.onDiskSwitch()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(again.page.onDiskSwitch(), Qt::Key_Space);
        EXPECT_FALSE(again.page.onDisk());
        EXPECT_TRUE(tileNames(again.page.canvas()).contains(sparseTile));
    }
    EXPECT_FALSE(SettingsStore(home.prefs()).loadVisualizeOnDisk());
}

TEST(VisualizePageTest, EmptyFolderInLightAndDark) {
    ScannedHome h(false);
    Page p(*h.state, {900, 620});
    ASSERT_FALSE(p.page.showsScanState());
    EXPECT_TRUE(p.page.emptyState()->isVisible());
    EXPECT_EQ(p.page.emptyState()->titleLabel()->text(), QStringLiteral("Empty folder"));
    EXPECT_NE(test::findByAccessibleName<QLabel>(
                  p.page.emptyState(), QStringLiteral("This folder has no measurable contents.")),
              nullptr);
    EXPECT_FALSE(p.page.canvas()->isVisible());
    test::saveShot(&p.page, QStringLiteral("visualize_empty_light"));
    useTheme(true);
    test::saveShot(&p.page, QStringLiteral("visualize_empty_dark"));
    useTheme(false);
}

TEST(VisualizePageTest, TreemapWithHoveredTileInLightAndDark) {
    ScannedHome h;
    Page p(*h.state);
    TreemapCanvas* canvas = p.page.canvas();
    int big = -1;
    for (int i = 0; i < static_cast<int>(canvas->tiles().size()); ++i)
        if (canvas->tiles()[static_cast<std::size_t>(i)].node.name == "big") big = i;
    ASSERT_GE(big, 0);
    const QPoint at = canvas->tiles()[static_cast<std::size_t>(big)].rect.center().toPoint();
    for (bool dark : {false, true}) {
        useTheme(dark);
        ASSERT_TRUE(test::pointUntil(canvas, at, [&] { return canvas->hovered() == big; }));
        ASSERT_EQ(canvas->hovered(), big);
        test::saveShot(&p.page, dark ? QStringLiteral("visualize_treemap_dark")
                                     : QStringLiteral("visualize_treemap_light"));
    }
    useTheme(false);
}

TEST(VisualizePageTest, SizeListExpandedTickedWithActionBarInLightAndDark) {
    ScannedHome h;
    Page p(*h.state);
    p.page.setMode(VisualizePage::ViewMode::list);
    ASSERT_TRUE(
        test::waitUntil([&] { return p.page.sizeList() && p.page.sizeList()->isVisible(); }));
    SizeListView* list = p.page.sizeList();
    ASSERT_NE(list, nullptr);
    list->toggleExpanded(h.path("big"));
    list->toggleExpanded(h.path("big/sub"));
    h.state->scan().selectPaths({h.path("big/sub/deep.txt"), h.path("media"), h.path("notes.txt")});
    EXPECT_TRUE(test::waitUntil([&] { return list->actionBar()->isVisible(); }));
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
