#pragma once

#include "elements/size_list.h"
#include "support/accessible.h"

#include <QPushButton>
#include <vector>

namespace vantorra::test {

// The size list's lines as its tree shows them, top to bottom (children of expanded folders
// under their folder).
inline std::vector<SizeListView::Row> shownRows(const SizeListView& view) {
    std::vector<SizeListView::Row> rows;
    const detail::SizeTreeView* tree = view.tree();
    for (QModelIndex i = tree->model()->index(0, 0); i.isValid(); i = tree->indexBelow(i)) {
        const detail::SizeListItem* item = detail::SizeListModel::itemOf(i);
        rows.push_back({&item->node, item->depth, item->parentBytes});
    }
    return rows;
}

// Whether the size list shows its action bar, the strip under the rows that acts on the ticked
// items: its "Move to Bin" button is on screen.
inline bool showsActionBar(SizeListView* view) {
    QPushButton* bin = findByAccessibleName<QPushButton>(view, QStringLiteral("Move to Bin"));
    return bin && bin->isVisible();
}

}  // namespace vantorra::test
