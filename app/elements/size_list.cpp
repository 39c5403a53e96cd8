/*
 * Shows a folder's entries as an expandable list with tick boxes and sizes, and runs actions on
 * one row or on the ticked paths. SizeListModel grows a tree of SizeListItem on demand; the
 * delegate paints it and SizeTreeView hit-tests it with the same RowGeometry. The tree view only
 * reports gestures through callbacks, which SizeListView connects to the model, the session and
 * the removal actions. Ticks live in the scan session, so rows keep no copy of them. setFolder()
 * frees the old rows, so item pointers and plain indexes taken before it must not be used
 * afterwards.
 */
#include "elements/size_list.h"

#include "elements/badge.h"
#include "elements/core_text.h"
#include "elements/item_rows_accessible.h"
#include "elements/layout.h"
#include "elements/read_only_paths.h"
#include "elements/removal_actions.h"
#include "elements/size_bar.h"
#include "services/scan/scan_store.h"
#include "state/app_state.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"
#include "theme/styles.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace vantorra {

namespace {

QString revealLabel() {
#ifdef Q_OS_MACOS
    return QCoreApplication::translate("vantorra::SizeListView", "Reveal in Finder");
#else
    return QCoreApplication::translate("vantorra::SizeListView", "Show in File Manager");
#endif
}

QColor tickedTint(const AppTheme& t) {
    QColor c = QColor::fromRgb(tokens::tickedRow);
    if (t.isDark()) c.setAlphaF(tokens::tickedRowDarkOpacity);
    return c;
}

}  // namespace

namespace detail {

// ---- SizeListModel

SizeListModel::SizeListModel(AppState& state, ChildrenFn childrenOf, QObject* parent)
    : QAbstractItemModel(parent),
      _state(state),
      _childrenOf(std::move(childrenOf)),
      _root(std::make_unique<SizeListItem>()) {}

// Answers from the node's stored counts, so no children are fetched to decide whether a row gets a
// chevron. Fetching, item flags, clicks and restored expansion use this same test and therefore
// agree on which rows open.
bool SizeListModel::expandable(const FsNode& node) {
    return node.isDir && !node.isRollup && (node.dirCount >= 1 || node.fileCount >= 1);
}

double SizeListModel::share(const SizeListItem& item) {
    // Guards the division when the parent has no size. An entry of 30 bytes in a parent of 120
    // gives 0.25; one of 150 in the same parent is capped at 1.0.
    if (item.parentBytes <= 0) return 0;
    return std::min(1.0, static_cast<double>(item.node.shownBytes(item.onDisk)) /
                             static_cast<double>(item.parentBytes));
}

// Gives the size figure the row does not lead with: the apparent size in an on-disk list, the
// on-disk size otherwise. It is empty for rollups, for entries that were not scanned, when no
// on-disk size is known and when the two figures do not differ notably. Callers treat an empty
// string as nothing to show.
QString SizeListModel::otherFigure(const SizeListItem& item) {
    const FsNode& n = item.node;
    if (n.isRollup || n.unscanned != Unscanned::no || !n.diskBytes ||
        !Format::differsNotably(n.sizeBytes, *n.diskBytes))
        return {};
    return item.onDisk ? tr("%1 apparent").arg(qs(Format::bytes(n.sizeBytes)))
                       : tr("≈ %1 on disk").arg(qs(Format::bytes(*n.diskBytes)));
}

// Turns nodes into rows below `parent` and marks it as loaded. It sends no model signals, so the
// caller must wrap it in a model reset or a row insertion. Each row is a separate heap object,
// which keeps the raw pointers in _byPath, in the children and in model indexes valid when the
// vector moves its elements.
void SizeListModel::_adopt(SizeListItem& parent, std::vector<FsNode> children) {
    // Read largest first by apparent size; on disk the order can differ. A rollup stays last.
    if (_onDisk)
        std::stable_sort(children.begin(), children.end(), [](const FsNode& a, const FsNode& b) {
            // If just one of the two is a rollup, `a` comes first only when `b` is that rollup, so
            // a rollup sinks below even smaller entries. The stable sort leaves equal sizes in the
            // order they arrived.
            if (a.isRollup != b.isRollup) return b.isRollup;
            return a.shownBytes(true) > b.shownBytes(true);
        });
    parent.children.reserve(children.size());
    for (auto& c : children) {
        auto item = std::make_unique<SizeListItem>();
        item->node = std::move(c);
        item->parent = &parent;
        // The size before the push is the new row's position: 0 for the first child, 1 for the
        // second. parent() and indexOf() build indexes from this number, so it must match the
        // place in the vector.
        item->row = static_cast<int>(parent.children.size());
        item->depth = parent.depth + 1;
        // The parent's size is taken in the same measure that is stored in `onDisk` on the next
        // line, so share() divides figures of one kind.
        item->parentBytes = parent.node.shownBytes(_onDisk);
        item->onDisk = _onDisk;
        // Entries without a path stay out of the map, so looking up an empty path finds nothing.
        if (!item->node.path.empty()) _byPath[item->node.path] = item.get();
        parent.children.push_back(std::move(item));
    }
    parent.loaded = true;
}

// Replaces all rows with those of `folder`. The reset begins before anything is freed because
// views hold indexes that point into the old rows. `folder` must not be a node inside those rows,
// since they are destroyed before it is copied.
void SizeListModel::setFolder(const FsNode& folder) {
    beginResetModel();
    // The map holds plain pointers to the rows, so it is emptied before the rows go.
    _byPath.clear();
    _root = std::make_unique<SizeListItem>();
    _root->node = folder;
    std::vector<FsNode> children = std::move(_root->node.children);
    _root->node.children.clear();
    // Children that came with the folder are used as they are; the lookup is asked only when there
    // are none and a lookup was given.
    if (children.empty() && _childrenOf) children = _childrenOf(_root->node);
    _root->node.children.clear();
    _adopt(*_root, std::move(children));
    endResetModel();
}

// Loads a folder's rows right away for callers that need them before expanding. Calling it again
// is harmless: once `loaded` is set, canFetchMore() says no.
void SizeListModel::ensureLoaded(const QModelIndex& index) {
    if (canFetchMore(index)) fetchMore(index);
}

// An index carries a pointer to its row object, so this is a plain cast with no lookup. The
// invalid index, which stands for the top level, gives null, and callers have to check for that.
SizeListItem* SizeListModel::itemOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<SizeListItem*>(index.internalPointer()) : nullptr;
}

