/*
 * Shows the quarantined batches as cards under a row of totals and runs the flows that empty or
 * restore them. The removal desk drives it: historyChanged runs sync, which matches cards to
 * batches by id, while changed only updates what may be clicked. The flows are static coroutines
 * that hold the page through a QPointer, because a wait can outlast it. They act through AppState
 * and leave the cards to sync. AppState is held by reference, so it must outlive the page and its
 * flows.
 */
#include "features/history/history_page.h"

#include "elements/layout.h"
#include "elements/removal_actions.h"
#include "elements/stat_tile.h"
#include "features/history/batch_card.h"
#include "state/app_state.h"
#include "state/removal_desk.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <unordered_map>

namespace vantorra {

namespace {

QString bytesText(std::int64_t n) {
    return qs(Format::bytes(n));
}

// A free function has no tr, so the class name is passed as context and the text is looked up
// beside the page's own.
QString freedAllText(const FreedOnDisk& freed) {
    return QCoreApplication::translate("vantorra::HistoryPage",
                                       "Emptying the quarantine would free %1 on the disk at %2.")
        .arg(bytesText(freed.total), qs(freed.mountPoint));
}

QString freedBatchText(std::int64_t bytes, const std::string& mountPoint) {
    return QCoreApplication::translate("vantorra::HistoryPage",
                                       "Deleting this batch would free %1 on the disk at %2.")
        .arg(bytesText(bytes), qs(mountPoint));
}

}  // namespace

// ---- HistoryPage

// Marks the page busy for the length of one flow; safe when the page goes first.
struct HistoryPage::BusyScope {
    explicit BusyScope(HistoryPage* page) : page(page) {
        if (page) page->_setBusy(true);
    }
    ~BusyScope() {
        if (page) page->_setBusy(false);
    }
    // A copy would clear the busy flag at its own end, perhaps while the flow still runs.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    QPointer<HistoryPage> page;
};

HistoryPage::HistoryPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    QVBoxLayout* col = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The call fills in col, the column that the rest of the constructor adds to.
    outer->addWidget(ui::centeredScroll(880, &col, this));

    _emptyAll = ui::deleteButton(tr("Empty all"), nullptr);
    _emptyAll->setAutoDefault(true);
    _emptyAll->setAccessibleName(_emptyAll->text());
    _header = new PageHeader(tr("History & quarantine"),
                             tr("Everything Vantorra moved is here — restore it, or "
                                "empty the quarantine to reclaim the space for good."),
                             _emptyAll, this);
    col->addWidget(_header);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    _bytesTile = new StatTile(QString(), tr("In quarantine"), IconName::inventory, true, this);
    _filesTile = new StatTile(QString(), tr("Files held"), IconName::documentOutline, false, this);
    _batchesTile = new StatTile(QString(), tr("Cleanup batches"), IconName::layers, false, this);
    for (StatTile* tile : {_bytesTile, _filesTile, _batchesTile}) tiles->addWidget(tile, 1);
    col->addLayout(tiles);
    // Quarantined files still take their space until emptied; this says how much comes back.
    _freedNote = ui::label(QString(), TextStyle::bodyMedium, Tone::secondary, this);
    _freedNote->setWordWrap(true);
    _freedNote->hide();
    col->addWidget(_freedNote);
    col->addSpacing(8);

    _emptyState = new EmptyState(
        IconName::history, tr("No cleanups yet"),
        tr("When you approve a plan, each batch appears here with full restore controls."), nullptr,
        this);
    col->addWidget(_emptyState, 0, Qt::AlignHCenter);

    _list = new QWidget(this);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(12);
    col->addWidget(_list);
    col->addStretch(1);

    connect(_emptyAll, &QPushButton::clicked, this, &HistoryPage::_startEmptyAll);
    // The batches only change when the history is read again; a run starting or ending only
    // changes what may be clicked.
    connect(&_state.removal(), &RemovalDesk::historyChanged, this, &HistoryPage::sync);
    connect(&_state.removal(), &RemovalDesk::changed, this, &HistoryPage::_applyEnabled);
    // Runs in full although the page is not visible yet, because _synced is still false.
    sync();
}

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt already counts the widget as visible when the show event arrives, so this sync does not
    // turn back at the hidden check.
    if (_stale) sync();
}

