/*
 * Runs the removal flows of the screens: ask, remove, then report in a snack bar. The quarantine,
 * Bin and erase entry points all lead to run(), which picks the texts and the dialog for the kind,
 * awaits the answer and hands the targets to AppState::remove(). The dialogs derive from
 * RemovalDialog, whose ask() turns a dialog into an awaitable yes, no or nothing. Since the
 * screen, the state or the dialog can go away during an await, the flows hold QPointers and test
 * them afterwards. A static flag in run() keeps its questions to one at a time.
 */
#include "elements/removal_actions.h"

#include "elements/layout.h"
#include "elements/on_disk_note.h"
#include "elements/snack_bar.h"
#include "state/app_state.h"
#include "state/removal_desk.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/format.h"
#include "util/text_util.h"

#include <qcoro/qcorosignal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace vantorra {

namespace {

// The QPointer turns null when the widget is destroyed. Flows call this after an await, because
// the user may have left the screen meanwhile and a dialog or message would then appear out of
// place.
bool stillShown(const QPointer<QWidget>& context) {
    return context && context->isVisible();
}

// Dialogs hang on the top-level window rather than on the widget that asked, so window modality
// covers the whole window.
QWidget* dialogParent(QWidget* context) {
    return context ? context->window() : nullptr;
}

}  // namespace

// --- Flows ---

