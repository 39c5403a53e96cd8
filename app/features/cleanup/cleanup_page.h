#pragma once

#include "elements/toggle_switch.h"
#include "features/cleanup/findings_model.h"

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <string>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

namespace vantorra {

class AppState;
class ReadOnlyPathsBar;
class ElidedLabel;
class EmptyState;
class FindingsListView;
class PageHeader;
class ScanStateView;

namespace detail {

// Before the first detection: what detection looks for, its two options and the start button.
class DetectPrompt : public QFrame {
    Q_OBJECT
public:
    explicit DetectPrompt(AppState& state, QWidget* parent = nullptr);
    void sync();
    ToggleSwitch* duplicatesSwitch() const { return _duplicates; }
    ToggleSwitch* venvSwitch() const { return _venv; }
    QPushButton* detectButton() const { return _detect; }

private:
    AppState& _state;
    ToggleSwitch* _duplicates;
    ToggleSwitch* _venv;
    QPushButton* _detect;
};

// While detection runs: a spinner, the phase, the duplicates progress.
class DetectingView : public QWidget {
    Q_OBJECT
public:
    explicit DetectingView(AppState& state, QWidget* parent = nullptr);
    void sync();
    QString titleText() const;
    QWidget* progressBlock() const { return _progressBlock; }
    QString progressText() const;
    double progressFraction() const { return _fraction; }

private:
    AppState& _state;
    QLabel* _title;
    QWidget* _progressBlock;
    QWidget* _bar;
    QLabel* _counts;
    double _fraction = 0;
};

// The rule-based briefing over the findings, foldable, with the budget note and the disk line.
class SummaryCard : public QFrame {
    Q_OBJECT
public:
    explicit SummaryCard(AppState& state, QWidget* parent = nullptr);
    void sync();
    bool isOpen() const { return _open; }
    void setOpen(bool open);
    QAbstractButton* foldButton() const { return _fold; }
    QString headlineText() const;
    QLabel* body() const { return _body; }
    QLabel* budgetNote() const { return _budget; }
    QLabel* diskLine() const { return _disk; }
    // "≈ {size} on disk" under the headline when the findings take notably less (or more) room
    // on disk than their apparent sizes say; hidden otherwise.
    QLabel* onDiskLine() const { return _onDisk; }
    // Shows what the findings take on disk, worked out on a worker for the briefing `key`;
    // a figure for an older briefing is dropped.
    void showOnDisk(const std::string& key, std::int64_t apparent,
                    std::optional<std::int64_t> onDisk);

private:
    void _syncOnDisk();

    AppState& _state;
    bool _open = true;
    ElidedLabel* _headline;
    QLabel* _onDisk;
    std::string _onDiskFor;  // the headline the on-disk line was worked out for
    QAbstractButton* _fold;
    QLabel* _body;
    QLabel* _budget;
    QLabel* _disk;
};

// The AI copilot's box: status with a running seconds count, ask/refresh, dismiss, summary and
// the details (ranked reasons, the added line, blocked suggestions).
class AiSection : public QFrame {
    Q_OBJECT
public:
    explicit AiSection(AppState& state, QWidget* parent = nullptr);
    ~AiSection() override;
    void sync();

    QString statusText() const;
    QLabel* status() const { return _status; }
    QPushButton* askButton() const { return _ask; }
    QPushButton* dismissButton() const { return _dismiss; }
    QPushButton* detailsButton() const { return _detailsToggle; }
    QLabel* summary() const { return _summary; }
    QScrollArea* detailsArea() const { return _detailsArea; }
    // Lines of the details block as shown (ranked lines, the added line, blocked lines).
    QStringList detailLines() const;
    bool showDetails() const { return _showDetails; }
    bool ticking() const { return _ticking; }

private:
    void _syncTicker();
    void _rebuildDetails();
    void _updateSpinner(qreal angle);

