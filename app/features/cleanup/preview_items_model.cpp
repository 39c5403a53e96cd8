/*
 * Holds the approved items behind a flat Qt list: setItems() swaps in a new vector, and items()
 * lends it to the painting delegate and to the dialog. data() supplies the text for tooltips and
 * screen readers, as well as the plain display text.
 */
#include "features/cleanup/preview_items_model.h"

#include "elements/core_text.h"
#include "util/format.h"
#include "util/text_util.h"

#include <QCoreApplication>

namespace vantorra::detail {

void PreviewItemsModel::setItems(std::vector<std::shared_ptr<PlanItem>> items) {
    beginResetModel();
    _items = std::move(items);
    endResetModel();
}

int PreviewItemsModel::rowCount(const QModelIndex& parent) const {
    // A list row has no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : static_cast<int>(_items.size());
}

QVariant PreviewItemsModel::data(const QModelIndex& index, int role) const {
    // Also turns away an index kept from a longer list.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Finding& f = _items[static_cast<size_t>(index.row())]->finding;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return qs(f.path);
        case Qt::AccessibleDescriptionRole:
            return QCoreApplication::translate("vantorra::PreviewDialog", "%1 · %2 files · %3")
                .arg(coreText(clutterCategoryLabel(f.category)), qs(Format::count(f.fileCount)),
                     qs(Format::bytes(f.sizeBytes)));
        case Qt::ToolTipRole:
            return qs(f.path);
        default:
            return {};
    }
}

}  // namespace vantorra::detail