const SizeListItem* SizeListModel::itemForPath(const std::string& path) const {
    auto it = _byPath.find(path);
    return it == _byPath.end() ? nullptr : it->second;
}

QModelIndex SizeListModel::indexOf(const SizeListItem* item) const {
    // The root item is not a row of its own; Qt represents it by the invalid index.
    if (!item || item == _root.get()) return {};
    return createIndex(item->row, 0, const_cast<SizeListItem*>(item));
}

QModelIndex SizeListModel::index(int row, int column, const QModelIndex& parent) const {
    const SizeListItem* p = parent.isValid() ? itemOf(parent) : _root.get();
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex SizeListModel::parent(const QModelIndex& child) const {
    const SizeListItem* item = itemOf(child);
    // Top-level rows have the hidden root as their parent, and that is reported as the invalid
    // index. For deeper rows the stored row number avoids a search through the siblings.
    if (!item || !item->parent || item->parent == _root.get()) return {};
    return createIndex(item->parent->row, 0, item->parent);
}

int SizeListModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    const SizeListItem* p = parent.isValid() ? itemOf(parent) : _root.get();
    return static_cast<int>(p->children.size());
}

int SizeListModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool SizeListModel::hasChildren(const QModelIndex& parent) const {
    // The root is filled at once by setFolder(), so its rows are counted directly. Other folders
    // answer from their counts until loaded and from their real rows afterwards, so a folder whose
    // fetch brought nothing is then reported as childless.
    if (!parent.isValid()) return !_root->children.empty();
    const SizeListItem* item = itemOf(parent);
    return item->loaded ? !item->children.empty() : expandable(item->node);
}

bool SizeListModel::canFetchMore(const QModelIndex& parent) const {
    // The top level never loads late, because setFolder() adopts all of its children.
    if (!parent.isValid()) return false;
    const SizeListItem* item = itemOf(parent);
    return !item->loaded && expandable(item->node);
}

// Loads one folder's children when the view or ensureLoaded() asks. The lookup runs before the
// insertion is announced, because beginInsertRows() needs the final count: 5 children are
// announced as rows 0 to 4.
void SizeListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    SizeListItem* item = itemOf(parent);
    std::vector<FsNode> children = _childrenOf ? _childrenOf(item->node) : std::vector<FsNode>{};
    item->node.children.clear();  // the rows hold them from now on
    // With no children the announced range would run from 0 to -1, which is not a valid insertion.
    // Setting `loaded` here also keeps the lookup from being asked again at each expansion.
    if (children.empty()) {
        item->loaded = true;
        return;
    }
    beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
    _adopt(*item, std::move(children));
    endInsertRows();
}

QVariant SizeListModel::data(const QModelIndex& index, int role) const {
    const SizeListItem* item = itemOf(index);
    if (!item) return {};
    const FsNode& n = item->node;
    switch (role) {
        case Qt::DisplayRole:
            return qs(n.name);
        case Qt::CheckStateRole:
            // A rollup answers with no check state at all, which differs from unticked: it cannot
            // be selected.
            if (n.isRollup) return {};
            return _state.scan().isSelected(n.path) ? Qt::Checked : Qt::Unchecked;
        // Reads out the row in the order name, size and share, then either the reason it was not
        // scanned or a folder's file count, and last the other size figure if there is one. It
        // should change together with the delegate's paint(), which shows the same facts.
        case Qt::AccessibleTextRole: {
            QString text = qs(n.name) + QStringLiteral(", ") +
                           qs(Format::bytes(n.shownBytes(item->onDisk))) + QStringLiteral(", ") +
                           qs(Format::percent(share(*item)));
            if (n.unscanned != Unscanned::no)
                text += QStringLiteral(", ") + coreText(unscannedLabel(n.unscanned));
            else if (n.isDir && !n.isRollup)
                text += QStringLiteral(", ") + tr("%1 files").arg(qs(Format::count(n.fileCount)));
            if (const QString other = otherFigure(*item); !other.isEmpty())
                text += QStringLiteral(", ") + other;
            return text;
        }
        case Qt::AccessibleDescriptionRole:
            if (n.isRollup) return {};
            return tr("Select %1").arg(qs(n.name));
        case Qt::ToolTipRole:
            if (n.unscanned != Unscanned::no)
                return qs(n.path) + QStringLiteral("\n") + coreText(unscannedLabel(n.unscanned));
            return qs(n.isRollup ? n.name : n.path);
        default:
            return {};
    }
}

// Accepts only check state changes on ordinary rows. The tick goes into the scan session under the
// entry's path, and dataChanged() then makes the view repaint the row and announce the new state.
// Any value other than Qt::Checked unticks.
bool SizeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    SizeListItem* item = itemOf(index);
    if (!item || role != Qt::CheckStateRole || item->node.isRollup) return false;
    _state.scan().setSelected(item->node.path, value.toInt() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags SizeListModel::flags(const QModelIndex& index) const {
    const SizeListItem* item = itemOf(index);
    if (!item) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!item->node.isRollup) f |= Qt::ItemIsUserCheckable;
    // Tells the view that it need not ask such a row for children.
    if (!expandable(item->node)) f |= Qt::ItemNeverHasChildren;
    return f;
}

// ---- geometry