namespace {

// confirm is the label of the button that goes ahead. headline keeps its %1 open: run() fills it
// after the removal with the number of items really done, which can be lower than the count asked
// about.
struct KindTexts {
    QString title, confirm, message, headline;
};

// What each kind asks before and says after; the state's pipeline does the rest the same way.
KindTexts kindTexts(RemovalKind kind, std::size_t count) {
    switch (kind) {
        case RemovalKind::quarantine:
            return {
                QCoreApplication::translate("vantorra::RemovalActions", "Move to Quarantine?"),
                QCoreApplication::translate("vantorra::RemovalActions", "Move to Quarantine"),
                QCoreApplication::translate(
                    "vantorra::RemovalActions",
                    "%1 item(s) will move to Vantorra's internal quarantine "
                    "(~/.vantorra/quarantine) and can be restored any time from "
                    "History until you empty it.")
                    .arg(count),
                QCoreApplication::translate("vantorra::RemovalActions", "Quarantined %1 item(s)")};
        case RemovalKind::bin:
            return {QCoreApplication::translate("vantorra::RemovalActions", "Move to Bin?"),
                    QCoreApplication::translate("vantorra::RemovalActions", "Move to Bin"),
                    QCoreApplication::translate(
                        "vantorra::RemovalActions",
                        "%1 item(s) will be moved to your system Trash / Recycle Bin, "
                        "where you can restore them from the OS.")
                        .arg(count),
                    QCoreApplication::translate("vantorra::RemovalActions", "Moved %1 to Bin")};
        case RemovalKind::erase:
        case RemovalKind::restore:  // History's own: it asks and reports in its own words
        case RemovalKind::empty:
            break;
    }
    // For an erase run() uses only the headline from here, since DeletePermanentlyDialog writes
    // its own title and summary. That is why the message can stay empty.
    return {QCoreApplication::translate("vantorra::RemovalActions", "Delete permanently"),
            QCoreApplication::translate("vantorra::RemovalActions", "Delete permanently"),
            QString(),
            QCoreApplication::translate("vantorra::RemovalActions", "Deleted %1 permanently")};
}

// "1.2 GB on the disk at /, 300 MB on the disk at /mnt/data"
QString sharesText(const std::vector<DiskShare>& shares) {
    QStringList parts;
    for (const auto& share : shares)
        parts << QCoreApplication::translate("vantorra::RemovalActions", "%1 on the disk at %2")
                     .arg(qs(Format::bytes(share.bytes)), qs(share.mountPoint));
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// The steps are: refuse when a removal is running, take the asking flag, put the question, release
// the flag, remove, report. The targets are taken by value, so they live in the coroutine's frame
// across the awaits. context and state are only borrowed, hence the two guards; after an await
// they must be tested before either is used again.
QCoro::Task<> RemovalActions::run(QWidget* context, AppState& state, RemovalKind kind,
                                  std::vector<RemovalTarget> targets) {
    if (targets.empty()) co_return;
    QPointer<QWidget> guard(context);
    QPointer<AppState> stateGuard(&state);
    // An early refusal, so that nobody answers a question for a removal that cannot start.
    if (state.removal().removing()) {
        snack(guard, busyText());
        co_return;
    }
    // One question at a time: the Bin's question waits for a worker before it opens, and a
    // second click meanwhile must not open a second one.
    static bool asking = false;
    // A second request is dropped without a message, as the first question is already on its way
    // or on screen.
    if (asking) co_return;
    asking = true;
    struct Asking {
        ~Asking() { asking = false; }
    };
    // Clears the flag in its destructor, so an early co_return cannot leave it set and block later
    // questions. It sits in an optional so that it can be released before the function ends.
    std::optional<Asking> askingNow(std::in_place);
    const KindTexts texts = kindTexts(kind, targets.size());
    // Three outcomes: true for go ahead, false for a refusal, and none when the dialog was
    // destroyed before it was answered.
    std::optional<bool> answer;
    if (kind == RemovalKind::erase) {
        // The dialog gets its own copy of the targets; the originals are still needed for the
        // removal.
        auto* dialog = new detail::DeletePermanentlyDialog(dialogParent(context), targets);
        answer = co_await detail::RemovalDialog::ask(dialog);
    } else {
        QString message = texts.message;
        if (kind == RemovalKind::bin) {
            // The Trash lies on each item's own disk: the space comes back only when it is emptied.
            const std::vector<DiskShare> shares = co_await state.binFreesOnEmptying(targets);
            // Looking up the shares was an await, so the screen may be gone before the question
            // has even opened.
            if (!stillShown(guard) || !stateGuard) co_return;
            // With no shares to name, the question stays as it is, without a sentence about
            // emptying the Trash.
            if (!shares.empty())
                message += QStringLiteral("\n\n") + binEmptyingText(sharesText(shares));
        }
        answer = co_await _confirmLight(context, message, texts.confirm, texts.title);
    }
    // The question is over. Holding the flag during the removal would silently swallow new
    // requests, whereas now they reach the removing() check and get the busy text.
    askingNow.reset();
    // Comparing with true treats a missing answer like a refusal, so nothing is removed without an
    // explicit yes.
    if (!stillShown(guard) || !stateGuard || answer != true) co_return;
    const RemovalReport report = co_await state.remove(kind, std::move(targets));
    // Leaving the screen at this point does not take the removal back; only the message is
    // skipped.
    if (!stillShown(guard) || !stateGuard) co_return;
    // The check at the top is not enough: another removal may have begun while the question was
    // open, and then the state answers busy.
    if (report.busy) {
        snack(guard, busyText());
        co_return;
    }
    _report(guard, texts.headline.arg(report.done.size()), report.blocked, report.failed);
}

QString RemovalActions::binEmptyingText(const QString& shares) {
    return tr("Nothing comes back on the disk until the Trash is emptied; emptying it would then "
              "free %1.")
        .arg(shares);
}

QString RemovalActions::busyText() {
    return tr("Busy: another removal is still running. Try again when it ends.");
}

// This and the next two only fix the kind and return the task of run(), so its checks and its
// single-question rule hold for them too.
QCoro::Task<> RemovalActions::quarantine(QWidget* context, AppState& state,
                                         std::vector<RemovalTarget> targets) {
    return run(context, state, RemovalKind::quarantine, std::move(targets));
}

QCoro::Task<> RemovalActions::moveToBin(QWidget* context, AppState& state,
                                        std::vector<RemovalTarget> targets) {
    return run(context, state, RemovalKind::bin, std::move(targets));
}

QCoro::Task<> RemovalActions::deletePermanently(QWidget* context, AppState& state,
                                                std::vector<RemovalTarget> targets) {
    return run(context, state, RemovalKind::erase, std::move(targets));
}

// Success is silent, because the user sees the result in the file manager; only a failure gives a
// message. The state is not touched after the await, so the widget alone needs a guard.
QCoro::Task<> RemovalActions::reveal(QWidget* context, AppState& state, std::string path) {
    QPointer<QWidget> guard(context);
    const FileActionResult result = co_await state.revealPath(std::move(path));
    if (!stillShown(guard)) co_return;
    if (!result.ok) {
        snack(guard, tr("Could not reveal the file: %1").arg(result.message.value_or(QString())));
    }
}

bool RemovalActions::isRecent(const std::optional<QDateTime>& lastModified) {
    // An unknown or invalid time counts as not recent, so such a file adds nothing to the warning.
    if (!lastModified || !lastModified->isValid()) return false;
    const qint64 age = lastModified->msecsTo(QDateTime::currentDateTime());
    // The limit is 1,209,600,000 ms and is exclusive: a file exactly 14 days old is no longer
    // recent. A time in the future gives a negative age and counts as recent.
    return age < 14LL * 24 * 3600 * 1000;
}

// The question for removals that can be undone: a filled confirm button that starts with the
// focus, so Enter goes ahead. ask() takes care of deleting the dialog.
QCoro::Task<std::optional<bool>> RemovalActions::_confirmLight(QWidget* context,
                                                               const QString& message,
                                                               const QString& confirmLabel,
                                                               const QString& title) {
    auto* dialog =
        new detail::ConfirmDialog(dialogParent(context), title, message, confirmLabel, false);
    co_return co_await detail::RemovalDialog::ask(dialog);
}

// The counterpart of _confirmLight() for steps that cannot be undone: a danger button, and the
// focus starts on Cancel.
QCoro::Task<std::optional<bool>> RemovalActions::confirmDestructive(QWidget* context,
                                                                    const QString& message,
                                                                    const QString& title) {
    auto* dialog = new detail::ConfirmDialog(dialogParent(context), title, message,
                                             tr("Delete permanently"), true);
    co_return co_await detail::RemovalDialog::ask(dialog);
}

QString RemovalActions::reportText(const QString& headline, const PathMessages& blocked,
                                   const PathMessages& failed) {
    // Parts with a count of zero are left out. With 3 items done, 1 blocked and none failed, a Bin
    // run reads "Moved 3 to Bin · 1 blocked by the Safety Engine".
    QString text = headline;
    if (!blocked.empty()) text += tr(" · %1 blocked by the Safety Engine").arg(blocked.size());
    if (!failed.empty()) text += tr(" · %1 failed").arg(failed.size());
    return text;
}

void RemovalActions::_report(QWidget* context, const QString& headline, const PathMessages& blocked,
                             const PathMessages& failed) {
    snack(context, reportText(headline, blocked, failed));
}

void RemovalActions::snack(QWidget* context, const QString& text) {
    // The guards passed in by the flows become null once their widget is gone, and the message is
    // then dropped.
    if (context) SnackBar::show(context, text);
}

// --- Dialogs ---

namespace detail {

RemovalDialog::RemovalDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    // Must follow setModal(), which stands for application modality; with a parent, the block is
    // narrowed to that window.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // dialogFrame() selects on this name in its style sheet, so the two have to change together.
    setObjectName(QStringLiteral("removalDialog"));
}

RemovalDialog::~RemovalDialog() {
    // A dialog destroyed while shown does not reach the hideEvent() below, because this part of
    // the object is gone by the time the base class hides it. The filter therefore has to be
    // removed here.
    if (_filtering) qApp->removeEventFilter(this);
    if (!_answered) {
        _answered = true;
        // Set before the signal, since the coroutine in ask() may resume inside the emit. Its
        // QPointer is not yet null at that moment, and this flag is what tells it to leave the
        // dialog alone.
        _dying = true;
        Q_EMIT answered(QDialog::Rejected);
    }
}

// accept() and reject() both end here, so buttons, Escape and a press outside share one way out.
// The base call comes first, so the dialog is already hidden when the waiting flow continues.
// _answered limits the signal to one emission.
void RemovalDialog::done(int result) {
    QDialog::done(result);
    if (_answered) return;
    _answered = true;
    Q_EMIT answered(result);
}

// Takes over a dialog made with new, shows it and waits without blocking the event loop. The
// result is true for accepted, false for rejected and none if the dialog was destroyed, for
// instance together with its parent window. The wait is on the relay, not on the dialog, so the
// awaited object still exists in that last case.
QCoro::Task<std::optional<bool>> RemovalDialog::ask(RemovalDialog* dialog) {
    QPointer<RemovalDialog> guard(dialog);
    const auto relay = std::make_unique<DialogAnswer>();  // outlives the dialog
    QObject::connect(dialog, &RemovalDialog::answered, relay.get(), &DialogAnswer::answered);
    dialog->open();
    const int result = co_await qCoro(relay.get(), &DialogAnswer::answered);
    if (!guard || guard->_dying) co_return std::nullopt;
    // Deferred, because this code may be running inside the dialog's own signal; deleting it at
    // once would pull the object from under done().
    guard->deleteLater();
    co_return result == QDialog::Accepted;
}

void RemovalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The filter sits on the application, so it sees the events of every widget, but only while
    // the dialog is shown. The flag keeps installing and removing in pairs.
    if (!_filtering) {
        qApp->installEventFilter(this);
        _filtering = true;
    }
}

void RemovalDialog::hideEvent(QHideEvent* event) {
    if (_filtering) {
        qApp->removeEventFilter(this);
        _filtering = false;
    }
    QDialog::hideEvent(event);
}

bool RemovalDialog::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere outside the dialog dismisses it, as a sheet does.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() != this && !isAncestorOf(w)) {
            reject();
            // Swallowing the event keeps the press that dismisses the dialog from also acting on
            // what lies under it. reject() makes the answer a no.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

namespace {

// The frame common to both dialogs: surface style, margins and a column for the content. The style
// sheet is built from the theme current at this moment. The layout belongs to the dialog.
QVBoxLayout* dialogFrame(QDialog* dialog) {
    const AppTheme& t = AppTheme::current();
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(styles::dialogSurface(QStringLiteral("QDialog#removalDialog"), t));
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 22, 24, 20);
    col->setSpacing(14);
    return col;
}

QPushButton* dangerButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    ui::setStyleProperty(b, "kind", QStringLiteral("danger"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// One dialog for both tones of question. destructive changes two things, the look of the confirm
// button and which button starts with the focus. Either button ends in done(), which gives ask()
// its result.
ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& message,
                             const QString& confirmLabel, bool destructive)
    : RemovalDialog(parent) {
    setWindowTitle(title);
    setAccessibleName(title);
    setMinimumWidth(420);
    setMaximumWidth(520);
    auto* col = dialogFrame(this);
    col->addWidget(ui::label(title, TextStyle::titleLarge, Tone::text, this));
    auto* text = ui::label(message, TextStyle::bodyMedium, Tone::secondary, this);
    text->setWordWrap(true);
    col->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = ui::button(ui::ButtonKind::text, tr("Cancel"), this);
    cancel->setAccessibleName(cancel->text());
    _confirm = destructive ? dangerButton(confirmLabel, this)
                           : ui::button(ui::ButtonKind::filled, confirmLabel, this);
    _confirm->setAccessibleName(confirmLabel);
    row->addWidget(cancel);
    row->addWidget(_confirm);
    col->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Enter presses the button that holds the focus and nothing else: no button is the
    // dialog's default. A destructive question starts on the safe answer.
    ui::pressOnlyFocusedButton(this);
    if (destructive)
        cancel->setFocus();
    else
        _confirm->setFocus();
}

int TargetListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(_targets.size());
}

QVariant TargetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(_targets.size())) return {};
    const RemovalTarget& target = _targets[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            // The full path also serves as tool tip and accessible text, because the painted row
            // may cut it in the middle.
            return qs(target.path);
        case kSizeRole:
            return qs(Format::bytes(target.sizeBytes));
        case kRecentRole:
            // Worked out at each request against the present time, not stored with the target.
            return RemovalActions::isRecent(target.lastModified);
        default:
            return {};
    }
}

