/*
 * Checks the treemap from the bottom up: first the split of a rectangle into tiles, then the rules
 * for labels and colours, then the canvas that joins them with hovering, clicks, keys and screen
 * reader access. The lower layers get made-up nodes and results worked out by hand; the canvas
 * mostly runs over a scanned home. A drill goes through a callback into the scan session, and the
 * canvas keeps its folder until it is given another with `setNode`. Tiles are named by their
 * index, which is the same in the tile list, in the focus and hover state and among the accessible
 * children.
 */
#include "elements/treemap.h"

#include "features/visualize_fixture.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"
#include "util/format.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <set>

namespace vantorra {

namespace {

using test::ScannedHome;

// Makes a node that exists only in memory. The path is derived from the name, so nodes with
// different names have different paths.
FsNode sized(const std::string& name, std::int64_t size, bool dir = false) {
    FsNode n;
    n.name = name;
    n.path = "/x/" + name;
    n.sizeBytes = size;
    n.isDir = dir;
    return n;
}

// The tile a screen reader finds at `p` on the canvas, -1 for none.
int tileAt(TreemapCanvas& canvas, QPoint p) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&canvas);
    const QPoint global = canvas.mapToGlobal(p);
    QAccessibleInterface* tile = iface->childAt(global.x(), global.y());
    return tile ? iface->indexOfChild(tile) : -1;
}

// The tooltip's lines of tile `index`, as a screen reader reads them in its description.
QStringList tooltipOf(TreemapCanvas& canvas, int index) {
    // The description joins the lines with ", ", so splitting there restores them: "big, 48 KB ·
    // …, 3 files · …" gives three. A missing tile gives an empty list, which then fails the
    // caller's check on the size.
    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(&canvas)->child(index);
    return tile ? tile->text(QAccessible::Description).split(QStringLiteral(", ")) : QStringList();
}

// Compares with a small tolerance, because thirds and sevenths have no exact floating-point value.
void expectRect(const QRectF& r, double l, double t, double w, double h) {
    EXPECT_NEAR(r.left(), l, 1e-6);
    EXPECT_NEAR(r.top(), t, 1e-6);
    EXPECT_NEAR(r.width(), w, 1e-6);
    EXPECT_NEAR(r.height(), h, 1e-6);
}

TEST(SquarifyTest, SingleChildFillsTheRectangle) {
    // A size matters only relative to the sum: 123 out of 123 takes the whole 300 × 180.
    const auto tiles = squarify({sized("a", 123)}, QRectF(0, 0, 300, 180));
    ASSERT_EQ(tiles.size(), 1u);
    expectRect(tiles[0].rect, 0, 0, 300, 180);
    EXPECT_EQ(tiles[0].node.name, "a");
}

TEST(SquarifyTest, TwoEqualChildrenIn200By100SitSideBySide) {
    // The first tile alone takes 100 × 100, a perfect square. Sharing a strip with the second
    // would make both 200 × 50, a ratio of 4, so the second starts a strip of its own.
    const auto tiles = squarify({sized("a", 50), sized("b", 50)}, QRectF(0, 0, 200, 100));
    ASSERT_EQ(tiles.size(), 2u);
    expectRect(tiles[0].rect, 0, 0, 100, 100);
    expectRect(tiles[1].rect, 100, 0, 100, 100);
}

TEST(SquarifyTest, ZeroSizesAndEmptyRectanglesGiveNoTiles) {
    // Four ways to have nothing to lay out: no children, sizes that add up to 0 and so leave
    // nothing to divide by, no width, and a negative height.
    EXPECT_TRUE(squarify({}, QRectF(0, 0, 100, 100)).empty());
    EXPECT_TRUE(squarify({sized("a", 0), sized("b", 0)}, QRectF(0, 0, 100, 100)).empty());
    EXPECT_TRUE(squarify({sized("a", 5)}, QRectF(0, 0, 0, 100)).empty());
    EXPECT_TRUE(squarify({sized("a", 5)}, QRectF(0, 0, 100, -1)).empty());
    // A zero-size entry among others gets no tile; the rest keep their order.
    const auto tiles =
        squarify({sized("a", 3), sized("z", 0), sized("b", 1)}, QRectF(0, 0, 40, 10));
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].node.name, "a");
    EXPECT_EQ(tiles[1].node.name, "b");
}

