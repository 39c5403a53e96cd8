/*
 * Builds one collapsible card whose header is made at once and whose body only on first opening.
 * The header's checked state is the sole record of open or closed; toggling it runs setExpanded,
 * which builds, shows or hides the body and has the page relink its tab chain. The batch, the
 * freed text and the enabled flag live in members, so values set while no body exists are picked
 * up when it is built. The two buttons start coroutines of the page, which do the restoring and
 * deleting.
 */
#include "features/history/batch_card.h"

#include "elements/layout.h"
#include "features/history/batch_header.h"
#include "features/history/batch_item_delegate.h"
#include "features/history/batch_item_model.h"
#include "features/history/history_page.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorra {

namespace detail {

namespace {

// An open card shows this many rows at most and scrolls the rest in place.
constexpr int visibleRows = 10;

}  // namespace

BatchCard::BatchCard(HistoryPage& page, AppState& state, QuarantineBatch batch, QWidget* parent)
    : QFrame(parent), _page(page), _state(state), _batch(std::move(batch)) {
    setProperty("role", QStringLiteral("card"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _header = new BatchHeader(this);
    col->addWidget(_header);
    _header->setTexts(title(_batch), subtitle(_batch));
    connect(_header, &QAbstractButton::toggled, this, &BatchCard::setExpanded);
}

QString BatchCard::title(const QuarantineBatch& batch) {
    return tr("Cleanup · %1 at %2")
        .arg(qs(Format::date(batch.timestamp)), batch.timestamp.toString(QStringLiteral("HH:mm")));
}

QString BatchCard::subtitle(const QuarantineBatch& batch) {
    return tr("%1 · %2 items · %3 files")
        .arg(qs(Format::bytes(batch.totalBytes())))
        .arg(batch.items.size())
        .arg(qs(Format::count(batch.totalFiles())));
}

void BatchCard::setBatch(QuarantineBatch batch) {
    _batch = std::move(batch);
    _header->setTexts(title(_batch), subtitle(_batch));
    // The body's widgets and the model are made together, so this one pointer stands for them all.
    // Without a body there is nothing more to do, as _buildBody reads _batch.
    if (_body) {
        _model->setBatch(_batch);
        _scope->setText(tr("Scope: ") + qs(_batch.scopeRoot));
        // The new contents may have another number of items, which changes the height and the need
        // for a scroll bar.
        _fitList();
    }
}

bool BatchCard::expanded() const {
    return _header->isChecked();
}

void BatchCard::setExpanded(bool expanded) {
    // A click arrives with the header already flipped, because the button changes its check state
    // before it sends toggled, so it goes straight on to the body.
    if (_header->isChecked() != expanded) {
        _header->setChecked(expanded);  // comes back here through toggled
        return;
    }
    if (expanded && !_body) _buildBody();
    if (_body) _body->setVisible(expanded);
    // An open card adds its list and two buttons to the keyboard order and a closed one leaves
    // them out, so the page must link the chain anew.
    _page._updateTabOrder();
}

void BatchCard::setActionsEnabled(bool enabled) {
    _actionsEnabled = enabled;
    if (_restoreButton) _restoreButton->setEnabled(enabled);
    if (_deleteButton) _deleteButton->setEnabled(enabled);
}

QList<QWidget*> BatchCard::focusChain() const {
    QList<QWidget*> chain{_header};
    if (_body && expanded()) chain << _list << _restoreButton << _deleteButton;
    return chain;
}

void BatchCard::_buildBody() {
    _body = new QWidget(this);
    auto* col = new QVBoxLayout(_body);
    col->setContentsMargins(16, 0, 16, 16);
    col->setSpacing(10);
    auto* line = new QFrame(_body);
    line->setProperty("role", QStringLiteral("hline"));
    line->setFixedHeight(1);
    col->addWidget(line);

    _model = new BatchItemModel(this);
    _model->setBatch(_batch);
    _list = new QListView(_body);
    _list->setObjectName(QStringLiteral("batchItems"));
    _list->setAccessibleName(tr("Items"));
    _list->setModel(_model);
    // The view does not take ownership of a delegate, so the list is also given as its parent and
    // frees it.
    _list->setItemDelegate(new BatchItemDelegate(_list));
    // Holds because the delegate returns the same size for every row; the view can then lay out
    // thousands of rows without asking for each one.
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setMouseTracking(true);
    _list->viewport()->setAutoFillBackground(false);
    _list->setStyleSheet(styles::bare(QStringLiteral("QListView")));
    col->addWidget(_list);
    _fitList();
    // The rows are painted with theme colours and need a repaint, while the scope's font was set
    // by hand and must be fetched again. The lambda reads _scope only when the signal fires, so it
    // may be connected before that label is made.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, _list, [this] {
        _list->viewport()->update();
        _scope->setFont(AppTheme::current().font(TextStyle::bodySmall));
    });

    // One line cut in the middle: a long scope must not widen the card.
    _scope = new ElidedLabel(tr("Scope: ") + qs(_batch.scopeRoot), _body);
    _scope->setTone(Tone::muted);
    _scope->setFont(AppTheme::current().font(TextStyle::bodySmall));
    col->addWidget(_scope);
    // The freed text may have arrived while there was no body, so the label starts with the stored
    // value and stays hidden if that is empty.
    _freed = ui::label(_freedText, TextStyle::bodySmall, Tone::muted, _body);
    _freed->setWordWrap(true);
    _freed->setAccessibleName(_freedText);
    _freed->setVisible(!_freedText.isEmpty());
    col->addWidget(_freed);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    _restoreButton =
        ui::button(ui::ButtonKind::filled, tr("Restore all"), IconName::restore, _body);
    _deleteButton = ui::deleteButton(tr("Delete permanently"), _body);
    for (QPushButton* b : {_restoreButton, _deleteButton}) {
        b->setAutoDefault(true);  // Enter presses the focused button, as Space does
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    // The card may have been switched off before its first opening; the new buttons take over the
    // stored flag.
    setActionsEnabled(_actionsEnabled);
    connect(_restoreButton, &QPushButton::clicked, this, &BatchCard::_restore);
    connect(_deleteButton, &QPushButton::clicked, this, &BatchCard::_empty);
    layout()->addWidget(_body);
}

void BatchCard::setFreedText(const QString& text) {
    _freedText = text;
    if (!_freed) return;
    _freed->setText(text);
    _freed->setAccessibleName(text);
    _freed->setVisible(!text.isEmpty());
}

// Makes the list as tall as its rows up to the limit: 3 items give 3 * 36 + 2 = 110 pixels, 25
// items give 10 * 36 + 2 = 362 and may scroll. An empty batch hides the list.
void BatchCard::_fitList() {
    const int rows = std::min<int>(static_cast<int>(_batch.items.size()), visibleRows);
    _list->setFixedHeight(std::max(rows, 0) * BatchItemDelegate::rowHeight + 2);
    _list->setVerticalScrollBarPolicy(static_cast<int>(_batch.items.size()) > visibleRows
                                          ? Qt::ScrollBarAsNeeded
                                          : Qt::ScrollBarAlwaysOff);
    _list->setVisible(!_batch.items.empty());
}

void BatchCard::_restore() {
    if (!_actionsEnabled) return;
    // The flow takes the batch by value, because this card may get new contents or be deleted
    // while the coroutine waits.
    detach(HistoryPage::_restoreFlow(&_page, _state, _batch), "restore");
}

void BatchCard::_empty() {
    if (!_actionsEnabled) return;
    detach(HistoryPage::_emptyFlow(&_page, this, _state, _batch), "empty batch");
}

}  // namespace detail

}  // namespace vantorra