QSize TargetRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {300, kTargetRowH};
}

void TargetRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const AppTheme& t = AppTheme::current();
    // The view hands the same painter to each row, so pen and font changes have to be undone at
    // the end.
    p->save();
    const QRect r = option.rect;
    // The line is drawn at the top edge of a row, so the first row has none and no line trails
    // after the last.
    if (index.row() > 0) {
        p->setPen(t.line);
        p->drawLine(r.left(), r.top(), r.right(), r.top());
    }
    int x = r.left();
    if (index.data(TargetListModel::kRecentRole).toBool()) {
        p->drawPixmap(QRect(x, r.center().y() - 8, 16, 16),
                      icons::pixmap(IconName::clock, tokens::warning.pick(t.isDark()), 16));
        // The 16 wide clock plus a gap of 6; rows without it start their path at the left edge.
        x += 22;
    }
    const QString size = index.data(TargetListModel::kSizeRole).toString();
    const QFont small = t.font(TextStyle::bodySmall);
    const int sizeW = QFontMetrics(small).horizontalAdvance(size) + 4;
    const QFont body = t.font(TextStyle::bodyMedium);
    // The path gets what the size text leaves, less a gap of 12. With r.right() at 471, sizeW 60
    // and the clock shown, x is 22 and w is 471 - 60 - 12 - 22 = 377. The floor of 40 keeps the
    // width positive in a very narrow list.
    const int w = qMax(40, r.right() - sizeW - 12 - x);
    p->setFont(body);
    p->setPen(t.text);
    p->drawText(QRect(x, r.top(), w, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(body).elidedText(index.data().toString(), Qt::ElideMiddle, w));
    p->setFont(small);
    p->setPen(t.textMuted);
    p->drawText(QRect(r.right() - sizeW, r.top(), sizeW, r.height()),
                Qt::AlignRight | Qt::AlignVCenter, size);
    p->restore();
}