RowGeometry RowGeometry::of(const QRect& row, int depth) {
    // All positions within a row come from here, for painting as well as for hit tests, so a
    // changed number moves the drawing and its click target together. Each level indents by 18
    // pixels: with the row starting at 0, depth 2 puts the check box at 48, the chevron at 74 and
    // the icon at 98.
    RowGeometry g;
    const int x0 = row.left() + depth * 18 + 12;
    const int cy = row.center().y();
    g.check = QRect(x0, cy - 9, 18, 18);
    g.chevron = QRect(x0 + 26, cy - 9, 18, 18);
    g.icon = QRect(x0 + 50, cy - 9, 18, 18);
    // Right-hand columns, from the edge in: menu, size, percent, bar.
    const int right = row.right() - 8;
    g.menu = QRect(right - 30, cy - 15, 30, 30);
    g.size = QRect(g.menu.left() - 8 - 76, row.top(), 76, row.height());
    g.percent = QRect(g.size.left() - 10 - 44, row.top(), 44, row.height());
    // The bar takes a quarter of the width beyond 420 pixels, kept between 40 and 140. A row 800
    // wide gives 95; at 580 and below it stays at 40, and from 980 up at 140.
    const int barWidth = std::clamp((row.width() - 420) / 4, 40, 140);
    g.bar = QRect(g.percent.left() - 8 - barWidth, row.top(), barWidth, row.height());
    const int nameLeft = g.icon.right() + 10;
    // The name gets what is left between the icon and the bar. On a narrow or deeply nested row
    // that could go below zero, so it stops at 0.
    g.name = QRect(nameLeft, row.top(), std::max(0, g.bar.left() - 16 - nameLeft), row.height());
    return g;
}

// ---- SizeListDelegate

SizeListDelegate::SizeListDelegate(AppState& state, QObject* parent)
    : QStyledItemDelegate(parent), _state(state) {}

// The height must be the same for each row, because the tree view is set to uniform row heights
// and measures only one of them.
QSize SizeListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {400, kRowHeight};
}

