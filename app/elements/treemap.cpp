/*
 * Turns a folder's children into rectangles whose areas match their sizes, paints them, and lets
 * mouse, keyboard and screen reader move among them. squarify() yields the tiles, _relayout()
 * stores them and resets what indexes into them, and the painter draws them into a cached pixmap
 * that paintEvent() overlays with the hovered and focused tiles and the tooltip. Hover, focus and
 * the accessible children are indexes into the same _tiles vector, so they hold for one layout
 * only. Opening a folder goes through the _onDrill callback, which may replace those tiles while a
 * handler is still running.
 */
#include "elements/treemap.h"

#include "elements/core_text.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "util/format.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vantorra {

// ---- squarify

namespace squarify_detail {

// Worst aspect ratio in a row laid along a side of the given length, where 1 is a square. For
// areas 6 and 6 on a side of 4, s2 is 144 and the result is max(16 * 6 / 144, 144 / (16 * 6)) =
// 1.5; adding an area of 4 raises it to 256 / (16 * 4) = 4.
double worst(const std::vector<double>& areas, double side) {
    if (areas.empty()) return std::numeric_limits<double>::infinity();
    double s = 0, aMax = areas.front(), aMin = areas.front();
    for (double a : areas) {
        s += a;
        aMax = std::max(aMax, a);
        aMin = std::min(aMin, a);
    }
    const double s2 = s * s;
    // A zero sum or area would divide by zero; infinity ranks such a row as the worst possible.
    if (s2 == 0 || aMin == 0) return std::numeric_limits<double>::infinity();
    const double side2 = side * side;
    return std::max(side2 * aMax / s2, s2 / (side2 * aMin));
}

}  // namespace squarify_detail

namespace {

struct Sized {
    const FsNode* node;
    double area;
};

double rowSum(const std::vector<Sized>& row) {
    double s = 0;
    for (const auto& r : row) s += r.area;
    return s;
}

// Fields left out here, children among them, keep their defaults in a tile, so code that reads a
// tile's node must not rely on them.
TreemapTile tileFor(const FsNode& node, const QRectF& rect) {
    TreemapTile t;
    // The tile never needs the folder's loaded descendants; keep the copy light.
    t.node.path = node.path;
    t.node.name = node.name;
    t.node.isDir = node.isDir;
    t.node.isSymlink = node.isSymlink;
    t.node.id = node.id;
    t.node.parentId = node.parentId;
    t.node.isRollup = node.isRollup;
    t.node.sizeBytes = node.sizeBytes;
    t.node.diskBytes = node.diskBytes;
    t.node.fileCount = node.fileCount;
    t.node.dirCount = node.dirCount;
    t.node.lastModified = node.lastModified;
    t.rect = rect;
    return t;
}

// Lays one finished row across the shorter side of the free space. In a 6 by 4 space, areas 6 and
// 6 form a column 12 / 4 = 3 wide, with each tile 6 / 3 = 2 high. When the space is not wider than
// it is high, the row runs along the top instead.
void layoutRow(const std::vector<Sized>& row, const QRectF& free, std::vector<TreemapTile>& out) {
    const double s = rowSum(row);
    if (s <= 0) return;
    if (free.width() > free.height()) {
        const double t = s / free.height();
        double y = free.top();
        for (const auto& r : row) {
            const double h = r.area / t;
            out.push_back(tileFor(*r.node, QRectF(free.left(), y, t, h)));
            y += h;
        }
    } else {
        const double t = s / free.width();
        double x = free.left();
        for (const auto& r : row) {
            const double w = r.area / t;
            out.push_back(tileFor(*r.node, QRectF(x, free.top(), w, t)));
            x += w;
        }
    }
}

// Takes the strip used by layoutRow() off the free space, so both must test width against height
// in the same way. After the column 3 wide, the 6 by 4 space is 3 by 4. Clamping at 0 absorbs
// rounding that would leave a slightly negative size.
QRectF shrink(const std::vector<Sized>& row, const QRectF& free) {
    const double s = rowSum(row);
    if (free.width() > free.height()) {
        const double cut = s / free.height();
        return QRectF(free.left() + cut, free.top(), std::max(0.0, free.width() - cut),
                      free.height());
    }
    const double cut = s / free.width();
    return QRectF(free.left(), free.top() + cut, free.width(), std::max(0.0, free.height() - cut));
}

}  // namespace

