#pragma once

#include "features/cleanup/findings_model.h"

#include <qcoro/qcorotask.h>

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vantorra {

class AppState;
class ReadOnlyPathsBar;

namespace detail {

// Under the list: the ticked total and the three removal routes.
class ActionBar : public QFrame {
    Q_OBJECT
public:
    explicit ActionBar(AppState& state, QWidget* parent = nullptr);
    // Reads the ticked totals from the list's model instead of walking the plan again.
    void setTotalsSource(const FindingsModel* model) { _totalsSource = model; }
    void sync();
    QPushButton* binButton() const { return _bin; }

private:
    // Each route runs at most once at a time; the buttons stay disabled until it ends.
    static QCoro::Task<> _runBin(QPointer<ActionBar> self);
    static QCoro::Task<> _runDelete(QPointer<ActionBar> self);
    static QCoro::Task<> _runPreview(QPointer<ActionBar> self);
    void _setRunning(bool running);

    AppState& _state;
    const FindingsModel* _totalsSource = nullptr;
    bool _running = false;
    QLabel* _first;
    QLabel* _second;
    QWidget* _review;
    QPushButton* _bin;
    QPushButton* _delete;
    QPushButton* _preview;
    ReadOnlyPathsBar* _readOnly;
};

}  // namespace detail

}  // namespace vantorra
