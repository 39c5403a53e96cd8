#include "features/history/history_page.h"

#include "elements/layout.h"

#include <QVBoxLayout>

namespace vantorra {

HistoryPage::HistoryPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    QVBoxLayout* col = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ui::centeredScroll(880, &col, this));
    _header = new PageHeader(
        QStringLiteral("History & quarantine"),
        QStringLiteral("Everything Vantorra moved is here — restore it, or empty the quarantine to reclaim the space for good."), nullptr, this);
    col->addWidget(_header);
    col->addStretch(1);
}

}  // namespace vantorra
