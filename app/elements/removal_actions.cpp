#include "elements/removal_actions.h"

#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "util/format.h"

#include <qcoro/qcorosignal.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace vantorra {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

bool stillShown(const QPointer<QWidget>& context) {
    return context && context->isVisible();
}

std::vector<std::string> pathsOf(const std::vector<RemovalTarget>& targets) {
    std::vector<std::string> paths;
    paths.reserve(targets.size());
    for (const auto& t : targets) paths.push_back(t.path);
    return paths;
}

QWidget* dialogParent(QWidget* context) {
    return context ? context->window() : nullptr;
}

}  // namespace

// --- Flows ---

QCoro::Task<> RemovalActions::quarantine(QWidget* context, AppState& state,
                                         std::vector<RemovalTarget> targets) {
    if (targets.empty()) co_return;
    QPointer<QWidget> guard(context);
    QPointer<AppState> stateGuard(&state);
    const auto answer = co_await _confirmLight(
        context,
        QStringLiteral(
            "%1 item(s) will move to Vantorra's internal quarantine (~/.vantorra/quarantine) "
            "and can be restored any time from History until you empty it.")
            .arg(targets.size()),
        QStringLiteral("Move to Quarantine"), QStringLiteral("Move to Quarantine?"));
    if (!stillShown(guard) || !stateGuard || answer != true) co_return;
    const auto outcome = co_await state.moveSelectedToQuarantine(pathsOf(targets));
    if (!stillShown(guard) || !stateGuard) co_return;
    const std::size_t moved = outcome ? outcome->batch.items.size() : 0;
    _report(guard, QStringLiteral("Quarantined %1 item(s)").arg(moved), state.lastBlocked(), {});
}

QCoro::Task<> RemovalActions::moveToBin(QWidget* context, AppState& state,
                                        std::vector<RemovalTarget> targets) {
    if (targets.empty()) co_return;
    QPointer<QWidget> guard(context);
    QPointer<AppState> stateGuard(&state);
    const auto answer = co_await _confirmLight(
        context,
        QStringLiteral("%1 item(s) will be moved to your system Trash / Recycle Bin, where you can "
                       "restore them from the OS.")
            .arg(targets.size()),
        QStringLiteral("Move to Bin"), QStringLiteral("Move to Bin?"));
    if (!stillShown(guard) || !stateGuard || answer != true) co_return;
    const RemovalResult result = co_await state.moveToBin(pathsOf(targets));
    if (!stillShown(guard) || !stateGuard) co_return;
    _report(guard, QStringLiteral("Moved %1 to Bin").arg(result.done.size()), result.blocked,
            result.failed);
}

QCoro::Task<> RemovalActions::deletePermanently(QWidget* context, AppState& state,
                                                std::vector<RemovalTarget> targets) {
    if (targets.empty()) co_return;
    QPointer<QWidget> guard(context);
    QPointer<AppState> stateGuard(&state);
    auto* dialog = new detail::DeletePermanentlyDialog(dialogParent(context), targets);
    const auto answer = co_await detail::RemovalDialog::ask(dialog);
    if (!stillShown(guard) || !stateGuard || answer != true) co_return;
    const RemovalResult result = co_await state.deletePermanently(pathsOf(targets));
    if (!stillShown(guard) || !stateGuard) co_return;
    _report(guard, QStringLiteral("Deleted %1 permanently").arg(result.done.size()), result.blocked,
            result.failed);
}

QCoro::Task<> RemovalActions::reveal(QWidget* context, AppState& state, std::string path) {
    QPointer<QWidget> guard(context);
    const FileActionResult result = co_await state.revealPath(std::move(path));
    if (!stillShown(guard)) co_return;
    if (!result.ok) {
        _snack(guard, QStringLiteral("Could not reveal the file: %1")
                          .arg(result.message.value_or(QString())));
    }
}

bool RemovalActions::isRecent(const std::optional<QDateTime>& lastModified) {
    if (!lastModified || !lastModified->isValid()) return false;
    const qint64 age = lastModified->msecsTo(QDateTime::currentDateTime());
    return age < 14LL * 24 * 3600 * 1000;
}

QCoro::Task<std::optional<bool>> RemovalActions::_confirmLight(QWidget* context,
                                                               const QString& message,
                                                               const QString& confirmLabel,
                                                               const QString& title) {
    auto* dialog =
        new detail::ConfirmDialog(dialogParent(context), title, message, confirmLabel, false);
    co_return co_await detail::RemovalDialog::ask(dialog);
}

