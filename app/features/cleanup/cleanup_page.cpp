#include "features/cleanup/cleanup_page.h"

#include "elements/scan_state.h"

#include <QVBoxLayout>

namespace vantorra {

CleanupPage::CleanupPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _scanState = new ScanStateView(
        state, QStringLiteral("Find clutter to clean"),
        QStringLiteral("The Cleanup Copilot works from a completed scan. Scan a folder to surface provably-safe items, each explained."), this);
    col->addWidget(_scanState);
}

}  // namespace vantorra
