#include "features/visualize/visualize_page.h"

#include "elements/scan_state.h"

#include <QVBoxLayout>

namespace vantorra {

VisualizePage::VisualizePage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _scanState = new ScanStateView(
        state, QStringLiteral("Visualize your disk"),
        QStringLiteral("Scan a folder to explore it as a treemap or a descending size list, then select items to act on."), this);
    col->addWidget(_scanState);
}

}  // namespace vantorra
