/*
 * Turns the ticked findings into a one-line total and three ways to remove them. A click starts a
 * coroutine that sets `_running`, awaits the removal or the preview dialog, and clears the flag if
 * the bar still exists. Both changes of the flag go through `sync()`, which recomputes the texts
 * and the button states from the application state. The bar subscribes to no state signal, so its
 * owner has to call `sync()` when the plan, the scan or a removal changes.
 */
#include "features/cleanup/action_bar.h"

#include "elements/layout.h"
#include "elements/on_disk_note.h"
#include "elements/read_only_paths.h"
#include "elements/removal_actions.h"
#include "features/cleanup/preview_dialog.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace vantorra {

namespace detail {

ActionBar::ActionBar(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
    setProperty("role", QStringLiteral("card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 12, 14, 12);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _first = ui::label(QString(), TextStyle::titleSmall, Tone::text, this);
    _second = ui::label(QString(), TextStyle::bodySmall, Tone::muted, this);
    texts->addWidget(_first);
    texts->addWidget(_second);
    _review = new QWidget(this);
    auto* rrow = new QHBoxLayout(_review);
    rrow->setContentsMargins(0, 0, 0, 0);
    rrow->setSpacing(5);
    const QColor amber = tokens::warning.pick(false);
    rrow->addWidget(ui::iconLabel(IconName::info, amber, 14, _review));
    auto* note =
        ui::label(tr("Includes items to review"), TextStyle::bodySmall, Tone::text, _review);
    note->setStyleSheet(styles::textColor(amber));
    rrow->addWidget(note);
    rrow->addStretch(1);
    texts->addWidget(_review);
    row->addLayout(texts, 1);
    _bin = ui::button(ui::ButtonKind::outlined, tr("Move to Bin"), IconName::bin, this);
    _delete = ui::button(ui::ButtonKind::outlined, tr("Delete"), IconName::deleteForever, this);
    _preview =
        ui::button(ui::ButtonKind::filled, tr("Preview → Quarantine"), IconName::checklist, this);
    for (auto* b : {_bin, _delete, _preview}) {
        b->setAccessibleName(b->text());
        row->addWidget(b);
    }
    // The callback reads the plan when it is called, so it returns the paths approved at that
    // moment and not those present at construction. Without a plan the list is empty.
    _readOnly = new ReadOnlyPathsBar(
        state.scan(),
        [this] {
            std::vector<std::string> paths;
            if (_state.board().plan())
                for (const auto& item : _state.board().plan()->approvedItems())
                    paths.push_back(item->finding.path);
            return paths;
        },
        this);
    outer->addWidget(_readOnly);
    // The routes are static and receive a QPointer in place of `this`, because the bar can be
    // destroyed while a coroutine is suspended.
    connect(_bin, &QPushButton::clicked, this, [this] { detach(_runBin(this), "move to Bin"); });
    connect(_delete, &QPushButton::clicked, this, [this] { detach(_runDelete(this), "delete"); });
    connect(_preview, &QPushButton::clicked, this,
            [this] { detach(_runPreview(this), "preview"); });
    // Has to come last: `sync()` dereferences the labels, the buttons and `_readOnly` created
    // above.
    sync();
}

namespace {

// One target per approved item, in plan order; recent contents count as modified now.
std::vector<RemovalTarget> removalTargets(const AppState& state) {
    std::vector<RemovalTarget> out;
    // An empty list also tells `_runBin` and `_runDelete` to stop before they mark the bar as
    // running.
    if (!state.board().plan()) return out;
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& item : state.board().plan()->approvedItems()) {
        RemovalTarget t;
        t.path = item->finding.path;
        t.sizeBytes = item->finding.sizeBytes;
        // With `containsRecentFiles` set, a folder last modified a year ago goes out with the
        // current time instead of its own date.
        t.lastModified = item->finding.containsRecentFiles ? std::optional<QDateTime>(now)
                                                           : item->finding.lastModified;
        t.finding = item->source;
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

void ActionBar::_setRunning(bool running) {
    _running = running;
    sync();
}

// Returns without effect when the bar is gone, a route is already running or nothing is approved.
// The emptiness test comes before `_setRunning(true)`, so an early return cannot leave the buttons
// disabled.
QCoro::Task<> ActionBar::_runBin(QPointer<ActionBar> self) {
    if (!self || self->_running) co_return;
    auto targets = removalTargets(self->_state);
    if (targets.empty()) co_return;
    self->_setRunning(true);
    AppState& state = self->_state;
    // The targets were collected before the wait, so ticks changed during the removal do not alter
    // what this call was given.
    co_await RemovalActions::run(self.data(), state, RemovalKind::bin, std::move(targets));
    // The bar may have been deleted during the wait; the QPointer is then null and there is
    // nothing left to re-enable.
    if (self) self->_setRunning(false);
}

// Same sequence and guards as `_runBin`; the difference is `RemovalKind::erase`.
QCoro::Task<> ActionBar::_runDelete(QPointer<ActionBar> self) {
    if (!self || self->_running) co_return;
    auto targets = removalTargets(self->_state);
    if (targets.empty()) co_return;
    self->_setRunning(true);
    AppState& state = self->_state;
    co_await RemovalActions::run(self.data(), state, RemovalKind::erase, std::move(targets));
    if (self) self->_setRunning(false);
}

// Passes no targets, since the dialog gets the whole state. It has no test for an empty plan
// either: `sync()` keeps the button disabled while nothing is ticked.
QCoro::Task<> ActionBar::_runPreview(QPointer<ActionBar> self) {
    if (!self || self->_running) co_return;
    self->_setRunning(true);
    AppState& state = self->_state;
    co_await showPreviewDialog(self.data(), state);
    if (self) self->_setRunning(false);
}

void ActionBar::sync() {
    const auto& plan = _state.board().plan();
    FindingsModel::Totals t;
    // The list's model wins when it is set; otherwise the plan is asked. With neither, the default
    // totals stand.
    if (_totalsSource) {
        t = _totalsSource->totals();
    } else if (plan) {
        // Filled by position, so the values must follow the field order of `Totals`. The plan
        // route supplies no size on disk, hence the nullopt at the end.
        t = {plan->selectedCount(),  plan->totalBytes(),    plan->totalFiles(),
             plan->hasRecentFiles(), plan->hasReviewTier(), std::nullopt};
    }
    const int n = t.count;
    _first->setText(tr("%1 selected · %2").arg(n).arg(qs(Format::bytes(t.bytes))));
    QString second =
        n > 0 ? tr("%1 files").arg(qs(Format::count(t.files))) : tr("Tick items to build a plan");
    // With nothing ticked the note stays empty, so the hint to tick items is shown without a
    // suffix.
    if (const QString note = n > 0 ? onDiskNote(t.bytes, t.diskBytes) : QString(); !note.isEmpty())
        second += QStringLiteral(" · ") + note;
    _second->setText(second);
    _review->setVisible(t.recent || t.review);
    // Four conditions must hold together: three ticked items still leave the buttons disabled
    // while a route started here, or a removal started elsewhere, is in progress, or while the
    // scan is read-only.
    for (auto* b : {_bin, _delete, _preview})
        b->setEnabled(n > 0 && !_running && !_state.removal().removing() &&
                      !_state.scan().readOnly());
    _readOnly->sync();
}

}  // namespace detail

}  // namespace vantorra
