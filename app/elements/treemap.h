#pragma once

#include "models/fs_node.h"

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace vantorra {

// One laid-out rectangle of the treemap, relative to the canvas.
struct TreemapTile {
    FsNode node;  // without its loaded children
    QRectF rect;
};

// Squarified layout of `children` (largest first) into `rect`. Zero-size entries get no tile.
// `onDisk`: sized by bytes on disk where known, largest first again.
std::vector<TreemapTile> squarify(const std::vector<FsNode>& children, const QRectF& rect,
                                  bool onDisk = false);

namespace squarify_detail {
// Worst aspect ratio of a row of areas laid along a side of length `side`.
double worst(const std::vector<double>& areas, double side);
}  // namespace squarify_detail

namespace detail {

class CanvasAccessible;
class TileAccessible;

// Paints the tiles of one layout; holds nothing but what it was given.
class TreemapPainter {
public:
    TreemapPainter(const std::vector<TreemapTile>& tiles, std::int64_t folderBytes, int hovered,
                   bool dark, int focused = -1, bool onDisk = false);
    void paint(QPainter& p) const;
    // One tile as `paint` draws it (hovered, focused and labelled as it should be).
    void paintTile(QPainter& p, int index) const;

    // What a tile of this (full) rectangle shows.
    struct Decor {
        bool drawn = false;  // wider and taller than 2
        bool label = false;  // inset more than 64 wide and 26 high
        bool size = false;   // the label, and the inset more than 42 high
    };
    static Decor decorFor(const QRectF& rect);
    static QRectF inset(const QRectF& rect) { return rect.adjusted(1, 1, -1, -1); }
    static double cornerRadius(const QRectF& insetRect);
    // A tile's fill for a node taking `share` of the folder (0..1, clamped).
    static QColor colorFor(const FsNode& node, double share, bool dark);

private:
    static QColor _shadeForDark(const QColor& c);
    void _paintLabel(QPainter& p, const QRectF& rect, const FsNode& node, bool withSize) const;

    const std::vector<TreemapTile>& _tiles;
    std::int64_t _folderBytes;
    int _hovered;
    bool _dark;
    int _focused;
    bool _onDisk;
};

}  // namespace detail

// The current folder as a squarified treemap. Lays out only when its size or folder changes;
// hovering and keyboard moves only repaint.
class TreemapCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTooltipWidth = 240;
    static constexpr double kTooltipHeight = 74;  // assumed height for placement

    explicit TreemapCanvas(QWidget* parent = nullptr);

    // A new folder object: the next layout is made for it.
    void setNode(const FsNode& node);
    // Folders the scan did not enter: a folder tile's tooltip names those beneath it.
    void setUnscanned(std::vector<FsNode> nodes) { _unscanned = std::move(nodes); }
    const FsNode& node() const { return _node; }
    // Sizes tiles by bytes on disk instead of apparent sizes; lays out again.
    void setOnDisk(bool onDisk);
    bool onDisk() const { return _onDisk; }
    void setOnDrill(std::function<void(const FsNode&)> onDrill) { _onDrill = std::move(onDrill); }

    const std::vector<TreemapTile>& tiles() const { return _tiles; }
    // Index of the hovered tile, -1 for none.
    int hovered() const { return _hovered; }
    // Tile under the keyboard focus, -1 for none.
    int focusedTile() const { return _focused; }
    void setFocusedTile(int index);
    // How many layouts were made (relayout happens only on size or folder change).
    int layoutCount() const { return _layoutCount; }

    // Top-left corner of the tooltip for a pointer at `pointer` on a canvas of `canvas` size.
    static QPointF tooltipPosition(const QPointF& pointer, const QSizeF& canvas);
    // Whether a click on this node enters it.
    static bool drillable(const FsNode& node);
    // "{name}, {size}" — what screen readers say for a tile.
    static QString accessibleText(const FsNode& node, bool onDisk = false);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Screen readers hit-test and describe tiles as the pointer does.
    friend class detail::CanvasAccessible;
    friend class detail::TileAccessible;
    void _relayout(const QSize& size);
    // First tile whose full rectangle holds `p` (left/top inclusive, right/bottom exclusive).
    int _hitTest(const QPointF& p) const;
    // The tooltip's texts for a tile: name, "{size} · {percent} of folder", and for folders
    // "{files} files".
    QStringList _tooltip(const TreemapTile& tile) const;
    void _setHovered(int index);
    void _paintTooltip(QPainter& p, const TreemapTile& tile) const;
    int _neighbour(int from, int key) const;
    void _announceFocus();

    FsNode _node;
    std::vector<FsNode> _unscanned;
    int _nodeGeneration = 0;
    std::function<void(const FsNode&)> _onDrill;
    std::vector<TreemapTile> _tiles;
    QSize _laidOutSize;
    int _laidOutGeneration = -1;
    int _hovered = -1;
    QPointF _hoverPosition;
    int _focused = -1;
    int _layoutCount = 0;
    bool _onDisk = false;
    QPixmap _layer;  // the tiles as last painted
    bool _layerDark = false;
};

}  // namespace vantorra
