#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;
class QToolButton;

namespace vantorra {

class AppState;
class ElidedLabel;
class Spinner;

// The bar above Cleanup and Visualize: the folder to scan, "Choose…", and Scan/Rescan or the
// running scan's file count with Cancel.
class ScanToolbar : public QFrame {
    Q_OBJECT
public:
    explicit ScanToolbar(AppState& state, QWidget* parent = nullptr);

    ElidedLabel* folderLabel() const { return _folder; }
    QPushButton* chooseButton() const { return _choose; }
    QToolButton* scanButton() const { return _scan; }
    QToolButton* cancelButton() const { return _cancel; }
    QLabel* filesLabel() const { return _files; }
    QWidget* busyGroup() const { return _busy; }

    // Brings the bar up to date with the state.
    void sync();

private:
    void _pick();

    AppState& _state;
    ElidedLabel* _folder;
    QPushButton* _choose;
    QWidget* _busy;
    Spinner* _spinner;
    QLabel* _files;
    QToolButton* _cancel;
    QToolButton* _scan;
};

}  // namespace vantorra