// Children of zero size get no tile, so tile indexes need not match indexes in children. Rows are
// filled greedily in the order of the kept entries, and the tiles come out in that same order.
std::vector<TreemapTile> squarify(const std::vector<FsNode>& children, const QRectF& rect,
                                  bool onDisk) {
    std::vector<const FsNode*> kept;
    double total = 0;
    for (const auto& c : children) {
        if (c.shownBytes(onDisk) > 0) {
            kept.push_back(&c);
            total += static_cast<double>(c.shownBytes(onDisk));
        }
    }
    // The listing is by apparent size; on disk the order can differ.
    if (onDisk)
        std::stable_sort(kept.begin(), kept.end(), [](const FsNode* a, const FsNode* b) {
            return a->shownBytes(true) > b->shownBytes(true);
        });
    std::vector<TreemapTile> out;
    // Written as !(x > 0) so that a NaN size is turned away along with zero and negative ones.
    if (kept.empty() || !(rect.width() > 0) || !(rect.height() > 0) || total <= 0) return out;
    out.reserve(kept.size());
    // Converts bytes to area: 300 bytes in a 30 by 20 rectangle give a scale of 2, so a child of
    // 150 bytes gets 300 of the 600 square pixels.
    const double scale = rect.width() * rect.height() / total;
    std::vector<Sized> remaining;
    remaining.reserve(kept.size());
    for (const FsNode* n : kept)
        remaining.push_back({n, scale * static_cast<double>(n->shownBytes(onDisk))});

    QRectF free = rect;
    std::vector<Sized> row;
    std::vector<double> rowAreas;
    std::size_t next = 0;
    while (next < remaining.size()) {
        const double side = std::min(free.width(), free.height());
        std::vector<double> candidate = rowAreas;
        candidate.push_back(remaining[next].area);
        // The row closes as soon as one more tile would make its worst ratio larger. The tile is
        // not consumed then: next stays put, and since the row is now empty the following pass is
        // bound to accept it, which keeps the loop moving.
        if (!row.empty() &&
            squarify_detail::worst(rowAreas, side) < squarify_detail::worst(candidate, side)) {
            layoutRow(row, free, out);
            free = shrink(row, free);
            row.clear();
            rowAreas.clear();
            continue;
        }
        row.push_back(remaining[next]);
        rowAreas = std::move(candidate);
        ++next;
    }
    if (!row.empty()) layoutRow(row, free, out);
    return out;
}

// ---- painter

namespace detail {

namespace {

QFont sized(TextStyle style, QFont::Weight weight) {
    QFont f = AppTheme::current().font(style);
    f.setWeight(weight);
    return f;
}

}  // namespace

TreemapPainter::TreemapPainter(const std::vector<TreemapTile>& tiles, std::int64_t folderBytes,
                               int hovered, bool dark, int focused, bool onDisk)
    : _tiles(tiles),
      _folderBytes(folderBytes),
      _hovered(hovered),
      _dark(dark),
      _focused(focused),
      _onDisk(onDisk) {}

// Decides what a tile has room for. Drawing is judged on the full rectangle, the text on the inset
// one: an inset size of 100 by 40 shows the name alone, while 100 by 43 shows the size as well.
TreemapPainter::Decor TreemapPainter::decorFor(const QRectF& rect) {
    Decor d;
    d.drawn = rect.width() > 2 && rect.height() > 2;
    if (!d.drawn) return d;
    const QRectF r = inset(rect);
    d.label = r.width() > 64 && r.height() > 26;
    d.size = d.label && r.height() > 42;
    return d;
}

// A quarter of the shorter side, up to 6: a tile 12 high and wider than that gets corners of 3,
// and from 24 on they stay at 6.
double TreemapPainter::cornerRadius(const QRectF& insetRect) {
    return std::min(6.0, std::min(insetRect.width(), insetRect.height()) / 4);
}

QColor TreemapPainter::colorFor(const FsNode& node, double share, bool dark) {
    // The square root spreads out the low end of the scale: a share of 0.25 already gives a blend
    // factor of 0.5, and 0.01 gives 0.1.
    const double t = std::sqrt(std::clamp(share, 0.0, 1.0));
    const QColor base =
        mix(QColor::fromRgb(tokens::treemapLow), QColor::fromRgb(tokens::treemapHigh), t);
    const bool regularFile = !node.isDir && !node.isSymlink && !node.isRollup;
    // Plain files return before the dark shading, since their pale tint is already picked by
    // theme; folders, links and rollups take the base colour, shaded when dark.
    if (regularFile) return mix(base, tokens::treemapFilePale.pick(dark), 0.45);
    return dark ? _shadeForDark(base) : base;
}

QColor TreemapPainter::_shadeForDark(const QColor& c) {
    return mix(c, QColor(Qt::black), 0.18);
}

void TreemapPainter::paint(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < static_cast<int>(_tiles.size()); ++i) paintTile(p, i);
}

