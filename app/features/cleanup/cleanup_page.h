#pragma once

#include <QWidget>

namespace vantorra {

class AppState;
class ScanStateView;

// Cleanup — finds clutter over a finished scan; until then the scan state view.
class CleanupPage : public QWidget {
    Q_OBJECT
public:
    explicit CleanupPage(AppState& state, QWidget* parent = nullptr);
    ScanStateView* scanState() const { return _scanState; }

private:
    AppState& _state;
    ScanStateView* _scanState;
};

}  // namespace vantorra
