/*
 * Shows the approved part of the cleanup plan and, on consent, hands those rows to the quarantine
 * removal. rebuild() turns the board's plan into totals, chips, rows and button state; it runs at
 * construction, on edits of the typed word, on a new findings version and when approval begins.
 * From then on _busy freezes the rows, while _approve() waits for the removal, closes the dialog
 * and reports through a snack bar on the parent window. showPreviewDialog() opens the dialog,
 * waits for it to finish and schedules its deletion.
 */
#include "features/cleanup/preview_dialog.h"

#include "elements/core_text.h"
#include "elements/finding_card.h"
#include "elements/layout.h"
#include "elements/on_disk_note.h"
#include "elements/removal_actions.h"
#include "elements/snack_bar.h"
#include "features/cleanup/preview_row_delegate.h"
#include "services/logging.h"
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

#include <qcoro/qcorosignal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantorra {

namespace {

// Compared with the typed text as it stands and not passed through tr(), so translations of the
// prompts must keep this word.
const QString kWord = QStringLiteral("RECLAIM");

// Builds one tinted notice line, owned by `parent`; the caller adds it to a layout. QLabel is a
// QFrame too, so without the object name in the selector the labels inside would take the frame
// style as well.
QWidget* chip(const QColor& color, IconName icon, const QString& text, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("previewChip"));
    box->setStyleSheet(
        styles::tintedFrame(QStringLiteral("QFrame#previewChip"), color, 0.10, 0.35, 8));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    row->addWidget(ui::iconLabel(icon, color, 16, box));
    auto* label = ui::label(text, TextStyle::labelMedium, Tone::text, box);
    label->setObjectName(QStringLiteral("chipText"));
    label->setStyleSheet(styles::textColor(color));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

}  // namespace

namespace detail {

PreviewDialog::PreviewDialog(AppState& state, QWidget* parent) : QDialog(parent), _state(state) {
    setWindowTitle(tr("Preview plan"));
    setAccessibleName(tr("Preview plan"));
    setModal(true);
    setMinimumWidth(620);
    resize(680, 620);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(12);

    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ui::label(tr("Preview plan"), TextStyle::titleLarge, Tone::text, this));
    _subtitle = ui::label(QString(), TextStyle::bodyMedium, Tone::muted, this);
    titles->addWidget(_subtitle);
    head->addLayout(titles, 1);
    _close = new QToolButton(this);
    _close->setProperty("kind", QStringLiteral("icon"));
    _close->setAccessibleName(tr("Close"));
    _close->setToolTip(tr("Close"));
    _close->setCursor(Qt::PointingHandCursor);
    icons::bind(_close, IconName::close, Tone::secondary, 20);
    head->addWidget(_close, 0, Qt::AlignTop);
    col->addLayout(head);

    _chips = new QWidget(this);
    _chipsLayout = new QVBoxLayout(_chips);
    _chipsLayout->setContentsMargins(0, 0, 0, 0);
    _chipsLayout->setSpacing(6);
    col->addWidget(_chips);

