/*
 * Copies a batch's items and byte total, then answers the view's questions role by role from that
 * copy, so a changed batch shows only after another setBatch.
 */
#include "features/history/batch_item_model.h"

#include "util/format.h"
#include "util/text_util.h"

#include <algorithm>

namespace vantorra::detail {

void BatchItemModel::setBatch(const QuarantineBatch& batch) {
    // Items and total must change between the two reset calls, so that views drop their old
    // indexes.
    beginResetModel();
    _items = batch.items;
    _total = batch.totalBytes();
    endResetModel();
}

int BatchItemModel::rowCount(const QModelIndex& parent) const {
    // Rows of a list have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(_items.size());
}

QVariant BatchItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const QuarantineItem& item = _items[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return qs(item.originalPath);
        case Qt::AccessibleTextRole:
            return qs(item.originalPath) + QStringLiteral(", ") + qs(Format::bytes(item.sizeBytes));
        case CategoryRole:
            return static_cast<int>(item.category);
        case SizeTextRole:
            return qs(Format::bytes(item.sizeBytes));
        case FractionRole: {
            // Avoids a division by zero. Otherwise 25 bytes out of 200 give 0.125.
            if (_total <= 0) return 0.0;
            return std::clamp(static_cast<double>(item.sizeBytes) / static_cast<double>(_total),
                              0.0, 1.0);
        }
        default:
            return {};
    }
}

}  // namespace vantorra::detail