QCoro::Task<std::optional<bool>> RemovalActions::_confirmDestructive(QWidget* context,
                                                                     const QString& message,
                                                                     const QString& title) {
    auto* dialog = new detail::ConfirmDialog(dialogParent(context), title, message,
                                             QStringLiteral("Delete permanently"), true);
    co_return co_await detail::RemovalDialog::ask(dialog);
}

QString RemovalActions::_reportText(const QString& headline, const PathMessages& blocked,
                                    const PathMessages& failed) {
    QString text = headline;
    if (!blocked.empty())
        text += QStringLiteral(" · %1 blocked by the Safety Engine").arg(blocked.size());
    if (!failed.empty()) text += QStringLiteral(" · %1 failed").arg(failed.size());
    return text;
}

void RemovalActions::_report(QWidget* context, const QString& headline, const PathMessages& blocked,
                             const PathMessages& failed) {
    _snack(context, _reportText(headline, blocked, failed));
}

void RemovalActions::_snack(QWidget* context, const QString& text) {
    if (context) SnackBar::show(context, text);
}

// --- Dialogs ---

namespace detail {

RemovalDialog::RemovalDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setObjectName(QStringLiteral("removalDialog"));
}

RemovalDialog::~RemovalDialog() {
    if (_filtering) qApp->removeEventFilter(this);
    if (!_answered) {
        _answered = true;
        _dying = true;
        Q_EMIT answered(QDialog::Rejected);
    }
}

void RemovalDialog::done(int result) {
    QDialog::done(result);
    if (_answered) return;
    _answered = true;
    Q_EMIT answered(result);
}

QCoro::Task<std::optional<bool>> RemovalDialog::ask(RemovalDialog* dialog) {
    QPointer<RemovalDialog> guard(dialog);
    const auto relay = std::make_unique<DialogAnswer>();  // outlives the dialog
    QObject::connect(dialog, &RemovalDialog::answered, relay.get(), &DialogAnswer::answered);
    dialog->open();
    const int result = co_await qCoro(relay.get(), &DialogAnswer::answered);
    if (!guard || guard->_dying) co_return std::nullopt;
    guard->deleteLater();
    co_return result == QDialog::Accepted;
}

void RemovalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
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
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

