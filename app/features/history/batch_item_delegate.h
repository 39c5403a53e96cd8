#pragma once

#include "models/finding.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace vantorra::detail {

// Paints one item row: category icon, path cut in the middle, size bar, size.
class BatchItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 36;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, rowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    QPixmap _icon(ClutterCategory category, const QColor& color, int size, QPainter* p) const;

    mutable QHash<QString, QPixmap> _cache;
};

}  // namespace vantorra::detail