// Paints the whole row itself without calling the base class, so the style adds no selection or
// check box of its own. Backgrounds come first, then the focus ring and hairline, then the part
// that differs between rollups and entries, and last the bar, percent and size that both share.
// Pen, brush and font are changed along the way, so the painter is saved and restored around it
// all.
void SizeListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const SizeListItem* item = SizeListModel::itemOf(index);
    if (!item) return;
    const AppTheme& t = AppTheme::current();
    const FsNode& n = item->node;
    const QRect row = option.rect;
    const RowGeometry g = RowGeometry::of(row, item->depth);
    const bool ticked = !n.isRollup && _state.scan().isSelected(n.path);
    // Icons are rendered for the device's pixel ratio so that they stay sharp on high-density
    // screens.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (ticked) p->fillRect(row, tickedTint(t));
    // The hover wash is nearly transparent and lies over the tick tint, so a ticked row still
    // shows that the pointer is on it.
    if (option.state & QStyle::State_MouseOver) {
        QColor wash = t.isDark() ? QColor(Qt::white) : t.text;
        wash.setAlphaF(t.isDark() ? 0.04f : 0.03f);
        p->fillRect(row, wash);
    }
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(t.primary, 1.5));
        // The pen is centred on its outline, so the inset of 1.5 keeps the whole stroke inside the
        // row, where the neighbouring rows cannot paint over it.
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(row).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
    // Hairline between rows.
    p->setPen(QPen(t.line, 1));
    p->drawLine(row.bottomLeft(), row.bottomRight());

    if (n.isRollup) {
        // 62 is the 12 pixel margin plus the 50 pixel icon offset from RowGeometry, which lines
        // the rollup's icon up with those of its siblings. It must follow if that geometry
        // changes.
        const int x = row.left() + item->depth * 18 + 62;
        const QRect icon(x, g.icon.top(), 18, 18);
        p->drawPixmap(icon.topLeft(), icons::pixmap(IconName::moreHoriz, t.textMuted, 18, dpr));
        QFont f = t.font(TextStyle::bodyMedium);
        f.setItalic(true);
        p->setFont(f);
        p->setPen(t.textMuted);
        const QRect name(icon.right() + 10, row.top(),
                         std::max(0, g.bar.left() - 16 - icon.right() - 10), row.height());
        p->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(qs(n.name), Qt::ElideRight, name.width()));
    } else {
        // Check box.
        const QRectF box = QRectF(g.check).adjusted(0.5, 0.5, -0.5, -0.5);
        if (ticked) {
            p->setPen(Qt::NoPen);
            p->setBrush(t.primary);
            p->drawRoundedRect(box, 4, 4);
            QPainterPath check;
            check.moveTo(box.left() + 4, box.center().y() + 0.5);
            check.lineTo(box.left() + 7.5, box.bottom() - 4.5);
            check.lineTo(box.right() - 3.5, box.top() + 5);
            p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->setBrush(Qt::NoBrush);
            p->drawPath(check);
        } else {
            p->setPen(QPen(t.textMuted, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        if (SizeListModel::expandable(n)) {
            // Only the view knows whether a row is open. When painted for a widget that is not a
            // tree view, the chevron shows as closed.
            const auto* view = qobject_cast<const QTreeView*>(option.widget);
            const bool open = view && view->isExpanded(index);
            p->drawPixmap(g.chevron.topLeft(),
                          icons::pixmap(open ? IconName::chevronDown : IconName::chevronRight,
                                        t.textMuted, 18, dpr));
        }
        // Links are tested before folders, so a link that also counts as a folder still gets the
        // link glyph.
        const IconName glyph = n.isSymlink ? IconName::link
                               : n.isDir   ? IconName::folder
                                           : IconName::file;
        const QColor glyphColor = n.isSymlink ? t.textMuted : n.isDir ? t.primary : t.textMuted;
        p->drawPixmap(g.icon.topLeft(), icons::pixmap(glyph, glyphColor, 18, dpr));

        // Name, then the extension badge (files) or the file count (folders).
        QFont nameFont = t.font(TextStyle::bodyMedium);
        if (n.isDir) nameFont.setWeight(QFont::DemiBold);
        const QFontMetrics nm(nameFont);
        QString extra;
        QFont extraFont = t.font(TextStyle::labelSmall);
        extraFont.setWeight(QFont::Normal);
        int extraWidth = 0;
        QString badge;
        // One kind of extra is chosen, the first that applies: the reason an entry was not
        // scanned, a folder's file count, the other size figure of a file, and last the extension
        // badge. A file whose two sizes differ notably therefore shows the figure in place of its
        // badge. The added 10 is the gap between the name and the extra.
        if (n.unscanned != Unscanned::no) {
            extra = coreText(unscannedLabel(n.unscanned));
            extraWidth = QFontMetrics(extraFont).horizontalAdvance(extra) + 10;
        } else if (n.isDir) {
            extra = QCoreApplication::translate("vantorra::SizeListModel", "%1 files")
                        .arg(qs(Format::count(n.fileCount)));
            if (const QString other = SizeListModel::otherFigure(*item); !other.isEmpty())
                extra += QStringLiteral(" · ") + other;
            extraWidth = QFontMetrics(extraFont).horizontalAdvance(extra) + 10;
        } else if (const QString other = SizeListModel::otherFigure(*item); !other.isEmpty()) {
            extra = other;
            extraWidth = QFontMetrics(extraFont).horizontalAdvance(extra) + 10;
        } else if (!n.isSymlink && !n.extension().empty()) {
            badge = qs(n.extension()).toUpper();
            extraWidth = Badge2::sizeFor(badge).width() + 10;
        }
        // The extra gets its room first and the name is shortened to fit the rest. With a name
        // column of 300 and a text of 70, extraWidth is 80 and the name may use 220. A name that
        // needs only 120 puts the extra at 130 from the column's left edge.
        const int nameRoom = std::max(0, g.name.width() - extraWidth);
        const QString name = nm.elidedText(qs(n.name), Qt::ElideRight, nameRoom);
        const int nameWidth = nm.horizontalAdvance(name);
        p->setFont(nameFont);
        p->setPen(t.text);
        p->drawText(QRect(g.name.left(), row.top(), nameRoom, row.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, name);
        const int extraLeft = g.name.left() + nameWidth + 10;
        // A badge is drawn whole or not at all. The left side is its right edge without the gap,
        // and the + 1 is there because QRect::right() lies one pixel inside the real edge. Text
        // extras are instead drawn into whatever width remains.
        if (!badge.isEmpty() && extraLeft + extraWidth - 10 <= g.name.right() + 1) {
            const QSize bs = Badge2::sizeFor(badge);
            Badge2::paint(*p, QRect(QPoint(extraLeft, row.center().y() - bs.height() / 2), bs),
                          badge, std::nullopt, false);
        } else if (!extra.isEmpty()) {
            p->setFont(extraFont);
            p->setPen(t.textMuted);
            p->drawText(
                QRect(extraLeft, row.top(), std::max(0, g.name.right() - extraLeft), row.height()),
                Qt::AlignLeft | Qt::AlignVCenter, extra);
        }
        // The 18 pixel icon is centred in the 30 pixel menu area, which leaves 6 on each side.
        p->drawPixmap(g.menu.left() + 6, g.menu.top() + 6,
                      icons::pixmap(IconName::moreVert, t.textMuted, 18, dpr));
    }

    // Share and size, the same for rollup rows.
    const double share = SizeListModel::share(*item);
    SizeBar::paint(*p, g.bar, share);
    QFont pf = t.font(TextStyle::labelMedium);
    pf.setWeight(QFont::Normal);
    p->setFont(pf);
    p->setPen(t.textMuted);
    p->drawText(g.percent, Qt::AlignRight | Qt::AlignVCenter, qs(Format::percent(share)));
    p->setFont(t.font(TextStyle::labelLarge));
    p->setPen(n.isRollup ? t.textMuted : t.text);
    p->drawText(g.size, Qt::AlignRight | Qt::AlignVCenter,
                qs(Format::bytes(n.shownBytes(item->onDisk))));
    p->restore();
}

// ---- SizeTreeView

namespace {

// Rows for assistive tools: "Toggle" ticks an entry, "Expand or collapse" opens a folder in
// place, each as a click does.
QAccessibleInterface* sizeTreeAccessibleFactory(const QString& key, QObject* object) {
    // Qt offers objects of many classes to an installed factory, and null means that this one does
    // not handle them. The key is the full class name with its namespaces, so renaming or moving
    // SizeTreeView means changing this string too.
    if (key != QLatin1String("vantorra::detail::SizeTreeView") || !object) return nullptr;
    auto* view = static_cast<SizeTreeView*>(object);
    RowBehaviour rows;
    rows.state = [view](const QModelIndex& index, QAccessible::State& s) {
        const auto* item = SizeListModel::itemOf(index);
        if (!item || !SizeListModel::expandable(item->node)) return;
        s.expandable = true;
        s.expanded = view->isExpanded(index);
    };
    // Offers only what the row can do. A rollup is neither checkable nor expandable and so gets no
    // actions from here.
    rows.actions = [](const QModelIndex& index) {
        QStringList names;
        if (index.flags() & Qt::ItemIsUserCheckable)
            names << QAccessibleActionInterface::toggleAction();
        const auto* item = SizeListModel::itemOf(index);
        if (item && SizeListModel::expandable(item->node)) names << expandAction();
        return names;
    };
    // The callbacks run directly, so an expansion asked for here does not wait out the
    // double-click time as a mouse click does.
    rows.run = [view](const QModelIndex& index, const QString& name) {
        if (name == QAccessibleActionInterface::toggleAction() && view->onToggleTick)
            view->onToggleTick(index);
        else if (name == expandAction() && view->onToggleExpand)
            view->onToggleExpand(index);
    };
    return new ItemRowsAccessible(view, QAccessible::TreeItem, std::move(rows));
}

}  // namespace

SizeTreeView::SizeTreeView(QWidget* parent) : QTreeView(parent), _expandTimer(new QTimer(this)) {
    // The local static installs the factory when the first view is built and keeps later views
    // from installing it again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&sizeTreeAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setIndentation(0);  // rows draw their own indent
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setHeaderHidden(true);
    // Ticks take the place of Qt's selection. The current row still moves and marks where the
    // keyboard acts.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click enters a folder, so Qt must not expand the row on it as well.
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setAllColumnsShowFocus(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_Hover);
    // Rows paint their own washes; the panel behind shows through (and keeps its round corners).
    setStyleSheet(styles::bare(QStringLiteral("QTreeView")));
    viewport()->setAutoFillBackground(false);
    setAccessibleName(tr("Entries"));
    _expandTimer->setSingleShot(true);
    connect(_expandTimer, &QTimer::timeout, this, &SizeTreeView::_expandNow);
    // Names the flag that changes and not its new value, which is why expanding and collapsing
    // pass the same state.
    QAccessible::State opened;
    opened.expanded = true;
    connect(this, &QTreeView::expanded, this,
            [this, opened](const QModelIndex& i) { announceRowState(this, i, opened); });
    connect(this, &QTreeView::collapsed, this,
            [this, opened](const QModelIndex& i) { announceRowState(this, i, opened); });
}

void SizeTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    // Only changes that name the check role are announced, as setData() does. The base class has
    // already handled the change by then.
    if (!roles.contains(Qt::CheckStateRole)) return;
    QAccessible::State ticked;
    ticked.checked = true;
    announceShownRowStates(this, topLeft, bottomRight, ticked);
}

// Runs the waiting expansion, either when the timer fires or early when another folder is clicked.
// The index is taken out of the member before the callback runs, so nothing stays pending. It is
// persistent: if the model is reset during the wait it turns invalid and nothing expands.
void SizeTreeView::_expandNow() {
    _expandTimer->stop();
    const QModelIndex index = std::exchange(_expandIndex, QPersistentModelIndex());
    if (index.isValid() && onToggleExpand) onToggleExpand(index);
}

QRect SizeTreeView::menuRect(const QModelIndex& index) const {
    const SizeListItem* item = SizeListModel::itemOf(index);
    // The empty rectangle contains no point, so the hit tests fail for rollups without a check of
    // their own.
    if (!item || item->node.isRollup) return {};
    return RowGeometry::of(visualRect(index), item->depth).menu;
}

QRect SizeTreeView::checkRect(const QModelIndex& index) const {
    const SizeListItem* item = SizeListModel::itemOf(index);
    if (!item || item->node.isRollup) return {};
    // A forgiving target: the box's whole column, the row's full height.
    const QRect row = visualRect(index);
    const QRect box = RowGeometry::of(row, item->depth).check;
    // Six pixels are added on each side of the 18 pixel box, so the target is 30 wide. It ends 24
    // pixels after the box's left edge, just short of the chevron at 26.
    return QRect(box.left() - 6, row.top(), box.width() + 12, row.height());
}

// Only moves the current row; ticking, the menu and expansion act on release. The base class is
// not called, so its own press handling does not take part.
void SizeTreeView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) setCurrentIndex(index);
    event->accept();
}