namespace {

QVBoxLayout* dialogFrame(QDialog* dialog) {
    const AppTheme& t = AppTheme::current();
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(
        QStringLiteral("QDialog#removalDialog { background: %1; }").arg(t.surface.name()));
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
    auto* cancel = ui::button(ui::ButtonKind::text, QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(cancel->text());
    _confirm = destructive ? dangerButton(confirmLabel, this)
                           : ui::button(ui::ButtonKind::filled, confirmLabel, this);
    _confirm->setAccessibleName(confirmLabel);
    row->addWidget(cancel);
    row->addWidget(_confirm);
    col->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // The safe answer has the focus; Enter presses whichever button holds it.
    cancel->setAutoDefault(true);
    _confirm->setAutoDefault(true);
    if (destructive) {
        cancel->setDefault(true);
        cancel->setFocus();
    } else {
        _confirm->setDefault(true);
        _confirm->setFocus();
    }
}

DeletePermanentlyDialog::DeletePermanentlyDialog(QWidget* parent,
                                                 std::vector<RemovalTarget> targets)
    : RemovalDialog(parent), _targets(std::move(targets)) {
    const AppTheme& t = AppTheme::current();
    const QString title = QStringLiteral("Delete permanently");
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
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    ui::setStyleProperty(close, "kind", QStringLiteral("icon"));
    icons::bind(close, IconName::close, Tone::muted, 18);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    col->addLayout(head);

    std::int64_t total = 0;
    for (const auto& target : _targets) total += target.sizeBytes;
    auto* summary = ui::label(QStringLiteral("%1 item(s) · %2. This cannot be undone.")
                                  .arg(_targets.size())
                                  .arg(qs(Format::bytes(total))),
                              TextStyle::titleSmall, Tone::text, this);
    summary->setWordWrap(true);
    col->addWidget(summary);

    if (const int recent = recentCount(); recent > 0) {
        auto* banner = new QFrame(this);
        ui::setStyleProperty(banner, "role", QStringLiteral("warningBanner"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 10, 12, 10);
        auto* warn = new QLabel(banner);
        warn->setPixmap(icons::pixmap(IconName::warning, tokens::warning.pick(t.isDark()), 18));
        row->addWidget(warn);
        auto* text = ui::label(
            QStringLiteral("%1 item(s) include files modified in the last 14 days.").arg(recent),
            TextStyle::bodyMedium, Tone::text, banner);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        col->addWidget(banner);
    }

    // Every target, in order. Long lists scroll; rows are plain labels, one line each.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("scrollBody"));
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    const QColor amber = tokens::warning.pick(t.isDark());
    // A very large deletion lists its first rows; the summary above carries the full count.
    constexpr std::size_t kShownRows = 2000;
    for (std::size_t i = 0; i < _targets.size() && i < kShownRows; ++i) {
        const auto& target = _targets[i];
        if (i > 0) {
            auto* line = new QFrame(body);
            ui::setStyleProperty(line, "role", QStringLiteral("hline"));
            line->setFixedHeight(1);
            list->addWidget(line);
        }
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 6, 0, 6);
        if (RemovalActions::isRecent(target.lastModified)) {
            auto* clock = new QLabel(body);
            clock->setPixmap(icons::pixmap(IconName::clock, amber, 16));
            clock->setAccessibleName(QStringLiteral("Recently modified"));
            row->addWidget(clock);
        }
        auto* path = new ElidedLabel(QString::fromStdString(target.path), body);
        path->setAccessibleName(path->text());
        row->addWidget(path, 1);
        row->addWidget(ui::label(qs(Format::bytes(target.sizeBytes)), TextStyle::bodySmall,
                                 Tone::muted, body));
        list->addLayout(row);
    }
    if (_targets.size() > kShownRows) {
        list->addWidget(ui::label(QStringLiteral("… and %1 more").arg(_targets.size() - kShownRows),
                                  TextStyle::bodySmall, Tone::muted, body));
    }
    list->addStretch(1);
    scroll->setWidget(body);
    scroll->setMinimumHeight(
        std::min<int>(240, 34 * static_cast<int>(std::min<std::size_t>(_targets.size(), 7))));
    col->addWidget(scroll, 1);

    if (isLarge()) {
        col->addWidget(ui::label(QStringLiteral("Type DELETE to confirm this large deletion"),
                                 TextStyle::labelMedium, Tone::secondary, this));
        _confirm = new QLineEdit(this);
        _confirm->setPlaceholderText(QStringLiteral("DELETE"));
        _confirm->setAccessibleName(QStringLiteral("Type DELETE to confirm this large deletion"));
        col->addWidget(_confirm);
        connect(_confirm, &QLineEdit::textChanged, this, &DeletePermanentlyDialog::_refresh);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = ui::button(ui::ButtonKind::text, QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(cancel->text());
    _delete = dangerButton(QStringLiteral("Delete permanently"), this);
    icons::bind(_delete, IconName::deleteForever, Tone::onPrimary, 16);
    buttons->addWidget(cancel);
    buttons->addWidget(_delete);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_delete, &QPushButton::clicked, this, [this] {
        if (_delete->isEnabled()) accept();
    });
    // Enter never deletes by default; it presses the focused button only.
    cancel->setAutoDefault(true);
    _delete->setAutoDefault(true);
    cancel->setDefault(true);
    if (_confirm) {
        _confirm->setFocus();
    } else {
        cancel->setFocus();
    }
    _refresh();
}

bool DeletePermanentlyDialog::isLarge() const {
    std::int64_t total = 0;
    for (const auto& target : _targets) total += target.sizeBytes;
    return total > RemovalActions::kLargeBytes || _targets.size() > RemovalActions::kLargeCount;
}

int DeletePermanentlyDialog::recentCount() const {
    int n = 0;
    for (const auto& target : _targets)
        if (RemovalActions::isRecent(target.lastModified)) ++n;
    return n;
}

void DeletePermanentlyDialog::keyPressEvent(QKeyEvent* event) {
    // Enter in the typed field confirms only once the word is right, and never cancels.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && _confirm && focusWidget() == _confirm) {
        if (_delete->isEnabled()) accept();
        event->accept();
        return;
    }
    RemovalDialog::keyPressEvent(event);
}

void DeletePermanentlyDialog::_refresh() {
    const bool typed = !_confirm || _confirm->text().trimmed() == QStringLiteral("DELETE");
    _delete->setEnabled(typed);
}

}  // namespace detail

}  // namespace vantorra