void TreemapPainter::paintTile(QPainter& p, int i) const {
    // paintEvent() passes -1 for no tile, so an index outside the vector is a normal case.
    if (i < 0 || i >= static_cast<int>(_tiles.size())) return;
    const TreemapTile& tile = _tiles[static_cast<std::size_t>(i)];
    const Decor decor = decorFor(tile.rect);
    if (!decor.drawn) return;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = inset(tile.rect);
    const double radius = cornerRadius(r);
    const double share = _folderBytes == 0 ? 0.0
                                           : static_cast<double>(tile.node.shownBytes(_onDisk)) /
                                                 static_cast<double>(_folderBytes);
    QColor fill = colorFor(tile.node, share, _dark);
    const bool hovered = i == _hovered;
    if (hovered) fill = mix(fill, QColor(Qt::white), 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    if (hovered) {
        QColor outline(Qt::white);
        outline.setAlphaF(0.85f);
        p.setPen(QPen(outline, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
    }
    if (i == _focused) {
        // Keyboard focus: a dashed ring inside the outline, so it reads apart from hover.
        QPen ring(AppTheme::current().text, 1.5, Qt::DashLine);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), std::max(0.0, radius - 2),
                          std::max(0.0, radius - 2));
    }
    if (decor.label) _paintLabel(p, r, tile.node, decor.size);
}

// Expects a rectangle that decorFor() found large enough, since the two text lines sit at fixed
// offsets of 6 and 22 from the top. Long text is cut with an ellipsis to fit the width.
void TreemapPainter::_paintLabel(QPainter& p, const QRectF& rect, const FsNode& node,
                                 bool withSize) const {
    const double width = rect.width() - 12;
    const QFont nameFont = sized(TextStyle::labelMedium, QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(QColor(Qt::white));
    const QFontMetricsF fm(nameFont);
    const QString name = fm.elidedText(QString::fromStdString(node.name), Qt::ElideRight, width);
    p.drawText(QRectF(rect.left() + 7, rect.top() + 6, width, fm.height()),
               Qt::AlignLeft | Qt::AlignTop, name);
    if (!withSize) return;
    const QFont sizeFont = sized(TextStyle::labelSmall, QFont::Normal);
    p.setFont(sizeFont);
    QColor c(Qt::white);
    c.setAlphaF(0.82f);
    p.setPen(c);
    const QFontMetricsF sm(sizeFont);
    const QString size = sm.elidedText(
        QString::fromStdString(Format::bytes(node.shownBytes(_onDisk))), Qt::ElideRight, width);
    p.drawText(QRectF(rect.left() + 7, rect.top() + 22, width, sm.height()),
               Qt::AlignLeft | Qt::AlignTop, size);
}

}  // namespace detail

// ---- accessibility: the canvas is a list whose items are its tiles

namespace detail {

class TileAccessible;

// Exposes the canvas as a list and creates tile interfaces on demand. Those are registered with
// QAccessible, which then owns them, so this class keeps their ids only and deletes them through
// QAccessible when the layout changes or the canvas interface goes away.
class CanvasAccessible : public QAccessibleWidget {
public:
    explicit CanvasAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::List) {}
    // The tile interfaces point back to this object, so they have to go before it does.
    ~CanvasAccessible() override { _drop(); }
    TreemapCanvas* canvas() const { return static_cast<TreemapCanvas*>(widget()); }

    int childCount() const override { return static_cast<int>(canvas()->tiles().size()); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = canvas()->mapFromGlobal(QPoint(x, y));
        const int i = canvas()->_hitTest(local);
        return i < 0 ? nullptr : child(i);
    }
    QAccessibleInterface* focusChild() const override {
        const int i = canvas()->focusedTile();
        return i < 0 ? nullptr : child(i);
    }

private:
    void _drop() const {
        for (QAccessible::Id id : std::as_const(_ids)) QAccessible::deleteAccessibleInterface(id);
        _ids.clear();
    }
    mutable QHash<int, QAccessible::Id> _ids;
    mutable int _layout = -1;
};

// A tile's one action is the click: "Press" drills into a folder tile, as Enter does.
class TileAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TileAccessible(const CanvasAccessible* parent, int index) : _parent(parent), _index(index) {}
    bool isValid() const override {
        // Indexes below 0 are refused by CanvasAccessible::child(), so the upper bound is enough.
        // An interface kept from an earlier layout can fail this test once there are fewer tiles.
        return _index < static_cast<int>(_parent->canvas()->tiles().size());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _parent->window(); }
    QAccessibleInterface* parent() const override { return const_cast<CanvasAccessible*>(_parent); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const FsNode& node = _parent->canvas()->tiles()[static_cast<std::size_t>(_index)].node;
        if (t == QAccessible::Name)
            return TreemapCanvas::accessibleText(node, _parent->canvas()->onDisk());
        if (t == QAccessible::Description)
            return _parent->canvas()
                ->_tooltip(_parent->canvas()->tiles()[static_cast<std::size_t>(_index)])
                .join(QStringLiteral(", "));
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local =
            _parent->canvas()->tiles()[static_cast<std::size_t>(_index)].rect.toAlignedRect();
        return QRect(_parent->canvas()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.selectable = true;
        // Focused needs the widget to hold the keyboard focus; selected remains true for the
        // current tile when the focus is elsewhere.
        s.focused = _parent->canvas()->hasFocus() && _parent->canvas()->focusedTile() == _index;
        s.selected = _parent->canvas()->focusedTile() == _index;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast adjusts the pointer to the action base, which the caller reads back from a void
        // pointer; returning this directly would point at the other base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        // Files and empty folders offer no action, in line with doAction(), which would do nothing
        // for them.
        if (!isValid() || !TreemapCanvas::drillable(_node())) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid()) return;
        TreemapCanvas* canvas = _parent->canvas();
        const FsNode node = _node();  // the drill replaces the tiles
        if (TreemapCanvas::drillable(node) && canvas->_onDrill) canvas->_onDrill(node);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    int index() const { return _index; }

private:
    const FsNode& _node() const {
        return _parent->canvas()->tiles()[static_cast<std::size_t>(_index)].node;
    }
    const CanvasAccessible* _parent;
    int _index;
};

// Returns the same interface for an index for as long as the layout lasts. A changed layout count
// means the indexes may now stand for other entries, so the old interfaces are deleted before new
// ones are made.
QAccessibleInterface* CanvasAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    if (_layout != canvas()->layoutCount()) {
        _drop();
        _layout = canvas()->layoutCount();
    }
    auto it = _ids.constFind(index);
    if (it != _ids.constEnd()) return QAccessible::accessibleInterface(*it);
    auto* iface = new TileAccessible(this, index);
    _ids.insert(index, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

int CanvasAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (const auto* tile = dynamic_cast<const TileAccessible*>(child)) return tile->index();
    return -1;
}

}  // namespace detail