// The classic worked example: areas 6, 6, 4, 3, 2, 2, 1 in a 6 × 4 rectangle.
TEST(SquarifyTest, WorkedExampleRowsColumnsAndShrinking) {
    std::vector<FsNode> kids;
    for (std::int64_t s : {6, 6, 4, 3, 2, 2, 1})
        kids.push_back(sized("n" + std::to_string(kids.size()), s));
    const auto tiles = squarify(kids, QRectF(0, 0, 6, 4));
    ASSERT_EQ(tiles.size(), 7u);
    // The first strip runs down the side of 4. One 6 alone has a ratio of 2.67, two together are 3
    // × 2 each with 1.5, and the 4 as a third would get a ratio of 4, so the strip closes after
    // two.
    expectRect(tiles[0].rect, 0, 0, 3, 2);
    expectRect(tiles[1].rect, 0, 2, 3, 2);
    // What is left is 3 wide and 4 high, so the direction turns. The 4 and the 3 share a strip 7/3
    // high with a worst ratio of 1.81; a 2 added to it would reach 4.5.
    expectRect(tiles[2].rect, 3, 0, 3 * 4.0 / 7, 7.0 / 3);
    expectRect(tiles[3].rect, 3 + 3 * 4.0 / 7, 0, 3 * 3.0 / 7, 7.0 / 3);
    // Now 3 × 5/3 is left, and it turns back. Each 2 stands alone at 1.2 × 5/3, a ratio of 1.39;
    // paired, they would reach 2.88. The 1 gets the remaining 0.6.
    expectRect(tiles[4].rect, 3, 7.0 / 3, 1.2, 5.0 / 3);
    expectRect(tiles[5].rect, 4.2, 7.0 / 3, 1.2, 5.0 / 3);
    expectRect(tiles[6].rect, 5.4, 7.0 / 3, 0.6, 5.0 / 3);
    // Together with the positions above, the full 24 shows that no space is left over.
    double area = 0;
    for (const auto& t : tiles) area += t.rect.width() * t.rect.height();
    EXPECT_NEAR(area, 24, 1e-9);
    // A strip with no tiles or no area counts as infinitely bad, which also avoids a division by
    // zero.
    EXPECT_TRUE(std::isinf(squarify_detail::worst({}, 3)));
    EXPECT_TRUE(std::isinf(squarify_detail::worst({0.0}, 3)));
    // Areas 4 and 3 along a side of 3 make a strip 7/3 high. The 3 is then 9/7 wide, and 7/3 over
    // 9/7 is 49/27.
    EXPECT_DOUBLE_EQ(squarify_detail::worst({4, 3}, 3), 49.0 / 27);
}

// A tile is inset by 2 in width and height, and the limits apply to what remains. The cases come
// in steps of one pixel on both sides of a limit: width 66 and 67, height 28 and 29, height 44 and
// 45.
TEST(TreemapPainterTest, DrawLabelAndSizeThresholds) {
    using P = detail::TreemapPainter;
    struct Case {
        double w, h;
        bool drawn, label, size;
    } cases[] = {
        {2, 100, false, false, false},  // 2 wide: not drawn
        {100, 2, false, false, false}, {3, 3, true, false, false},
        {66, 60, true, false, false},  // inset 64 wide: no label
        {67, 28, true, false, false},  // inset 26 high: no label
        {67, 29, true, true, false},   // inset 65 × 27: name only
        {67, 44, true, true, false},   // inset 42 high: no size
        {67, 45, true, true, true},    // inset 43 high: size too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const auto d = P::decorFor(QRectF(10, 10, c.w, c.h));
        EXPECT_EQ(d.drawn, c.drawn);
        EXPECT_EQ(d.label, c.label);
        EXPECT_EQ(d.size, c.size);
    }
    // The radius follows the size only up to a point: 3 at a height of 12 would be 20 at a height
    // of 80, but it stops at 6.
    EXPECT_DOUBLE_EQ(P::cornerRadius(QRectF(0, 0, 100, 12)), 3);
    EXPECT_DOUBLE_EQ(P::cornerRadius(QRectF(0, 0, 100, 80)), 6);
}

