#pragma once

#include "models/quarantine.h"
#include "util/run_guard.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantorra {

class AppState;
class EmptyState;
class PageHeader;
class StatTile;

namespace detail {

class BatchCard;

}  // namespace detail

// Everything the quarantine holds, batch by batch, newest first, with restore and delete.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(AppState& state, QWidget* parent = nullptr);

    // Brings the page in line with the state's batches, keeping the cards that did not change.
    // While the page is hidden the work waits until it is shown again.
    void sync();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class detail::BatchCard;
    struct BusyScope;

    void _setBusy(bool busy);
    void _updateTabOrder();
    void _startEmptyAll();
    static QCoro::Task<> _confirmEmptyAll(QPointer<HistoryPage> context, AppState& state);
    static QCoro::Task<> _emptyFlow(QPointer<HistoryPage> page, QPointer<detail::BatchCard> card,
                                    AppState& state, QuarantineBatch batch);
    static QCoro::Task<> _restoreFlow(QPointer<HistoryPage> page, AppState& state,
                                      QuarantineBatch batch);
    // Works out on a worker what emptying would give back, for the batches now shown.
    static QCoro::Task<> _measureFreed(QPointer<HistoryPage> page, AppState& state,
                                       std::vector<QuarantineBatch> batches, RunGuard::Run run);
    // Actions are off while this page's own flow or any removal runs.
    bool _actionsAllowed() const;
    void _applyEnabled();

    AppState& _state;
    PageHeader* _header;
    QPushButton* _emptyAll;
    StatTile* _bytesTile;
    StatTile* _filesTile;
    StatTile* _batchesTile;
    EmptyState* _emptyState;
    QLabel* _freedNote;  // what emptying would free, and where; hidden until worked out
    RunGuard _freedRuns;
    QWidget* _list;
    QVBoxLayout* _listLayout;
    QList<detail::BatchCard*> _cards;
    std::vector<QuarantineBatch> _shown;
    bool _synced = false;
    bool _stale = false;
    bool _busy = false;
};

}  // namespace vantorra
