#pragma once

#include <QFrame>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace vantorra {

class AppState;
class ElidedLabel;
class FolderPicker;
class Spinner;

// The bar above Cleanup and Visualize: the folder to scan, "Choose…", and Scan/Rescan or the
// running scan's file count with Cancel.
class ScanToolbar : public QFrame {
    Q_OBJECT
public:
    // "Choose…" asks `picker`; without one it says no folder picker is available.
    ScanToolbar(AppState& state, std::shared_ptr<FolderPicker> picker, QWidget* parent = nullptr);

    // Brings the bar up to date with the state.
    void sync();

private:
    void _pick();

    AppState& _state;
    std::shared_ptr<FolderPicker> _picker;
    ElidedLabel* _folder;
    QPushButton* _choose;
    QWidget* _busy;
    Spinner* _spinner;
    QLabel* _files;
    QToolButton* _cancel;
    QToolButton* _scan;
};

}  // namespace vantorra