namespace {

using detail::CanvasAccessible;

QAccessibleInterface* treemapAccessibleFactory(const QString& key, QObject* object) {
    // The key is the class name as moc writes it, namespace included; renaming the class without
    // changing this string would leave the canvas without its list of tiles.
    if (key == QLatin1String("vantorra::TreemapCanvas") && object && object->isWidgetType())
        return new CanvasAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// Box blur of an image's pixels along rows, `radius` on each side (premultiplied ARGB).
void blurRows(QImage& img, int radius) {
    const int w = img.width(), h = img.height(), span = 2 * radius + 1;
    std::vector<int> acc(4);
    std::vector<QRgb> line(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // The row is overwritten in place, so the sums read from this copy of the original pixels.
        std::copy(row, row + w, line.begin());
        int a = 0, r = 0, g = 0, b = 0;
        auto at = [&](int x) {
            return x < 0 || x >= w ? QRgb(0) : line[static_cast<std::size_t>(x)];
        };
        for (int x = -radius; x <= radius; ++x) {
            const QRgb c = at(x);
            a += qAlpha(c), r += qRed(c), g += qGreen(c), b += qBlue(c);
        }
        // Moving one pixel right adds the pixel that enters the window and removes the one that
        // leaves, so the cost per pixel does not grow with the radius. With radius 1, alphas 0,
        // 90, 0 become 30, 30, 30.
        for (int x = 0; x < w; ++x) {
            row[x] = qRgba(r / span, g / span, b / span, a / span);
            const QRgb out = at(x - radius), in = at(x + radius + 1);
            a += qAlpha(in) - qAlpha(out), r += qRed(in) - qRed(out), g += qGreen(in) - qGreen(out),
                b += qBlue(in) - qBlue(out);
        }
    }
}

// The shared medium shadow under a rounded box: the box's shape blurred, offset downwards.
// Made once per size and theme.
const QImage& shadowImage(const QSize& box, double radius, bool dark) {
    // The returned reference points into this hash, so use it before another call can insert an
    // entry and move the others.
    static QHash<QString, QImage> cache;
    const QString key =
        QStringLiteral("%1x%2/%3/%4").arg(box.width()).arg(box.height()).arg(radius).arg(dark);
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    const tokens::Shadow s = AppTheme::shadowMd(dark);
    const int pad = s.blur;
    QImage img(box.width() + 2 * pad, box.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are edited directly.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        p.drawRoundedRect(QRectF(pad, pad, box.width(), box.height()), radius, radius);
    }
    // Three box passes approximate a Gaussian of the given blur.
    const int passRadius = std::max(1, s.blur / 6);
    // Rotating by 90 degrees turns columns into rows, so blurRows() serves both directions. A blur
    // of 24 gives a pass radius of 4; three passes spread the edge by 12, within the padding of
    // 24.
    for (int pass = 0; pass < 3; ++pass) {
        blurRows(img, passRadius);
        QTransform t;
        t.rotate(90);
        img = img.transformed(t);
        blurRows(img, passRadius);
        img = img.transformed(t.inverted());
    }
    return *cache.insert(key, img);
}

void paintShadow(QPainter& p, const QRectF& box, double radius, bool dark) {
    const tokens::Shadow s = AppTheme::shadowMd(dark);
    const QImage& img = shadowImage(box.size().toSize(), radius, dark);
    // Shifts back by the padding so that the shape inside the image lines up with the box, then
    // down by the shadow's offset.
    p.drawImage(QPointF(box.left() - s.blur, box.top() - s.blur + s.offsetY), img);
}

}  // namespace

// ---- canvas

TreemapCanvas::TreemapCanvas(QWidget* parent) : QWidget(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&treemapAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // Without tracking, move events arrive only while a button is held, and hover would not work.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(tr("Treemap"));
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
}

void TreemapCanvas::setNode(const FsNode& node) {
    _node = node;
    // The size may be unchanged, so the generation is what makes _relayout() do its work.
    ++_nodeGeneration;
    _relayout(size());
    update();
}

// The single test for whether a tile can be opened, shared by click, key and accessible action so
// that the three agree.
bool TreemapCanvas::drillable(const FsNode& node) {
    return node.isDir && !node.isRollup && (node.dirCount > 0 || node.fileCount > 0);
}

QString TreemapCanvas::accessibleText(const FsNode& node, bool onDisk) {
    return QString::fromStdString(node.name) + QStringLiteral(", ") +
           QString::fromStdString(Format::bytes(node.shownBytes(onDisk)));
}

void TreemapCanvas::setOnDisk(bool onDisk) {
    if (onDisk == _onDisk) return;
    _onDisk = onDisk;
    ++_nodeGeneration;
    _relayout(size());
    update();
}

// Rebuilds the tiles if the size or the generation has changed, and otherwise returns at once,
// which lets paintEvent() and resizeEvent() call it freely. Hover and focus are cleared because
// their indexes belonged to the old tiles, and the raised layout count makes the accessible side
// discard its children.
void TreemapCanvas::_relayout(const QSize& size) {
    if (size == _laidOutSize && _nodeGeneration == _laidOutGeneration) return;
    _laidOutSize = size;
    _laidOutGeneration = _nodeGeneration;
    _hovered = -1;
    _focused = -1;
    _tiles = squarify(_node.children, QRectF(0, 0, size.width(), size.height()), _onDisk);
    _layer = QPixmap();
    ++_layoutCount;
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&ev);
    }
}