    _items = new PreviewItemsModel(this);
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("previewList"));
    _list->setAccessibleName(tr("Items to quarantine"));
    _list->setModel(_items);
    // The view does not take ownership of a delegate, so the list is made its parent.
    _list->setItemDelegate(new PreviewRowDelegate(_list));
    // Holds because PreviewRowDelegate gives one fixed size; the view can then measure a single
    // row instead of a whole long plan.
    _list->setUniformItemSizes(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setFocusPolicy(Qt::StrongFocus);
    _list->setStyleSheet(
        styles::outlinedList(QStringLiteral("QListView#previewList"), AppTheme::current()));
    col->addWidget(_list, 1);

    _confirmLabel = ui::label(tr("Type RECLAIM to confirm this large plan"), TextStyle::labelLarge,
                              Tone::text, this);
    col->addWidget(_confirmLabel);
    _confirm = new QLineEdit(this);
    _confirm->setPlaceholderText(kWord);
    auto styleField = [this] { _confirm->setStyleSheet(styles::textField(AppTheme::current())); };
    styleField();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, _confirm, styleField);
    _confirm->setAccessibleName(tr("Type RECLAIM to confirm this large plan"));
    _confirmLabel->setBuddy(_confirm);
    col->addWidget(_confirm);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(8);
    auto* lock = new QLabel(this);
    icons::bind(lock, IconName::lock, Tone::muted, 16);
    foot->addWidget(lock);
    auto* note =
        ui::label(tr("Approving moves these to ~/.vantorra/quarantine — reversible until emptied."),
                  TextStyle::bodySmall, Tone::muted, this);
    note->setWordWrap(true);
    foot->addWidget(note, 1);
    _cancel = ui::button(ui::ButtonKind::outlined, tr("Cancel"), this);
    _cancel->setAccessibleName(tr("Cancel"));
    _approveButton = ui::button(ui::ButtonKind::filled, QString(), IconName::shield, this);
    // Enter presses the focused button only; no button is the dialog's default, so Enter on
    // Close, the list or anything else never approves.
    ui::pressOnlyFocusedButton(this);
    foot->addWidget(_cancel);
    foot->addWidget(_approveButton);
    col->addLayout(foot);

    _spin = new QVariantAnimation(this);
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(900);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _approveButton->setIcon(cardpaint::spinnerIcon(v.toReal()));
    });

    // Close works even while items are moving, unlike Cancel; _approve() then finds the dialog
    // gone or hidden when its wait ends.
    connect(_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (!_busy) reject();
    });
    // Asks _canApprove() again instead of relying on the enabled state, which dates from the last
    // rebuild(); the read-only flag may have changed since.
    connect(_approveButton, &QPushButton::clicked, this, [this] {
        if (_canApprove()) detach(_approve(this), "approve");
    });
    connect(_confirm, &QLineEdit::textChanged, this, &PreviewDialog::rebuild);
    // Enter in the typed field approves once the word is right.
    connect(_confirm, &QLineEdit::returnPressed, this, [this] {
        if (_canApprove()) detach(_approve(this), "approve");
    });
    // While the items move, the button says how far they have come.
    connect(&_state.board(), &FindingsBoard::changed, this, [this] {
        // The plan was replaced (advice arrived, a detection ended): show what would go now.
        if (!_busy && _state.board().findingsVersion() != _shownVersion) rebuild();
    });
    // Taken up only while this dialog is busy. Neither an edit nor a board change writes the size
    // back over this text: the field is disabled by then and the board handler skips its
    // rebuild().
    connect(&_state.removal(), &RemovalDesk::progressed, this, [this] {
        if (!_busy || !_state.removal().progress()) return;
        const QString text = QString::fromStdString(_state.removal().progress()->text());
        _approveButton->setText(text);
        _approveButton->setAccessibleName(text);
    });
    setTabOrder(_close, _list);
    setTabOrder(_list, _confirm);
    setTabOrder(_confirm, _cancel);
    setTabOrder(_cancel, _approveButton);
    // Comes last because it uses the widgets, the model and the animation created above.
    rebuild();
}

// Needs rows, write access and no approval under way; a large plan also needs the word.
// Surrounding spaces are ignored but case counts: " RECLAIM " passes, "reclaim" does not.
bool PreviewDialog::_canApprove() const {
    if (_busy || _items->items().empty() || _state.scan().readOnly()) return false;
    return !_large || _confirm->text().trimmed() == kWord;
}

void PreviewDialog::rebuild() {
    const auto& plan = _state.board().plan();
    // The rows shown are exactly what "Approve" moves: totals and warnings come from them.
    // Once approving, they stay as they were approved.
    if (!_busy) _shownVersion = _state.board().findingsVersion();
    // Wrapping the chosen items in a DeletePlan lets its totals and warning checks run on just
    // these rows. While busy the source is the model, so a plan replaced meanwhile cannot alter
    // them; without a plan the list is empty and Approve stays disabled.
    const DeletePlan shown(_busy  ? _items->items()
                           : plan ? plan->approvedItems()
                                  : std::vector<std::shared_ptr<PlanItem>>{});
    const std::vector<std::shared_ptr<PlanItem>>& approved = shown.items();
    const std::int64_t bytes = shown.totalBytes();
    const std::int64_t files = shown.totalFiles();
    QString subtitle = tr("%1 items · %2 · %3 files")
                           .arg(approved.size())
                           .arg(qs(Format::bytes(bytes)), qs(Format::count(files)));
    // What the disk gets back once emptied, when that is notably not the apparent total.
    std::optional<std::int64_t> onDisk = 0;
    // One item without a disk size makes the whole sum unknown: 4096 and 8192 give 12288, but
    // 4096, unknown, 8192 give nothing.
    for (const auto& item : approved)
        onDisk = onDisk && item->finding.diskBytes
                     ? std::optional(*onDisk + *item->finding.diskBytes)
                     : std::nullopt;
    if (const QString note = onDiskNote(bytes, onDisk); !note.isEmpty())
        subtitle += QStringLiteral(" · ") + note;
    _subtitle->setText(subtitle);

    // Chips: rebuilt only when the set of warnings changes.
    const bool review = shown.hasReviewTier();
    const bool recent = shown.hasRecentFiles();
    const bool large = shown.exceedsCeiling();
    _large = large;
    // One digit per warning, so review and large without recent gives "101". The property starts
    // out empty, which makes the first run build the chips.
    const QString key = QStringLiteral("%1%2%3").arg(review).arg(recent).arg(large);
    if (_chips->property("key").toString() != key) {
        _chips->setProperty("key", key);
        // takeAt() hands over the layout item only; its widget has to be deleted separately.
        while (QLayoutItem* item = _chipsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QColor amber = tokens::warning.pick(false);
        if (review)
            _chipsLayout->addWidget(chip(
                amber, IconName::rule, tr("Contains 🟡 review-tier items you opted in"), _chips));
        if (recent)
            _chipsLayout->addWidget(
                chip(amber, IconName::clock,
                     tr("Some items include files modified in the last 14 days"), _chips));
        if (large)
            _chipsLayout->addWidget(chip(
                tokens::error.pick(false), IconName::warning,
                tr("Large plan (> 20 GB or > 50k files) — typed confirmation required"), _chips));
        _chipsLayout->addWidget(
            chip(tokens::accentStrong.pick(false), IconName::shield,
                 tr("Items move to quarantine and can be restored until you empty it"), _chips));
    }
    // Compares the shared pointers, not the contents of the items. Skipping an equal list spares
    // the view a full model reset on each key typed.
    if (approved != _items->items()) _items->setItems(approved);

    _confirmLabel->setVisible(large);
    _confirm->setVisible(large);
    _confirm->setEnabled(!_busy);
    _cancel->setEnabled(!_busy);
    const QString approveText = tr("Approve · %1").arg(qs(Format::bytes(bytes)));
    _approveButton->setText(approveText);
    _approveButton->setAccessibleName(approveText);
    // Has to follow the update of the rows and of _large, as both go into the answer.
    _approveButton->setEnabled(_canApprove());
    // The busy style and the spinner are set once; a further rebuild() finds the animation running
    // and leaves it alone.
    if (_busy) {
        if (_spin->state() != QAbstractAnimation::Running) {
            _approveButton->setStyleSheet(styles::busyFilledButton(AppTheme::current()));
            _spin->start();
        }
    }
}

void PreviewDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Installed on the application, so presses in other windows reach eventFilter() as well.
    qApp->installEventFilter(this);
    // A large plan starts in the typed field, any other on Cancel, so Enter pressed right away
    // does not approve.
    if (_confirm->isVisible())
        _confirm->setFocus(Qt::OtherFocusReason);
    else
        _cancel->setFocus(Qt::OtherFocusReason);
}