void SizeTreeView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The flag is used up by the next release, whichever button that is, and therefore comes
    // before the button test.
    if (std::exchange(_afterDoubleClick, false)) return;
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    const SizeListItem* item = SizeListModel::itemOf(index);
    if (item->node.isRollup) return;  // reacts to no click
    // The check column and the menu area take precedence; the rest of a folder's row expands it.
    // On a file the rest of the row does nothing.
    if (checkRect(index).contains(pos)) {
        if (onToggleTick) onToggleTick(index);
    } else if (menuRect(index).contains(pos)) {
        if (onMenu) onMenu(index, viewport()->mapToGlobal(menuRect(index).bottomLeft()));
    } else if (SizeListModel::expandable(item->node)) {
        // The click that starts a double click must not toggle the folder being entered: the
        // expansion waits out the double-click time. A click on another folder does not wait
        // for the first one's time to run out.
        if (_expandTimer->isActive() && _expandIndex != index) _expandNow();
        _expandIndex = index;
        _expandTimer->start(QApplication::doubleClickInterval());
    }
}

void SizeTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    // The release that ends a double click is not a click of its own: after a drill-in it would
    // land on whatever row now sits under the pointer.
    _afterDoubleClick = true;
    // The click that began it expands nothing.
    _expandTimer->stop();
    _expandIndex = QPersistentModelIndex();
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const SizeListItem* item = SizeListModel::itemOf(index);
    // Only folders can be entered. The flag and the timer are dealt with above this return,
    // because the closing release arrives for files and rollups too.
    if (!item || !item->node.isDir || item->node.isRollup) return;
    // Double clicks on the tick column or the menu do not enter the folder. As their last release
    // is swallowed, a double click on a box ticks it once.
    if (checkRect(index).contains(pos) || menuRect(index).contains(pos)) return;
    if (onDrill) onDrill(index);
}

// Lets the keyboard do what the mouse does on the current row: Space ticks, Return and Enter go
// into a folder, and the Menu key or Shift+F10 opens the actions. These keys are accepted even
// when the row offers nothing, so they do not travel on to the parent. Others, such as the arrows
// or a plain F10, go to the base class.
void SizeTreeView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex index = currentIndex();
    const SizeListItem* item = SizeListModel::itemOf(index);
    switch (event->key()) {
        case Qt::Key_Space:
            if (item && !item->node.isRollup && onToggleTick) onToggleTick(index);
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (item && item->node.isDir && !item->node.isRollup && onDrill) onDrill(index);
            event->accept();
            return;
        case Qt::Key_Backspace:
            // An ignored key event is passed on to the parent widget.
            event->ignore();  // the page goes one crumb up
            return;
        case Qt::Key_Menu:
            if (item && !item->node.isRollup && onMenu)
                onMenu(index, viewport()->mapToGlobal(menuRect(index).bottomLeft()));
            event->accept();
            return;
        case Qt::Key_F10:
            if (event->modifiers() & Qt::ShiftModifier) {
                if (item && !item->node.isRollup && onMenu)
                    onMenu(index, viewport()->mapToGlobal(menuRect(index).bottomLeft()));
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QTreeView::keyPressEvent(event);
}

bool SizeTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        // The menu button is only painted, so it has no tooltip of its own. Passing its rectangle
        // hides the tip once the pointer leaves the button; elsewhere on the row the base class
        // shows the model's tooltip.
        if (index.isValid() && menuRect(index).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), tr("Actions"), viewport(), menuRect(index));
            return true;
        }
    }
    return QTreeView::viewportEvent(event);
}

}  // namespace detail