// Left and top edges belong to the tile, right and bottom do not, so a point on a shared edge at x
// = 100 matches just the tile that starts there. Gives -1 when nothing is hit.
int TreemapCanvas::_hitTest(const QPointF& p) const {
    for (int i = 0; i < static_cast<int>(_tiles.size()); ++i) {
        const QRectF& r = _tiles[static_cast<std::size_t>(i)].rect;
        if (p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom())
            return i;
    }
    return -1;
}

// Prefers 14 right of and below the pointer, and flips to the other side where the box would cross
// the canvas edge. The final clamp handles a small canvas; the max with 0 is needed because
// std::clamp requires its lower bound not to exceed the upper.
QPointF TreemapCanvas::tooltipPosition(const QPointF& pointer, const QSizeF& canvas) {
    const double x = pointer.x(), y = pointer.y(), w = canvas.width(), h = canvas.height();
    double left = x + 14;
    if (w < x + 14 + kTooltipWidth) left = x - kTooltipWidth - 14;
    double top = y + 14;
    if (h < y + 14 + kTooltipHeight) top = y - kTooltipHeight;
    left = std::clamp(left, 0.0, std::max(0.0, w - kTooltipWidth));
    top = std::clamp(top, 0.0, std::max(0.0, h - kTooltipHeight));
    return {left, top};
}

