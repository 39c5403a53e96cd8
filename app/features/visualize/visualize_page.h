#pragma once

#include <QWidget>

namespace vantorra {

class AppState;
class ScanStateView;

// Visualize — explores the finished scan; until then the scan state view.
class VisualizePage : public QWidget {
    Q_OBJECT
public:
    explicit VisualizePage(AppState& state, QWidget* parent = nullptr);
    ScanStateView* scanState() const { return _scanState; }

private:
    AppState& _state;
    ScanStateView* _scanState;
};

}  // namespace vantorra