bool PreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere outside the dialog, in the window below it, dismisses it.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Other top-level windows, such as popups, are left alone, and a dialog without a parent
        // is not dismissed this way. Returning true stops the press from also acting on the widget
        // under it.
        if (w && w->window() != this && parentWidget() && w->window() == parentWidget()->window()) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Static, with a guarded pointer in place of `this`, because the dialog can be destroyed while the
// removal is awaited. The task runs at once up to that wait, so _busy is already set when control
// returns to the click handler and a second press is refused.
QCoro::Task<> PreviewDialog::_approve(QPointer<PreviewDialog> self) {
    if (!self || self->_busy) co_return;
    // Exactly the rows on screen, nothing the live plan may hold besides.
    std::vector<RemovalTarget> targets;
    targets.reserve(self->_items->items().size());
    for (const auto& item : self->_items->items())
        targets.push_back(RemovalTarget{item->finding.path, item->finding.sizeBytes,
                                        item->finding.lastModified, item->source});
    // Set before rebuild(), which then takes its rows from the model and disables Cancel, Approve
    // and the typed field.
    self->_busy = true;
    self->rebuild();
    // Taken out now, as `self` may be null after the wait. The window has its own guard because it
    // can go too.
    AppState& state = self->_state;
    QPointer<QWidget> window = self->parentWidget() ? self->parentWidget()->window() : nullptr;
    RemovalReport report;
    try {
        report = co_await state.remove(RemovalKind::quarantine, std::move(targets));
    } catch (const std::exception& e) {
        // The dialog stays open and busy; closing it is still possible.
        Log::err("Uncaught zone error", e);
        co_return;
    }
    // Closed meanwhile: the items have moved, but nobody is asking any more.
    if (!self || !self->isVisible()) co_return;
    // Closing emits finished, upon which showPreviewDialog() schedules the deletion, so only
    // locals are used from here on.
    self->accept();
    if (report.busy) {
        if (window) SnackBar::show(window, RemovalActions::busyText());
        co_return;
    }
    if (!report.batch) co_return;
    const auto n = report.batch->items.size();
    const QString size = qs(Format::bytes(report.batch->totalBytes()));
    const std::size_t notMoved = report.blocked.size() + report.failed.size();
    const QString message =
        notMoved == 0 ? tr("Quarantined %1 items — %2 reclaimed. Restore any time from History.")
                            .arg(n)
                            .arg(size)
                      : tr("Quarantined %1 items (%2). %3 could not be moved.")
                            .arg(n)
                            .arg(size)
                            .arg(notMoved);
    if (window) {
        // The action can run long after this coroutine has ended, so it captures a plain pointer
        // to the state, which must outlive the snack bar.
        AppState* target = &state;
        SnackBar::show(window, message, tr("History"), [target] { target->setNav(2); });
    }
    state.setNav(2);
}

}  // namespace detail

QCoro::Task<> showPreviewDialog(QWidget* context, AppState& state) {
    if (!context) co_return;
    auto* dialog = new detail::PreviewDialog(state, context->window());
    // The parent window owns the dialog and may destroy it first, hence the guard.
    QPointer<detail::PreviewDialog> guard(dialog);
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    if (guard) guard->deleteLater();
}

}  // namespace vantorra