TEST(TreemapPainterTest, ColourBySquareRootOfShareAndKind) {
    // The share is passed in on its own, so a size of 1 will do for all three nodes.
    FsNode folder = sized("d", 1, true), file = sized("f", 1), rollup = sized("r", 1);
    // The rollup is not marked as a folder and still has to take the folder colours, in the light
    // theme and in the dark one.
    rollup.isRollup = true;
    EXPECT_EQ(detail::TreemapPainter::colorFor(folder, 0, false).name(), QStringLiteral("#a7f3d0"));
    EXPECT_EQ(detail::TreemapPainter::colorFor(folder, 1, false).name(), QStringLiteral("#059669"));
    EXPECT_EQ(detail::TreemapPainter::colorFor(folder, 7, false).name(),
              QStringLiteral("#059669"));  // clamped
    // Share 0.25 -> t = 0.5: halfway between the two ends.
    const QColor mid = detail::TreemapPainter::colorFor(folder, 0.25, false);
    EXPECT_NEAR(mid.redF(), (0xA7 + 0x05) / 2.0 / 255, 0.003);
    EXPECT_NEAR(mid.greenF(), (0xF3 + 0x96) / 2.0 / 255, 0.003);
    // Files are paled 45 % toward the theme's pale colour; folders and rollups darken in dark.
    const QColor fileLight = detail::TreemapPainter::colorFor(file, 1, false);
    // Red goes from 5 towards 236: 5 + 231 × 0.45 is about 109.
    EXPECT_NEAR(fileLight.redF(), (0x05 + (0xEC - 0x05) * 0.45) / 255, 0.003);
    const QColor fileDark = detail::TreemapPainter::colorFor(file, 1, true);
    // In the dark theme the pale colour is itself dark, so the same 45 % lowers green from 150 to
    // about 90.
    EXPECT_NEAR(fileDark.greenF(), (0x96 + (0x11 - 0x96) * 0.45) / 255, 0.003);
    EXPECT_EQ(detail::TreemapPainter::colorFor(rollup, 1, false),
              detail::TreemapPainter::colorFor(folder, 1, false));
    const QColor darkFolder = detail::TreemapPainter::colorFor(folder, 1, true);
    // Folders are scaled, not mixed: 150 × 0.82 = 123.
    EXPECT_NEAR(darkFolder.greenF(), 0x96 * 0.82 / 255, 0.003);
    EXPECT_EQ(detail::TreemapPainter::colorFor(rollup, 0.5, true),
              detail::TreemapPainter::colorFor(folder, 0.5, true));
}