// Lines come in a fixed order that _paintTooltip() relies on: name, size with share, then file
// count or other figure, then the note on unscanned folders. A folder can reach four lines, a file
// three at the most.
QStringList TreemapCanvas::_tooltip(const TreemapTile& tile) const {
    const FsNode& n = tile.node;
    const std::int64_t folder = _node.shownBytes(_onDisk);
    const double share = folder == 0 ? 0.0
                                     : std::min(1.0, static_cast<double>(n.shownBytes(_onDisk)) /
                                                         static_cast<double>(folder));
    QStringList lines{QString::fromStdString(n.name),
                      tr("%1 · %2 of folder")
                          .arg(QString::fromStdString(Format::bytes(n.shownBytes(_onDisk))),
                               QString::fromStdString(Format::percent(share)))};
    if (n.isDir) lines << tr("%1 files").arg(QString::fromStdString(Format::count(n.fileCount)));
    // The other figure, when it tells a notably different story (not for the rest of a listing,
    // whose figure is a difference of sums).
    if (!n.isRollup && n.diskBytes && Format::differsNotably(n.sizeBytes, *n.diskBytes)) {
        const QString other =
            _onDisk ? tr("%1 apparent").arg(QString::fromStdString(Format::bytes(n.sizeBytes)))
                    : tr("≈ %1 on disk").arg(QString::fromStdString(Format::bytes(*n.diskBytes)));
        // A folder already has its file count at index 2, so the figure joins that line; a file
        // gets a line of its own.
        if (n.isDir)
            lines[2] += QStringLiteral(" · ") + other;
        else
            lines << other;
    }
    // Entries of no size get no tile; their folder's tooltip says what was left out.
    if (n.isDir && !n.isRollup) {
        // The slash keeps siblings apart: for /a/b the prefix /a/b/ matches /a/b/c but not /a/bc.
        const std::string prefix = n.path + "/";
        std::vector<const FsNode*> inside;
        for (const FsNode& u : _unscanned)
            if (u.path == n.path || u.path.rfind(prefix, 0) == 0) inside.push_back(&u);
        if (inside.size() == 1)
            lines << tr("%1: %2").arg(QString::fromStdString(inside[0]->name),
                                      coreText(unscannedLabel(inside[0]->unscanned)));
        else if (inside.size() > 1)
            lines << tr("%1 folders inside not scanned")
                         .arg(QString::fromStdString(Format::count(std::int64_t(inside.size()))));
    }
    return lines;
}

// An index out of range clears the focus. A valid one also becomes the hovered tile, with the
// tile's centre as pointer position, so keyboard users get the same highlight and tooltip.
void TreemapCanvas::setFocusedTile(int index) {
    if (index < 0 || index >= static_cast<int>(_tiles.size())) index = -1;
    _focused = index;
    if (index >= 0) {
        _hoverPosition = _tiles[static_cast<std::size_t>(index)].rect.center();
        _hovered = index;
    }
    update();
    _announceFocus();
}