void HistoryPage::sync() {
    // The state notifies for every scan progress step; a hidden page catches up when shown.
    if (_synced && !isVisible()) {
        _stale = true;
        return;
    }
    _stale = false;
    _applyEnabled();  // a removal started or ended elsewhere
    std::vector<QuarantineBatch> batches = _state.removal().batches();
    // Whole batches are compared, not just ids, so a batch that lost some items gets through. If
    // nothing differs, the cards and their freed figures stay as they are.
    if (_synced && batches == _shown) return;  // most notifications are about other things
    _synced = true;

    std::int64_t bytes = 0, files = 0;
    for (const auto& b : batches) {
        bytes += b.totalBytes();
        files += b.totalFiles();
    }
    _bytesTile->setValue(bytesText(bytes));
    _filesTile->setValue(qs(Format::count(files)));
    _batchesTile->setValue(QString::number(batches.size()));
    // The list with its button and the empty notice take turns; they do not show together.
    _emptyAll->setVisible(!batches.empty());
    _emptyState->setVisible(batches.empty());
    _list->setVisible(!batches.empty());

    // Keep the card of every batch still held; a card whose batch changed takes the new contents.
    std::unordered_map<std::string, detail::BatchCard*> byId;
    for (auto* card : _cards) byId.emplace(card->batch().id, card);
    // Taking over a card sets its map entry to null, so entries still set after the loop belong to
    // batches that left. With cards A and B and new batches B and C, B keeps its card, C gets a
    // new one and A is retired.
    QList<detail::BatchCard*> next;
    for (const auto& batch : batches) {
        auto it = byId.find(batch.id);
        detail::BatchCard* card = nullptr;
        if (it != byId.end() && it->second) {
            card = it->second;
            it->second = nullptr;
            if (!(card->batch() == batch)) card->setBatch(batch);
        } else {
            card = new detail::BatchCard(*this, _state, batch, _list);
        }
        // A new card starts with its actions on, but a removal may be running just now.
        card->setActionsEnabled(_actionsAllowed());
        next.append(card);
    }
    // A batch that left: its card goes later, not now (this may run from its own button), and
    // takes no more clicks meanwhile.
    for (auto& [id, card] : byId) {
        if (!card) continue;
        card->setActionsEnabled(false);
        card->hide();
        _listLayout->removeWidget(card);
        card->deleteLater();
    }
    // Taking each card out and putting it back at i gives the order of the batches, as places 0 to
    // i - 1 are already settled.
    for (int i = 0; i < next.size(); ++i) {
        _listLayout->removeWidget(next[i]);
        _listLayout->insertWidget(i, next[i]);
        next[i]->show();
    }
    _cards = next;
    // batches is moved from here, so the code below must read _shown.
    _shown = std::move(batches);
    // Needs the new _cards, from which the chain is read.
    _updateTabOrder();
    // The figures of before no longer hold; new ones follow from a worker.
    _freedNote->hide();
    for (auto* card : _cards) card->setFreedText(QString());
    if (!_shown.empty())
        detach(_measureFreed(this, _state, _shown, _freedRuns.begin()), "freed space measure");
}

QCoro::Task<> HistoryPage::_measureFreed(QPointer<HistoryPage> page, AppState& state,
                                         std::vector<QuarantineBatch> batches, RunGuard::Run run) {
    // The batches are moved into the call below and the answer lists its bytes by position, so the
    // ids are kept here in the same order.
    std::vector<std::string> ids;
    ids.reserve(batches.size());
    for (const auto& batch : batches) ids.push_back(batch.id);
    const FreedOnDisk freed = co_await state.quarantineFreesOnEmptying(std::move(batches));
    // The wait may end after the figures have gone out of date; a result is used only while its
    // run is current and a mount point is known.
    if (!run.current() || freed.mountPoint.empty()) co_return;
    const QString note = freedAllText(freed);
    page->_freedNote->setText(note);
    page->_freedNote->setAccessibleName(note);
    page->_freedNote->show();
    std::unordered_map<std::string, std::int64_t> byId;
    // Position i in the answer belongs to id i. The second bound covers an answer that is shorter
    // than the list.
    for (std::size_t i = 0; i < ids.size() && i < freed.perRoot.size(); ++i)
        byId.emplace(ids[i], freed.perRoot[i]);
    // Matched by id, since cards and figures need not line up. A card without a figure is left as
    // it is.
    for (auto* card : page->_cards) {
        const auto it = byId.find(card->batch().id);
        if (it != byId.end()) card->setFreedText(freedBatchText(it->second, freed.mountPoint));
    }
}

