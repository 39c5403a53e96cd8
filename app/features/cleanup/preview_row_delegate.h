#pragma once

#include <QStyledItemDelegate>

namespace vantorra::detail {

// One approved item: category icon, path (with a clock when recent files are inside), the
// category and file count, and the size.
class PreviewRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int rowHeight = 52;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {300, rowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace vantorra::detail
