#pragma once

#include "models/finding.h"

#include <QRect>
#include <QStyledItemDelegate>

namespace vantorra::detail {

// Parts of a group header row, shared by drawing and hit testing.
struct HeaderLayout {
    QRect chevron, icon, label, badge, selectAll, summary;
};

// Paints the findings list's rows: group headers and finding cards.
class FindingsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kGap = 8;  // space above every row
    static constexpr int kHeaderH = 44;

    explicit FindingsDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static HeaderLayout headerLayout(const QRect& rowRect, const QModelIndex& index);
    // Rows are as wide as the list; their explanations wrap to it. True when it changed.
    bool setRowWidth(int width);

Q_SIGNALS:
    void headerToggled(ClutterCategory category);
    void groupSelectAll(ClutterCategory category);

private:
    int _rowWidth = 0;
    int _charsPerLine = 0;  // of explanation text at that width, after word wrapping's loss
};

}  // namespace vantorra::detail