// The tooltip sits 14 right of and below the pointer and is 240 wide. Where it does not fit it
// goes to the other side: 700 + 14 + 240 is past 800, so x becomes 700 − 254 = 446. Downwards, a
// flip puts it 74 above the pointer: 560 − 74 = 486. In the small canvas a flip ends up outside,
// as with 5 − 254, and is pulled back to 0.
TEST(TreemapCanvasTest, TooltipFlipsAtTheEdgesAndStaysInside) {
    struct Case {
        QPointF pointer;
        QSizeF canvas;
        QPointF expected;
    } cases[] = {
        {{100, 100}, {800, 600}, {114, 114}},  // room to the right and below
        {{700, 100}, {800, 600}, {446, 114}},  // near the right edge: left of the pointer
        {{100, 560}, {800, 600}, {114, 486}},  // near the bottom: above the pointer
        {{546, 100}, {800, 600}, {560, 114}},  // 546 + 14 + 240 = 800: still fits
        {{547, 100}, {800, 600}, {293, 114}},  // one more flips
        {{5, 590}, {200, 80}, {0, 6}},         // too small a canvas: clamped to the corner
        {{150, 10}, {200, 80}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x() << "," << c.pointer.y());
        const QPointF at = TreemapCanvas::tooltipPosition(c.pointer, c.canvas);
        EXPECT_DOUBLE_EQ(at.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(at.y(), c.expected.y());
        EXPECT_GE(at.x(), 0);
        EXPECT_GE(at.y(), 0);
        // A canvas 200 wide cannot hold the tooltip at all. There the left edge wins and the right
        // side may stick out, so this limit applies only to wider ones.
        if (c.canvas.width() >= TreemapCanvas::kTooltipWidth) {
            EXPECT_LE(at.x() + TreemapCanvas::kTooltipWidth, c.canvas.width());
        }
    }
}

// A canvas over the scanned root, shown at a fixed size.
struct Canvas {
    // Shows a copy of the session's current folder. The drill callback holds a reference to the
    // home, which therefore has to outlive the canvas. It moves the session only: the canvas goes
    // on showing `root`.
    explicit Canvas(ScannedHome& h, QSize size = {600, 400}) {
        root = *h.state->scan().currentNode();
        canvas.setNode(root);
        canvas.setOnDrill([&h](const FsNode& n) { h.state->scan().drillInto(n); });
        canvas.resize(size);
        canvas.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    }
    // Gives -1 for a name without a tile, which is how the tests see that an entry was left out.
    int indexOf(const std::string& name) const {
        for (int i = 0; i < static_cast<int>(canvas.tiles().size()); ++i)
            if (canvas.tiles()[static_cast<std::size_t>(i)].node.name == name) return i;
        return -1;
    }
    // Only for names that have a tile: the -1 of `indexOf` would turn into a huge index here.
    QPoint centreOf(const std::string& name) const {
        return canvas.tiles()[static_cast<std::size_t>(indexOf(name))].rect.center().toPoint();
    }
    FsNode root;
    TreemapCanvas canvas;
};

TEST(TreemapCanvasTest, LaysOutOnlyOnSizeOrFolderChangeAndHoverOnlyRepaints) {
    ScannedHome h;
    Canvas c(h);
    // Zero-size entries (zero.dat, empty folders) get no tile.
    EXPECT_EQ(c.indexOf("zero.dat"), -1);
    EXPECT_EQ(c.indexOf("empty"), -1);
    ASSERT_GE(c.indexOf("big"), 0);
    // The count is taken after the window is up, so layouts made while it was being set up do not
    // matter.
    const int layouts = c.canvas.layoutCount();
    // The address of the tile storage. If it is unchanged after hovering, the tiles were not
    // rebuilt.
    const auto* firstTiles = c.canvas.tiles().data();

    EXPECT_TRUE(test::pointUntil(&c.canvas, c.centreOf("big"),
                                 [&] { return c.canvas.hovered() == c.indexOf("big"); }));
    EXPECT_EQ(c.canvas.hovered(), c.indexOf("big"));
    // The tooltip is drawn where the pointer is.
    const QPointF tipAt =
        TreemapCanvas::tooltipPosition(QPointF(c.centreOf("big")), QSizeF(c.canvas.size()));
    // A point 6 pixels in from the tooltip's right edge and 30 down, where its background is
    // expected and not its text.
    const QPoint inTip = (tipAt + QPointF(TreemapCanvas::kTooltipWidth - 6, 30)).toPoint();
    EXPECT_EQ(c.canvas.grab().toImage().pixelColor(inTip), AppTheme::current().tooltipBackground);
    QTest::mouseMove(&c.canvas, c.centreOf("media"));
    // Forces a paint at once, to show that painting by itself does not start a layout.
    c.canvas.repaint();
    EXPECT_EQ(c.canvas.hovered(), c.indexOf("media"));
    EXPECT_EQ(c.canvas.layoutCount(), layouts);
    EXPECT_EQ(c.canvas.tiles().data(), firstTiles);

    c.canvas.resize(500, 400);
    // Polled, as the new size may reach the canvas a little later. The exact count after it makes
    // sure that one resize costs one layout.
    EXPECT_TRUE(test::waitUntil([&] { return c.canvas.layoutCount() > layouts; }));
    EXPECT_EQ(c.canvas.layoutCount(), layouts + 1);
    EXPECT_EQ(c.canvas.hovered(), -1);  // a new layout drops the hover
    c.canvas.repaint();
    EXPECT_EQ(c.canvas.layoutCount(), layouts + 1);
    c.canvas.setNode(c.root);  // a new folder object at the same size
    // Here there is nothing to wait for: a new folder is laid out within the call, even at the
    // same size.
    EXPECT_EQ(c.canvas.layoutCount(), layouts + 2);

    QEvent leave(QEvent::Leave);
    QTest::mouseMove(&c.canvas, c.centreOf("big"));
    // Sent by hand and handled before the call returns, so the hover can be checked right away.
    QApplication::sendEvent(&c.canvas, &leave);
    EXPECT_EQ(c.canvas.hovered(), -1);
}

TEST(TreemapCanvasTest, HitTestEdgesAreInclusiveThenExclusive) {
    ScannedHome h;
    FsNode two;
    two.sizeBytes = 100;
    two.children = {h.node("media/movie.mp4"), h.node("big/sub/deep.txt")};
    // Real nodes, but with their sizes set to equal halves: in 200 × 100 that puts the border
    // between the tiles at x = 100.
    two.children[0].sizeBytes = 50;
    two.children[1].sizeBytes = 50;
    TreemapCanvas canvas;
    canvas.resize(200, 100);
    canvas.setNode(two);
    ASSERT_EQ(canvas.tiles().size(), 2u);
    EXPECT_EQ(tileAt(canvas, {0, 0}), 0);
    EXPECT_EQ(tileAt(canvas, {99, 99}), 0);
    // Taking the left edge in and leaving the right one out means that a shared border belongs to
    // exactly one tile.
    EXPECT_EQ(tileAt(canvas, {100, 0}), 1);  // the shared edge belongs to the right-hand tile
    EXPECT_EQ(tileAt(canvas, {199, 50}), 1);
    EXPECT_EQ(tileAt(canvas, {200, 50}), -1);  // right edge exclusive
    EXPECT_EQ(tileAt(canvas, {50, 100}), -1);  // bottom edge exclusive
    EXPECT_EQ(tileAt(canvas, {-1, 50}), -1);
}

TEST(TreemapCanvasTest, ClickDrillsIntoFoldersOnly) {
    ScannedHome h;
    Canvas c(h);
    // A file and the rollup of "many" do nothing; "big" is entered.
    QTest::mouseClick(&c.canvas, Qt::LeftButton, {}, c.centreOf("notes.txt"));
    // One crumb is the scanned root itself, so the click on the file has not moved the session.
    EXPECT_EQ(h.state->scan().breadcrumb().size(), 1u);
    QTest::mouseClick(&c.canvas, Qt::LeftButton, {}, c.centreOf("big"));
    ASSERT_EQ(h.state->scan().breadcrumb().size(), 2u);
    EXPECT_EQ(h.state->scan().currentNode()->path, h.path("big"));

    // Inside "many" the last tile is the rollup row: its tooltip names it, a click does nothing.
    h.state->scan().breadcrumbTo(0);
    h.state->scan().drillInto(h.node("many"));
    TreemapCanvas many;
    many.resize(900, 700);
    many.setNode(*h.state->scan().currentNode());
    many.setOnDrill([&](const FsNode& n) { h.state->scan().drillInto(n); });
    many.show();
    // 500 entries with tiles of their own, plus one that stands for the 20 left over.
    ASSERT_EQ(many.tiles().size(), 501u);
    const TreemapTile& rollup = many.tiles().back();
    ASSERT_TRUE(rollup.node.isRollup);
    EXPECT_EQ(rollup.node.name, "20 smaller items");
    const QStringList tip = tooltipOf(many, static_cast<int>(many.tiles().size()) - 1);
    ASSERT_EQ(tip.size(), 2);  // not a folder: no file count line
    EXPECT_EQ(tip[0], QStringLiteral("20 smaller items"));
    EXPECT_TRUE(tip[1].endsWith(QStringLiteral(" of folder")));
    EXPECT_FALSE(TreemapCanvas::drillable(rollup.node));
    const std::size_t depth = h.state->scan().breadcrumb().size();
    // The depth is taken just before the click, so any drill would show as one crumb more.
    QTest::mouseClick(&many, Qt::LeftButton, {}, rollup.rect.center().toPoint());
    EXPECT_EQ(h.state->scan().breadcrumb().size(), depth);
}

TEST(TreemapCanvasTest, TooltipTextsForAFolder) {
    ScannedHome h;
    Canvas c(h);
    const TreemapTile& big = c.canvas.tiles()[static_cast<std::size_t>(c.indexOf("big"))];
    const QStringList tip = tooltipOf(c.canvas, c.indexOf("big"));
    ASSERT_EQ(tip.size(), 3);
    EXPECT_EQ(tip[0], QStringLiteral("big"));
    // Worked out here from the root's size, not read from the canvas, so the two have to agree.
    const double share = 48000.0 / static_cast<double>(c.root.sizeBytes);
    EXPECT_EQ(tip[1], QString::fromStdString("48 KB · " + Format::percent(share) + " of folder"));
    // Their blocks take notably more than 48 KB: the figure on disk follows the count.
    ASSERT_TRUE(big.node.diskBytes.has_value());
    EXPECT_EQ(tip[2], QStringLiteral("3 files · ≈ ") +
                          QString::fromStdString(Format::bytes(*big.node.diskBytes)) +
                          QStringLiteral(" on disk"));
    EXPECT_GT(*big.node.diskBytes, 48000);
}

TEST(TreemapCanvasTest, KeyboardReachesTilesAndScreenReadersReadThem) {
    ScannedHome h;
    Canvas c(h);
    // Keyboard focus goes to a widget only in an active window, so the test waits for that before
    // it sets the focus.
    c.canvas.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c.canvas));
    // The reason tells the canvas that focus came by the keyboard, which makes it pick a tile.
    c.canvas.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(test::waitUntil([&] { return c.canvas.focusedTile() == 0; }));
    EXPECT_EQ(c.canvas.focusedTile(), 0);  // Tab lands on the first (largest) tile
    EXPECT_EQ(c.canvas.hovered(), 0);      // with its tooltip

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&c.canvas);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    ASSERT_EQ(iface->childCount(), static_cast<int>(c.canvas.tiles().size()));
    // Checks that tiles and accessible children stay in step in both directions: child `i`
    // announces tile `i`, and that child gives `i` back. `tileAt` and `tooltipOf` rely on it.
    for (int i = 0; i < iface->childCount(); ++i) {
        const FsNode& n = c.canvas.tiles()[static_cast<std::size_t>(i)].node;
        EXPECT_EQ(iface->child(i)->text(QAccessible::Name),
                  QString::fromStdString(n.name + ", " + Format::bytes(n.sizeBytes)));
        EXPECT_EQ(iface->indexOfChild(iface->child(i)), i);
    }
    EXPECT_EQ(iface->focusChild(), iface->child(0));

    // Arrows walk to a neighbouring tile; every drawn tile is reachable.
    std::set<int> seen{0};
    for (int key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left,
                    Qt::Key_Up, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(&c.canvas, static_cast<Qt::Key>(key));
        seen.insert(c.canvas.focusedTile());
    }
    // Asks only that the walk gets to more than two tiles. Which ones it meets depends on the
    // layout, and an arrow at the edge may have nowhere to go.
    EXPECT_GT(seen.size(), 2u);
    QTest::keyClick(&c.canvas, Qt::Key_End);
    EXPECT_EQ(c.canvas.focusedTile(), static_cast<int>(c.canvas.tiles().size()) - 1);

    // Enter on the "big" tile drills in.
    c.canvas.setFocusedTile(c.indexOf("big"));
    QTest::keyClick(&c.canvas, Qt::Key_Return);
    ASSERT_EQ(h.state->scan().breadcrumb().size(), 2u);
    EXPECT_EQ(h.state->scan().currentNode()->name, "big");
}