void TreemapCanvas::_announceFocus() {
    if (_focused < 0 || !hasFocus() || !QAccessible::isActive()) return;
    QAccessibleEvent ev(this, QAccessible::Focus);
    ev.setChild(_focused);
    QAccessible::updateAccessibility(&ev);
}

void TreemapCanvas::_setHovered(int index) {
    if (index == _hovered) {
        update();  // the tooltip follows the pointer
        return;
    }
    _hovered = index;
    update();
}

void TreemapCanvas::paintEvent(QPaintEvent*) {
    _relayout(size());
    const bool dark = AppTheme::current().isDark();
    // The tiles are painted once per layout and theme; hover and focus draw over that picture.
    const qreal dpr = devicePixelRatioF();
    if (_layer.isNull() || _layerDark != dark || _layer.devicePixelRatio() != dpr) {
        // The pixmap is sized in device pixels: a 400 by 300 canvas at ratio 2 needs 800 by 600 to
        // stay sharp.
        _layer = QPixmap((QSizeF(size()) * dpr).toSize());
        _layer.setDevicePixelRatio(dpr);
        _layer.fill(Qt::transparent);
        QPainter lp(&_layer);
        // Passing -1 for both indexes keeps hover and focus out of the cached picture.
        detail::TreemapPainter(_tiles, _node.shownBytes(_onDisk), -1, dark, -1, _onDisk).paint(lp);
        _layerDark = dark;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _layer);
    const int focused = hasFocus() ? _focused : -1;
    const detail::TreemapPainter over(_tiles, _node.shownBytes(_onDisk), _hovered, dark, focused,
                                      _onDisk);
    // paintTile() ignores -1, so neither call needs a guard; a tile that is both hovered and
    // focused is painted just once, with both marks.
    over.paintTile(p, _hovered);
    if (focused != _hovered) over.paintTile(p, focused);
    if (_hovered >= 0) _paintTooltip(p, _tiles[static_cast<std::size_t>(_hovered)]);
}

void TreemapCanvas::_paintTooltip(QPainter& p, const TreemapTile& tile) const {
    const AppTheme& theme = AppTheme::current();
    const QPointF at = tooltipPosition(_hoverPosition, QSizeF(size()));
    const QStringList lines = _tooltip(tile);
    const bool threeLines = lines.size() > 2;
    const bool fourLines = lines.size() > 3;
    // The box is as tall as its lines need; only a note on unscanned folders goes past the
    // height placement assumes.
    const double height = fourLines    ? kTooltipHeight + 15
                          : threeLines ? kTooltipHeight
                                       : kTooltipHeight - 16;
    const QRectF box(at, QSizeF(kTooltipWidth, height));
    p.setRenderHint(QPainter::Antialiasing);
    paintShadow(p, box, 10, theme.isDark());
    p.setBrush(theme.tooltipBackground);
    if (theme.tooltipBorder.alpha() > 0)
        p.setPen(QPen(theme.tooltipBorder, 1));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const double inner = kTooltipWidth - 24;
    const double x = box.left() + 12;
    double y = box.top() + 12;
    const IconName glyph = tile.node.isDir ? IconName::folder : IconName::file;
    p.drawPixmap(
        QPointF(x, y + 1),
        icons::pixmap(glyph, QColor::fromRgb(tokens::treemapTooltipIcon), 15, devicePixelRatioF()));
    QFont nameFont = theme.font(TextStyle::titleSmall);
    p.setFont(nameFont);
    p.setPen(QColor(Qt::white));
    const QFontMetricsF nm(nameFont);
    p.drawText(QRectF(x + 21, y, inner - 21, 17), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(lines[0], Qt::ElideRight, inner - 21));
    y += 20;
    QFont second = theme.font(TextStyle::labelMedium);
    second.setWeight(QFont::Normal);
    p.setFont(second);
    QColor c(Qt::white);
    c.setAlphaF(0.72f);
    p.setPen(c);
    p.drawText(QRectF(x, y, inner, 15), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(second).elidedText(lines[1], Qt::ElideRight, inner));
    if (!threeLines) return;
    y += 17;
    QFont third = theme.font(TextStyle::labelSmall);
    third.setWeight(QFont::Normal);
    p.setFont(third);
    c.setAlphaF(0.55f);
    p.setPen(c);
    p.drawText(QRectF(x, y, inner, 13), Qt::AlignLeft | Qt::AlignVCenter, lines[2]);
    if (!fourLines) return;
    // This step equals the 15 added to the box height for a fourth line, so the two have to change
    // together.
    y += 15;
    p.setPen(QColor::fromRgb(tokens::treemapTooltipIcon));
    p.drawText(QRectF(x, y, inner, 13), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(third).elidedText(lines[3], Qt::ElideRight, inner));
}

void TreemapCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _layer = QPixmap();
    _relayout(size());
}

void TreemapCanvas::mouseMoveEvent(QMouseEvent* event) {
    _hoverPosition = event->position();
    _setHovered(_hitTest(_hoverPosition));
}

void TreemapCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _setHovered(-1);
}

void TreemapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int i = _hitTest(event->position());
    if (i < 0) return;
    // A copy, because the callback may call setNode() and replace the tile this would refer to.
    const FsNode node = _tiles[static_cast<std::size_t>(i)].node;
    if (drillable(node) && _onDrill) _onDrill(node);
}

// Finds the closest drawn tile in the direction of an arrow key, or -1. Sideways distance counts
// double: a tile 100 ahead and 40 aside scores 180 and loses to one 150 ahead in line, at 150.
// Equal scores go to the lower index.
int TreemapCanvas::_neighbour(int from, int key) const {
    const QPointF c = _tiles[static_cast<std::size_t>(from)].rect.center();
    const QRectF& fr = _tiles[static_cast<std::size_t>(from)].rect;
    int best = -1;
    double bestScore = std::numeric_limits<double>::infinity();
    for (int i = 0; i < static_cast<int>(_tiles.size()); ++i) {
        if (i == from) continue;
        const QRectF& r = _tiles[static_cast<std::size_t>(i)].rect;
        if (r.width() <= 2 || r.height() <= 2) continue;  // not drawn, so not a stop
        const QPointF d = r.center() - c;
        double along = 0, across = 0;
        bool ahead = false;
        switch (key) {
            case Qt::Key_Right:
                // Half a pixel of tolerance lets tiles that share an edge count as ahead in spite
                // of rounding.
                ahead = r.left() >= fr.right() - 0.5;
                along = d.x();
                across = std::abs(d.y());
                break;
            case Qt::Key_Left:
                ahead = r.right() <= fr.left() + 0.5;
                along = -d.x();
                across = std::abs(d.y());
                break;
            case Qt::Key_Down:
                ahead = r.top() >= fr.bottom() - 0.5;
                along = d.y();
                across = std::abs(d.x());
                break;
            case Qt::Key_Up:
                ahead = r.bottom() <= fr.top() + 0.5;
                along = -d.y();
                across = std::abs(d.x());
                break;
            default:
                break;
        }
        if (!ahead) continue;
        const double score = along + 2 * across;
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

void TreemapCanvas::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(_tiles.size());
    if (count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            if (_focused < 0) {
                setFocusedTile(0);
            } else {
                const int n = _neighbour(_focused, event->key());
                // With no neighbour that way the key is still consumed, and the focus stays where
                // it is.
                if (n >= 0) setFocusedTile(n);
            }
            return;
        }
        case Qt::Key_Home:
            setFocusedTile(0);
            return;
        case Qt::Key_End:
            setFocusedTile(count - 1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (_focused >= 0) {
                const FsNode node = _tiles[static_cast<std::size_t>(_focused)].node;
                if (drillable(node) && _onDrill) _onDrill(node);
            }
            return;
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

void TreemapCanvas::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Arriving by keyboard (or with the window) lands on the first tile; a click has its own.
    if (event->reason() != Qt::MouseFocusReason && _focused < 0 && !_tiles.empty())
        setFocusedTile(0);
    // Covers a return to a tile that kept its focus index while the widget was without focus.
    _announceFocus();
    update();
}

void TreemapCanvas::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // _focused is kept, so coming back resumes at the same tile unless a new layout has cleared
    // it; paintEvent() leaves out its ring in the meantime.
    if (!underMouse()) _hovered = -1;  // the keyboard's tooltip goes with the focus
    update();
}

}  // namespace vantorra