// ---- SizeListView

SizeListView::SizeListView(AppState& state, DrillFn onDrill, ChildrenFn childrenOf, QWidget* parent)
    : QWidget(parent), _state(state), _onDrill(std::move(onDrill)) {
    // The model and the delegate are children of this view and are deleted with it. The tree view
    // takes ownership of neither.
    _model = new detail::SizeListModel(state, std::move(childrenOf), this);
    _delegate = new detail::SizeListDelegate(state, this);

    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);

    _empty = ui::label(tr("This folder is empty."), TextStyle::bodyMedium, Tone::muted, this);
    _empty->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_empty);

    _list = new QWidget(this);
    auto* col = new QVBoxLayout(_list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    _header = new QWidget(_list);
    auto* hrow = new QHBoxLayout(_header);
    hrow->setContentsMargins(16, 8, 10, 8);
    hrow->setSpacing(6);
    _headerText = ui::label(QString(), TextStyle::labelLarge, Tone::secondary, _header);
    _selectAll = ui::button(ui::ButtonKind::text, tr("Select all in view"), _header);
    _clear = ui::button(ui::ButtonKind::text, tr("Clear"), _header);
    hrow->addWidget(_headerText, 1);
    hrow->addWidget(_selectAll);
    hrow->addWidget(_clear);
    col->addWidget(_header);
    auto* line = new QFrame(_list);
    line->setProperty("role", QStringLiteral("hline"));
    line->setFixedHeight(1);
    col->addWidget(line);

    _tree = new detail::SizeTreeView(_list);
    _tree->setModel(_model);
    _tree->setItemDelegate(_delegate);
    col->addWidget(_tree, 1);

    _actionBar = new QFrame(_list);
    _actionBar->setObjectName(QStringLiteral("sizeListActionBar"));
    auto* acol = new QVBoxLayout(_actionBar);
    acol->setContentsMargins(16, 10, 12, 10);
    acol->setSpacing(0);
    auto* arow = new QHBoxLayout;
    acol->addLayout(arow);
    arow->setContentsMargins(0, 0, 0, 0);
    arow->setSpacing(8);
    _actionText = ui::label(QString(), TextStyle::labelLarge, Tone::text, _actionBar);
    _reveal = ui::button(ui::ButtonKind::outlined, tr("Reveal"), IconName::openInNew, _actionBar);
    _bin = ui::button(ui::ButtonKind::outlined, tr("Move to Bin"), IconName::bin, _actionBar);
    _quarantine =
        ui::button(ui::ButtonKind::outlined, tr("Quarantine"), IconName::shield, _actionBar);
    _delete = ui::button(ui::ButtonKind::filled, tr("Delete permanently"), IconName::deleteForever,
                         _actionBar);
    _delete->setProperty("kind", QStringLiteral("danger"));
    arow->addWidget(_actionText, 1);
    arow->addWidget(_reveal);
    arow->addWidget(_bin);
    arow->addWidget(_quarantine);
    arow->addWidget(_delete);
    // Takes a function and not a list, so the paths are read from the session at the time of the
    // call.
    _readOnly = new ReadOnlyPathsBar(
        _state.scan(), [this] { return _state.scan().selectedPaths(); }, _actionBar);
    acol->addWidget(_readOnly);
    col->addWidget(_actionBar);
    _stack->addWidget(_list);

    auto restyle = [this] {
        const AppTheme& t = AppTheme::current();
        // The bar closes the panel: its lower corners follow the panel's rounding.
        _actionBar->setStyleSheet(
            styles::panelFootBar(QStringLiteral("QFrame#sizeListActionBar"), t));
        _tree->viewport()->update();
    };
    // The style sheet is built from the current theme's values, so it is set once here and again
    // on each theme change. The viewport update makes the delegate paint with the new colours.
    restyle();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, restyle);

    _tree->onToggleTick = [this](const QModelIndex& i) { _toggleTick(i); };
    _tree->onToggleExpand = [this](const QModelIndex& i) {
        const auto* item = detail::SizeListModel::itemOf(i);
        if (item) toggleExpanded(item->node.path);
    };
    _tree->onDrill = [this](const QModelIndex& i) {
        const auto* item = detail::SizeListModel::itemOf(i);
        if (item && _onDrill) {
            // Works on a copy, because entering a folder can lead to setFolder(), which frees the
            // row this node belongs to.
            const FsNode node = item->node;
            _onDrill(node);
        }
    };
    _tree->onMenu = [this](const QModelIndex& i, const QPoint& at) { openRowMenu(i, at); };
    // Open folders are recorded from the tree's own signals, so it makes no difference whether a
    // click, a key or an assistive tool opened them.
    connect(_tree, &QTreeView::expanded, this, &SizeListView::_onExpanded);
    connect(_tree, &QTreeView::collapsed, this, &SizeListView::_onCollapsed);

    connect(_selectAll, &QPushButton::clicked, this, &SizeListView::selectAllInView);
    connect(_clear, &QPushButton::clicked, this, [this] { _state.scan().clearSelectedPaths(); });
    connect(_reveal, &QPushButton::clicked, this,
            [this] { _runOnSelection(QStringLiteral("reveal")); });
    connect(_bin, &QPushButton::clicked, this, [this] { _runOnSelection(QStringLiteral("bin")); });
    connect(_quarantine, &QPushButton::clicked, this,
            [this] { _runOnSelection(QStringLiteral("quarantine")); });
    connect(_delete, &QPushButton::clicked, this,
            [this] { _runOnSelection(QStringLiteral("delete")); });
    sync();
}

void SizeListView::setOnDisk(bool onDisk) {
    _model->setOnDisk(onDisk);
}

