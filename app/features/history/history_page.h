#pragma once

#include "models/quarantine.h"

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace vantorra {

class AppState;
class EmptyState;
class ElidedLabel;
class HistoryPage;

namespace test {
struct HistoryAccess;
}
class PageHeader;
class StatTile;

namespace detail {

class BatchItemModel;

// The clickable top of a batch card: icon tile, title, subtitle and chevron. Checked while the
// card is open. Its accessible name is the title; the subtitle is its description.
class BatchHeader : public QAbstractButton {
    Q_OBJECT
public:
    explicit BatchHeader(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QLabel* _title;
    QLabel* _subtitle;
    bool _hover = false;
    bool _focusRing = false;  // only when focus came from the keyboard
};

// One quarantine batch: a collapsed panel that opens on click to list its items (a painted
// list, so a batch of many thousands of items stays fluid), its scope and its two actions.
class BatchCard : public QFrame {
    Q_OBJECT
public:
    BatchCard(HistoryPage& page, AppState& state, QuarantineBatch batch, QWidget* parent = nullptr);

    const QuarantineBatch& batch() const { return _batch; }
    // Takes the batch's new contents; the open or closed state stays as it is.
    void setBatch(QuarantineBatch batch);
    bool expanded() const;
    void setExpanded(bool expanded);
    // Turns the actions off while any flow of the page runs (or for a card on its way out).
    void setActionsEnabled(bool enabled);

    BatchHeader* header() const { return _header; }
    // Made the first time the card opens; null until then.
    QListView* itemList() const { return _list; }
    ElidedLabel* scopeLabel() const { return _scope; }
    QPushButton* restoreButton() const { return _restoreButton; }
    QPushButton* deleteButton() const { return _deleteButton; }
    // The focusable controls in screen order, for the page's tab chain.
    QList<QWidget*> focusChain() const;
    // What deleting this batch would give back on its disk; empty until worked out.
    void setFreedText(const QString& text);

    static QString subtitle(const QuarantineBatch& batch);

private:
    friend struct test::HistoryAccess;
    static QString _formatBatchTitle(const QuarantineBatch& batch);
    void _buildBody();
    void _fitList();
    void _restore();
    void _empty();

    HistoryPage& _page;
    AppState& _state;
    QuarantineBatch _batch;
    BatchHeader* _header;
    QWidget* _body = nullptr;
    BatchItemModel* _model = nullptr;
    QListView* _list = nullptr;
    ElidedLabel* _scope = nullptr;
    QLabel* _freed = nullptr;
    QString _freedText;
    QPushButton* _restoreButton = nullptr;
    QPushButton* _deleteButton = nullptr;
    bool _actionsEnabled = true;
};

}  // namespace detail

// Everything the quarantine holds, batch by batch, newest first, with restore and delete.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(AppState& state, QWidget* parent = nullptr);

    PageHeader* header() const { return _header; }
    QPushButton* emptyAllButton() const { return _emptyAll; }
    StatTile* bytesTile() const { return _bytesTile; }
    StatTile* filesTile() const { return _filesTile; }
    StatTile* batchesTile() const { return _batchesTile; }
    EmptyState* emptyState() const { return _emptyState; }
    // The cards on screen, in screen order.
    QList<detail::BatchCard*> cards() const { return _cards; }
    // Whether a flow of this page is running; its actions are off meanwhile.
    bool busy() const { return _busy; }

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
                                       std::vector<QuarantineBatch> batches, std::uint64_t run);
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
    std::uint64_t _freedRun = 0;
    QWidget* _list;
    QVBoxLayout* _listLayout;
    QList<detail::BatchCard*> _cards;
    std::vector<QuarantineBatch> _shown;
    bool _synced = false;
    bool _stale = false;
    bool _busy = false;
};

}  // namespace vantorra