// Builds the dialog from top to bottom: heading, total, warning about recent files, list, typed
// confirmation for large deletions, buttons. The parameter is empty after the move, so the body
// works on _targets.
DeletePermanentlyDialog::DeletePermanentlyDialog(QWidget* parent,
                                                 std::vector<RemovalTarget> targets)
    : RemovalDialog(parent), _targets(std::move(targets)) {
    const AppTheme& t = AppTheme::current();
    const QString title = tr("Delete permanently");
    setWindowTitle(title);
    setAccessibleName(title);
    setMinimumWidth(520);
    auto* col = dialogFrame(this);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icons::bind(icon, IconName::deleteForever, Tone::error, 22);
    head->addWidget(icon);
    head->addWidget(ui::label(title, TextStyle::titleLarge, Tone::text, this), 1);
    auto* close = new QToolButton(this);
    close->setAccessibleName(tr("Close"));
    close->setToolTip(tr("Close"));
    ui::setStyleProperty(close, "kind", QStringLiteral("icon"));
    icons::bind(close, IconName::close, Tone::muted, 18);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    col->addLayout(head);

    std::int64_t total = 0;
    for (const auto& target : _targets) total += target.sizeBytes;
    auto* summary = ui::label(tr("%1 item(s) · %2. This cannot be undone.")
                                  .arg(_targets.size())
                                  .arg(qs(Format::bytes(total))),
                              TextStyle::titleSmall, Tone::text, this);
    summary->setWordWrap(true);
    col->addWidget(summary);
    std::int64_t onDisk = 0;
    // A target whose size on disk is unknown counts with its apparent size, so it adds the same to
    // both totals. Two items of 100 MB each, one with 40 MB on disk and one unknown, compare 140
    // MB with 200 MB, and the note appears.
    for (const auto& target : _targets) onDisk += target.onDisk().value_or(target.sizeBytes);
    if (const QString note = onDiskNote(total, onDisk); !note.isEmpty()) {
        auto* disk = ui::label(note, TextStyle::bodyMedium, Tone::secondary, this);
        disk->setAccessibleName(note);
        col->addWidget(disk);
    }

    // The banner exists only when there is something to warn about. It counts targets, not the
    // files inside them.
    if (const int recent = _recentCount(); recent > 0) {
        auto* banner = new QFrame(this);
        ui::setStyleProperty(banner, "role", QStringLiteral("warningBanner"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 10, 12, 10);
        auto* warn = new QLabel(banner);
        warn->setPixmap(icons::pixmap(IconName::warning, tokens::warning.pick(t.isDark()), 18));
        row->addWidget(warn);
        auto* text =
            ui::label(tr("%1 item(s) include files modified in the last 14 days.").arg(recent),
                      TextStyle::bodyMedium, Tone::text, banner);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        col->addWidget(banner);
    }

    // Every target, in order, as one painted row each: a deletion can hold 100,000 of them.
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("deleteTargets"));
    _list->setAccessibleName(tr("Items to delete"));
    _model = new TargetListModel(_targets, _list);
    _list->setModel(_model);
    _list->setItemDelegate(new TargetRowDelegate(_list));
    // The delegate gives each row the same size, so the view may measure one row and reuse the
    // result; this keeps very long lists quick to open.
    _list->setUniformItemSizes(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setFrameShape(QFrame::NoFrame);
    // Room for up to seven rows, capped at 240 pixels; longer lists scroll. The count is limited
    // to 7 before the cast and the multiplication, so a huge list cannot overflow the int.
    _list->setMinimumHeight(std::min<int>(
        240, kTargetRowH * static_cast<int>(std::min<std::size_t>(_targets.size(), 7))));
    col->addWidget(_list, 1);

    // Only this branch creates _confirm. Further down, a null _confirm means that no typing is
    // asked for.
    if (_isLarge()) {
        col->addWidget(ui::label(tr("Type DELETE to confirm this large deletion"),
                                 TextStyle::labelMedium, Tone::secondary, this));
        _confirm = new QLineEdit(this);
        _confirm->setPlaceholderText(QStringLiteral("DELETE"));
        _confirm->setAccessibleName(tr("Type DELETE to confirm this large deletion"));
        col->addWidget(_confirm);
        connect(_confirm, &QLineEdit::textChanged, this, &DeletePermanentlyDialog::_refresh);
        // Enter in the typed field confirms only once the word is right.
        connect(_confirm, &QLineEdit::returnPressed, this, [this] {
            if (_delete->isEnabled()) accept();
        });
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = ui::button(ui::ButtonKind::text, tr("Cancel"), this);
    cancel->setAccessibleName(cancel->text());
    _delete = dangerButton(tr("Delete permanently"), this);
    icons::bind(_delete, IconName::deleteForever, Tone::onPrimary, 16);
    buttons->addWidget(cancel);
    buttons->addWidget(_delete);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_delete, &QPushButton::clicked, this, [this] {
        if (_delete->isEnabled()) accept();
    });
    // Enter presses the focused button only: no button is the dialog's default.
    ui::pressOnlyFocusedButton(this);
    // The focus starts where no single Enter deletes: in the field, which checks the word first,
    // or on Cancel.
    if (_confirm) {
        _confirm->setFocus();
    } else {
        cancel->setFocus();
    }
    // Sets the first state of the delete button, which is disabled when a word has to be typed. It
    // needs _delete, so it comes last.
    _refresh();
}

// Either limit is enough, the summed apparent size or the number of targets. Both comparisons are
// strict, so a deletion exactly at a limit is not large.
bool DeletePermanentlyDialog::_isLarge() const {
    std::int64_t total = 0;
    for (const auto& target : _targets) total += target.sizeBytes;
    return total > RemovalActions::kLargeBytes || _targets.size() > RemovalActions::kLargeCount;
}

int DeletePermanentlyDialog::_recentCount() const {
    int n = 0;
    for (const auto& target : _targets)
        if (RemovalActions::isRecent(target.lastModified)) ++n;
    return n;
}

void DeletePermanentlyDialog::_refresh() {
    // Spaces around the word are forgiven but case is not: " DELETE " passes and "delete" does
    // not. The word is a fixed literal, so it stays the same in each language.
    const bool typed = !_confirm || _confirm->text().trimmed() == QStringLiteral("DELETE");
    _delete->setEnabled(typed);
}

}  // namespace detail

}  // namespace vantorra