// Shows another folder and reopens what was open in it before. The model reset drops the tree's
// open rows without sending `collapsed`, so _expanded survives it and can be applied to the new
// rows. Cached lookups are dropped as well, since their sizes may no longer hold.
void SizeListView::setFolder(const FsNode& folder) {
    _lookups.clear();
    _model->setFolder(folder);
    // While this is set, the `expanded` signals sent during the walk do not start a second walk
    // from _onExpanded().
    _restoring = true;
    _restoreExpansion({});
    _restoring = false;
    sync();
}

// Walks down through recorded folders only. With /a, /a/b and /c/d recorded but not /c, it opens
// /a and then /a/b, and leaves /c closed; /c/d opens once the user expands /c.
void SizeListView::_restoreExpansion(const QModelIndex& parent) {
    if (_expanded.empty()) return;
    const int rows = _model->rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex i = _model->index(r, 0, parent);
        const auto* item = detail::SizeListModel::itemOf(i);
        if (!detail::SizeListModel::expandable(item->node) || !_expanded.count(item->node.path))
            continue;
        // The children must exist as rows before the recursion can find the recorded ones among
        // them.
        _model->ensureLoaded(i);
        _tree->expand(i);
        _restoreExpansion(i);
    }
}

void SizeListView::_onExpanded(const QModelIndex& index) {
    const auto* item = detail::SizeListModel::itemOf(index);
    if (!item) return;
    _model->ensureLoaded(index);
    // insert() reports whether the path is new, so _expandedOrder gets no duplicates when a folder
    // is reopened by a restore.
    if (_expanded.insert(item->node.path).second) _expandedOrder.push_back(item->node.path);
    // Children that were expanded before (in an earlier visit) open again.
    if (!_restoring) {
        _restoring = true;
        _restoreExpansion(index);
        _restoring = false;
    }
}

// Forgets only the folder that was closed. Open folders below it stay recorded and come back when
// it is expanded again.
void SizeListView::_onCollapsed(const QModelIndex& index) {
    const auto* item = detail::SizeListModel::itemOf(index);
    if (!item || !_expanded.erase(item->node.path)) return;
    std::erase(_expandedOrder, item->node.path);
}

// Works for paths that have a row at present and does nothing for others. It does not touch
// _expanded itself: the tree's signals lead to _onExpanded() and _onCollapsed(), which do.
void SizeListView::toggleExpanded(const std::string& path) {
    const auto* item = _model->itemForPath(path);
    if (!item || !detail::SizeListModel::expandable(item->node)) return;
    const QModelIndex i = _model->indexOf(item);
    if (_tree->isExpanded(i)) {
        _tree->collapse(i);
    } else {
        _model->ensureLoaded(i);
        _tree->expand(i);
    }
}

// Lists the rows from top to bottom as the open folders show them, with each folder directly
// before its children. Loaded children of a closed folder are left out. The node pointers refer to
// the model's rows and hold only until the next setFolder().
std::vector<SizeListView::Row> SizeListView::_flatten() const {
    std::vector<Row> rows;
    std::function<void(const detail::SizeListItem&)> visit =
        [&](const detail::SizeListItem& parent) {
            for (const auto& c : parent.children) {
                rows.push_back({&c->node, c->depth, c->parentBytes});
                if (c->node.isDir && !c->node.isRollup && c->loaded &&
                    _expanded.count(c->node.path))
                    visit(*c);
            }
        };
    visit(_model->rootItem());
    return rows;
}

void SizeListView::selectAllInView() {
    std::vector<std::string> paths;
    for (const Row& r : _flatten())
        if (!r.node->path.empty()) paths.push_back(r.node->path);
    _state.scan().selectPaths(paths);
}

// Builds a removal target for each ticked path. Ticks can belong to folders that have no row here,
// so a path is looked for among the rows, then in _lookups and last in the scan store. A path
// found nowhere still yields a target, with size 0 and no modification time, so the targets keep
// pace with the selection.
std::vector<RemovalTarget> SizeListView::_collectTargets() const {
    std::vector<RemovalTarget> out;
    for (const std::string& path : _state.scan().selectedPaths()) {
        if (path.empty()) continue;
        if (const auto* item = _model->itemForPath(path)) {
            out.push_back({path, item->node.sizeBytes, item->node.lastModified, nullptr,
                           item->node.diskBytes});
            continue;
        }
        auto it = _lookups.find(path);
        if (it == _lookups.end()) {
            std::optional<RemovalTarget> found;
            if (ScanStore* store = _state.scan().store()) {
                if (auto node = store->nodeByPath(path))
                    found = RemovalTarget{path, node->sizeBytes, node->lastModified, nullptr,
                                          node->diskBytes};
            }
            // Misses are cached too, as an empty optional. sync() calls this method whenever
            // something is ticked, and without the cache it would ask the store again each time.
            it = _lookups.emplace(path, found).first;
        }
        out.push_back(it->second ? *it->second : RemovalTarget{path, 0, std::nullopt});
    }
    return out;
}

// The third field is the key that openRowMenu() and runRowAction() compare against, so a changed
// key must be changed there as well. The label is translated and is used for display only.
std::vector<SizeListView::MenuRow> SizeListView::menuRows() {
    return {
        {IconName::openInNew, revealLabel(), QStringLiteral("reveal"), false},
        {IconName::refresh, tr("Refresh"), QStringLiteral("refresh"), false},
        {IconName::folderOff, tr("Exclude from scans"), QStringLiteral("exclude"), false},
        {IconName::bin, tr("Move to Bin"), QStringLiteral("bin"), false},
        {IconName::shield, tr("Move to Quarantine"), QStringLiteral("quarantine"), false},
        {IconName::deleteForever, tr("Delete permanently"), QStringLiteral("delete"), true},
    };
}

