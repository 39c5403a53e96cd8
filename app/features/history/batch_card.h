#pragma once

#include "models/quarantine.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;

namespace vantorra {

class AppState;
class ElidedLabel;
class HistoryPage;

namespace detail {

class BatchHeader;
class BatchItemModel;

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

    // The focusable controls in screen order, for the page's tab chain.
    QList<QWidget*> focusChain() const;
    // What deleting this batch would give back on its disk; empty until worked out.
    void setFreedText(const QString& text);

    // The header's two lines: "Cleanup · {date} at {time}" and what the batch holds.
    static QString title(const QuarantineBatch& batch);
    static QString subtitle(const QuarantineBatch& batch);

private:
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

}  // namespace vantorra