TEST(TreemapCanvasTest, AFolderTooltipNamesTheFoldersNotScannedBeneathIt) {
    ScannedHome h;
    Canvas c(h);
    // Marks a copy of a real node as not scanned. The canvas only needs the list of such nodes, so
    // no mount or second scan is needed.
    auto unscanned = [&](const std::string& rel, Unscanned why) {
        FsNode n = h.node(rel);
        n.unscanned = why;
        return n;
    };
    // The nodes handed to the canvas and the extra line they should add to the tooltip of "big".
    // One folder is named with its reason, at any depth beneath; two are only counted, even when
    // one lies inside the other.
    struct Case {
        std::vector<FsNode> nodes;
        QString bigLine;  // "" for none
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{unscanned("big/sub", Unscanned::otherFileSystem)},
         QStringLiteral("sub: other file system — not scanned")},
        {{unscanned("big/sub/inner", Unscanned::excluded)},
         QStringLiteral("inner: excluded — not scanned")},
        {{unscanned("big/sub", Unscanned::otherFileSystem),
          unscanned("big/sub/inner", Unscanned::excluded)},
         QStringLiteral("2 folders inside not scanned")},
        {{unscanned("many", Unscanned::excluded)}, {}},  // a sibling is not beneath
    };
    for (const auto& k : cases) {
        // Replaces the list of the case before. The last case shows it: nothing may be left of the
        // two folders before it.
        c.canvas.setUnscanned(k.nodes);
        const QStringList tip = tooltipOf(c.canvas, c.indexOf("big"));
        // Three lines are the normal tooltip of a folder: name, share and file count. A fourth
        // appears only when something beneath was not scanned.
        ASSERT_EQ(tip.size(), k.bigLine.isEmpty() ? 3 : 4) << k.bigLine.toStdString();
        EXPECT_EQ(tip.size() > 3 ? tip[3] : QString(), k.bigLine);
        // "media" has no such folder beneath it in any case, so its tooltip keeps three lines
        // throughout.
        EXPECT_EQ(tooltipOf(c.canvas, c.indexOf("media")).size(), 3);
    }
}

}  // namespace
}  // namespace vantorra