    AppState& _state;
    bool _showDetails = true;
    qint64 _startedAtMs = 0;
    bool _ticking = false;
    QTimer* _ticker = nullptr;
    QVariantAnimation* _spin;
    QLabel* _icon;
    QLabel* _status;
    QPushButton* _dismiss;
    QPushButton* _ask;
    QWidget* _resultBlock;
    QLabel* _summary;
    QPushButton* _detailsToggle;
    QScrollArea* _detailsArea;
    QWidget* _details = nullptr;
    const void* _detailsFor = nullptr;  // the result the details were built from
    std::string _detailsKey;
};

// Under the list: the ticked total and the three removal routes.
class ActionBar : public QFrame {
    Q_OBJECT
public:
    explicit ActionBar(AppState& state, QWidget* parent = nullptr);
    // Reads the ticked totals from the list's model instead of walking the plan again.
    void setTotalsSource(const FindingsModel* model) { _totalsSource = model; }
    void sync();
    QString firstLine() const;
    QString secondLine() const;
    QWidget* reviewNote() const { return _review; }
    QPushButton* binButton() const { return _bin; }
    QPushButton* deleteButton() const { return _delete; }
    QPushButton* previewButton() const { return _preview; }
    ReadOnlyPathsBar* readOnlyBar() const { return _readOnly; }
    bool isRunning() const { return _running; }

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

// The findings view: briefing, AI section, filters, bulk selection, the grouped list and the
// action bar.
class FindingsView : public QWidget {
    Q_OBJECT
public:
    explicit FindingsView(AppState& state, QWidget* parent = nullptr);
    void sync();

    FindingsModel* model() const { return _model; }
    FindingsListView* list() const { return _list; }
    SummaryCard* summaryCard() const { return _summary; }
    AiSection* aiSection() const { return _ai; }
    ActionBar* actionBar() const { return _actionBar; }
    QPushButton* ageButton() const { return _age; }
    QPushButton* sizeButton() const { return _size; }
    QMenu* ageMenu() const { return _ageMenu; }
    QMenu* sizeMenu() const { return _sizeMenu; }
    QPushButton* resetButton() const { return _reset; }
    QPushButton* selectAllButton() const { return _selectAll; }
    QPushButton* safeOnlyButton() const { return _safeOnly; }
    QPushButton* clearButton() const { return _clear; }
    QString countText() const;
    QLabel* noMatch() const { return _noMatch; }

    void setAgeFilter(int days);
    void setSizeFilter(std::int64_t bytes);
    void resetFilters();
    // The bulk ticks: allowed items only (and for "Safe only", low tier without recent files).
    void selectAll();
    void selectSafeOnly();
    void selectGroup(ClutterCategory category);
    // Items "Safe only" would tick.
    std::vector<std::shared_ptr<PlanItem>> safeCandidates() const;
    bool hasSafeCandidate() const;

private:
    void _syncFilterBar();
    void _syncSelectionBar();
    void _syncNoMatch();

    AppState& _state;
    FindingsModel* _model;
    SummaryCard* _summary;
    AiSection* _ai;
    QPushButton* _age;
    QPushButton* _size;
    QMenu* _ageMenu;
    QMenu* _sizeMenu;
    QPushButton* _reset;
    QLabel* _count;
    QPushButton* _selectAll;
    QPushButton* _safeOnly;
    QPushButton* _clear;
    FindingsListView* _list;
    QLabel* _noMatch;
    ActionBar* _actionBar;
};

}  // namespace detail

// Cleanup — detection over the finished scan and review of its findings; before a finished
// scan, the scan state view.
class CleanupPage : public QWidget {
    Q_OBJECT
public:
    enum class Body { none, detecting, folderChanged, prompt, findings, nothingFound };

    explicit CleanupPage(AppState& state, QWidget* parent = nullptr);
    void sync();

    ScanStateView* scanState() const { return _scanState; }
    PageHeader* header() const { return _header; }
    QPushButton* redetectButton() const { return _redetect; }
    Body body() const { return _body; }
    detail::DetectPrompt* detectPrompt() const {
        return qobject_cast<detail::DetectPrompt*>(_bodyWidget.data());
    }
    detail::DetectingView* detectingView() const {
        return qobject_cast<detail::DetectingView*>(_bodyWidget.data());
    }
    detail::FindingsView* findingsView() const {
        return qobject_cast<detail::FindingsView*>(_bodyWidget.data());
    }
    EmptyState* emptyState() const;

private:
    void _show(Body body);
    Body _decide() const;

    AppState& _state;
    ScanStateView* _scanState;
    QWidget* _main;
    PageHeader* _header;
    QPushButton* _redetect;
    QVBoxLayout* _bodyLayout;
    Body _body = Body::none;
    QPointer<QWidget> _bodyWidget;
    QPointer<EmptyState> _empty;
};

}  // namespace vantorra