// Opens the actions for one row and returns without waiting for a choice. Rollups have no menu and
// give null. The menu deletes itself when closed, so the returned pointer must not be kept beyond
// that.
QMenu* SizeListView::openRowMenu(const QModelIndex& index, const QPoint& globalPos) {
    const auto* item = detail::SizeListModel::itemOf(index);
    if (!item || item->node.isRollup) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(tr("Actions"));
    const AppTheme& t = AppTheme::current();
    menu->setStyleSheet(styles::dangerDefaultMenu(t));
    // Each action keeps its own copy of the node, because the rows may be replaced while the menu
    // is open.
    const FsNode node = item->node;
    for (const MenuRow& row : menuRows()) {
        const bool folderOnly =
            row.value == QLatin1String("exclude") || row.value == QLatin1String("refresh");
        // Excluding and refreshing apply to real folders, so files and links do not get these
        // entries.
        if (folderOnly && (!node.isDir || node.isSymlink)) continue;
        QAction* a = menu->addAction(icons::icon(row.icon, row.danger ? t.error : t.textMuted, 18),
                                     row.label);
        a->setProperty("danger", row.danger);
        a->setData(row.value);
        // One removal at a time: the others wait until it ends.
        if (row.value != QLatin1String("reveal") && row.value != QLatin1String("exclude"))
            a->setEnabled(!_state.removal().removing() && !_state.refreshing() &&
                          !_state.scan().readOnly());
        // The style sheet colours one entry per menu through its default-item state: the danger
        // one.
        if (row.danger) menu->setDefaultAction(a);
        connect(a, &QAction::triggered, this,
                [this, node, value = row.value] { runRowAction(node, value); });
    }
    menu->popup(globalPos);
    return menu;
}

void SizeListView::runRowAction(const FsNode& node, const QString& value) {
    if (value == QLatin1String("reveal")) {
        detach(RemovalActions::reveal(this, _state, node.path), "reveal");
        return;
    }
    if (value == QLatin1String("refresh")) {
        detach(refresh(_state, node.path), "folder refresh");
        return;
    }
    if (value == QLatin1String("exclude")) {
        // For the next scans; the one on screen keeps its rows until the user scans again.
        _state.addExcludedFolder(node.path);
        return;
    }
    // The menu's entries were enabled or disabled when it opened. This check also covers a scan
    // that has become read-only since then. Reveal and exclude have returned above and work on
    // read-only scans.
    if (_state.scan().readOnly()) return;
    std::vector<RemovalTarget> one{{node.path, node.sizeBytes, node.lastModified}};
    if (value == QLatin1String("bin"))
        detach(RemovalActions::moveToBin(this, _state, std::move(one)), "move to Bin");
    else if (value == QLatin1String("quarantine"))
        detach(RemovalActions::quarantine(this, _state, std::move(one)), "quarantine");
    else if (value == QLatin1String("delete"))
        detach(RemovalActions::deletePermanently(this, _state, std::move(one)), "delete");
}

// The path is taken by value because a coroutine may outlive the caller's string. Being static, it
// holds no pointer to the view, so the refresh can finish after the view is gone; the state must
// outlive it.
QCoro::Task<> SizeListView::refresh(AppState& state, std::string path) {
    // The state notifies when it is done; the screens follow from there.
    auto work = state.refreshFolder(std::move(path));
    (void)co_await std::move(work);
}

// Runs an action on all ticked paths. The targets are collected before the lookups are cleared,
// since collecting reads that cache.
void SizeListView::_runOnSelection(const QString& value) {
    std::vector<RemovalTarget> targets = _collectTargets();
    if (targets.empty()) return;
    _lookups.clear();  // sizes may change once anything is removed
    if (value != QLatin1String("reveal") && _state.scan().readOnly()) return;
    if (value == QLatin1String("reveal")) {
        // Reveal needs exactly one target; sync() hides its button for any other number.
        if (targets.size() == 1)
            detach(RemovalActions::reveal(this, _state, targets.front().path), "reveal");
    } else if (value == QLatin1String("bin")) {
        detach(RemovalActions::moveToBin(this, _state, std::move(targets)), "move to Bin");
    } else if (value == QLatin1String("quarantine")) {
        detach(RemovalActions::quarantine(this, _state, std::move(targets)), "quarantine");
    } else if (value == QLatin1String("delete")) {
        detach(RemovalActions::deletePermanently(this, _state, std::move(targets)), "delete");
    }
}

void SizeListView::_toggleTick(const QModelIndex& index) {
    const auto* item = detail::SizeListModel::itemOf(index);
    if (!item || item->node.isRollup) return;
    // The present state is read from the session and the change goes through setData(), so the
    // repaint and the announcement to assistive tools follow from its dataChanged signal.
    _model->setData(index, _state.scan().isSelected(item->node.path) ? Qt::Unchecked : Qt::Checked,
                    Qt::CheckStateRole);
}

// Brings the header, the action bar and the buttons in line with the session and the removal desk.
// It has to run after changes to either, as the widgets keep no selection of their own.
void SizeListView::sync() {
    const bool empty = _model->rowCount() == 0;
    _stack->setCurrentWidget(empty ? static_cast<QWidget*>(_empty) : _list);
    const int n = _state.scan().selectionCount();
    _headerText->setText(n > 0 ? tr("%1 selected").arg(n) : tr("Tick items to act on them"));
    _clear->setEnabled(n > 0);
    // With nothing ticked the bar is hidden below, so its text is left as it was and no targets
    // are collected.
    if (n > 0) {
        const std::vector<RemovalTarget> targets = _collectTargets();
        std::int64_t total = 0;
        // Adds up apparent sizes, also when the list shows sizes on disk. A target that could not
        // be found adds 0.
        for (const auto& t : targets) total += t.sizeBytes;
        _actionText->setText(
            tr("%1 selected · %2").arg(targets.size()).arg(qs(Format::bytes(total))));
        _reveal->setVisible(targets.size() == 1);
    }
    for (auto* b : {_bin, _quarantine, _delete})
        b->setEnabled(!_state.removal().removing() && !_state.scan().readOnly());
    _readOnly->sync();
    _actionBar->setVisible(n > 0);
    // Ticks can change in the session without a dataChanged signal, for example through Clear, so
    // the visible rows are repainted to show them.
    _tree->viewport()->update();
}

}  // namespace vantorra