void HistoryPage::_updateTabOrder() {
    QList<QWidget*> chain{_emptyAll};
    for (auto* card : _cards) chain << card->focusChain();
    // Links neighbours in pairs. A closed and an open card give 1 + 1 + 4 = 6 widgets and 5 links;
    // with no cards there is nothing to link.
    for (int i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void HistoryPage::_setBusy(bool busy) {
    // A plain flag and not a counter: if two scopes overlapped, the first to end would clear it
    // for both. Keeping the actions off while it is set stops a second flow from starting.
    _busy = busy;
    _applyEnabled();
}

bool HistoryPage::_actionsAllowed() const {
    // Both parts are needed: _busy covers the time a question is open and no removal runs yet, and
    // removing() covers removals begun elsewhere.
    return !_busy && !_state.removal().removing();
}

void HistoryPage::_applyEnabled() {
    const bool on = _actionsAllowed();
    _emptyAll->setEnabled(on);
    for (auto* card : _cards)
        if (card) card->setActionsEnabled(on);
}

void HistoryPage::_startEmptyAll() {
    if (!_actionsAllowed() || _shown.empty()) return;
    detach(_confirmEmptyAll(this, _state), "empty quarantine");
}

QCoro::Task<> HistoryPage::_confirmEmptyAll(QPointer<HistoryPage> context, AppState& state) {
    // Made before the question, so the page's other actions are off while the answer is awaited.
    BusyScope busy(context);
    const int count = static_cast<int>(state.removal().batches().size());
    const std::optional<bool> answer = co_await RemovalActions::confirmDestructive(
        context, tr("This permanently removes %1 batches. This cannot be undone.").arg(count),
        tr("Empty all quarantine?"));
    // During the wait the page may have been destroyed or hidden; in both cases the answer is
    // dropped and nothing is removed.
    if (!context || !context->isVisible()) co_return;
    // No answer counts as no.
    if (!answer.value_or(false)) co_return;
    std::vector<RemovalTarget> targets;
    for (const auto& batch : state.removal().batches()) targets.push_back(RemovalTarget::of(batch));
    co_await state.remove(RemovalKind::empty, std::move(targets));  // the list empties on notify
}

QCoro::Task<> HistoryPage::_emptyFlow(QPointer<HistoryPage> page, QPointer<detail::BatchCard> card,
                                      AppState& state, QuarantineBatch batch) {
    // The card goes away when the history is re-read, so the page carries the message.
    BusyScope busy(page);
    const QString size = bytesText(batch.totalBytes());
    const std::optional<bool> answer = co_await RemovalActions::confirmDestructive(
        card, tr("This removes %1 for good. It cannot be restored afterwards.").arg(size),
        tr("Delete permanently?"));
    // The card is checked too: if a sync retired it while the question was open, its batch is no
    // longer in the history. This test must come before page is used.
    if (!page || !card || !page->isVisible()) co_return;
    if (!answer.value_or(false)) co_return;
    std::vector<RemovalTarget> targets{RemovalTarget::of(batch)};
    const RemovalReport report = co_await state.remove(RemovalKind::empty, std::move(targets));
    // A failure passes on to the guarded zone, with no message.
    if (report.error) std::rethrow_exception(report.error);
    // From here only the page matters, as the card may be gone. A busy report ends the flow
    // without claiming that space was reclaimed.
    if (!page || report.busy) co_return;
    RemovalActions::snack(page, tr("Permanently reclaimed %1.").arg(size));
}

QCoro::Task<> HistoryPage::_restoreFlow(QPointer<HistoryPage> page, AppState& state,
                                        QuarantineBatch batch) {
    if (!page || !page->_actionsAllowed()) co_return;
    // Counted now, because the batch is moved from when its target is made.
    const int itemCount = static_cast<int>(batch.items.size());
    // Without a value the report was busy and no message follows; an empty list is a value and
    // gives the item count message.
    std::optional<PathMessages> problems;
    {
        // The inner block ends the busy state before the message is shown.
        BusyScope busy(page);
        std::vector<RemovalTarget> targets{RemovalTarget::of(std::move(batch))};
        // The card may be retired meanwhile.
        RemovalReport report = co_await state.remove(RemovalKind::restore, std::move(targets));
        if (!report.busy) problems = std::move(report.failed);
    }
    if (!page || !problems) co_return;
    // For a batch of 12 items, an empty list reads "Restored 12 items" and a list of 2 reads
    // "Restored with 2 problems".
    const QString message =
        problems->empty() ? tr("Restored %1 items to their original locations.").arg(itemCount)
                          : tr("Restored with %1 problems (originals occupied or missing).")
                                .arg(problems->size());
    RemovalActions::snack(page, message);
}

}  // namespace vantorra
