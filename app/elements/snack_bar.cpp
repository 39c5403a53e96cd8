/*
 * Puts a message bar near the bottom edge of a window, replacing whichever bar is there. Either
 * show() overload finds the top-level window of its anchor, drops the old bars and builds a new
 * one as a child of that window. A plain message ends when a single-shot timer fires; one with an
 * action passes a duration of 0 and ends on a click. The bar filters its parent's events, so a
 * resize of the window places it again.
 */
#include "elements/snack_bar.h"

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace vantorra {

void SnackBar::_dropOld(QWidget* window) {
    // Detaching matters as well as hiding: deleteLater() frees the bar only once the event loop
    // runs, and until then it would still be found as a child of the window.
    for (auto* old : window->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

SnackBar* SnackBar::show(QWidget* anchor, const QString& message, int durationMs) {
    QWidget* window = anchor->window();
    _dropOld(window);
    auto* bar = new SnackBar(window, message, durationMs);
    // The static show() overloads hide QWidget's own show(), so the base call is named in full.
    bar->QFrame::show();
    bar->raise();
    return bar;
}

SnackBar* SnackBar::show(QWidget* anchor, const QString& message, const QString& actionLabel,
                         std::function<void()> action) {
    QWidget* window = anchor->window();
    _dropOld(window);
    auto* bar = new SnackBar(window, message, 0, actionLabel, std::move(action));
    bar->QFrame::show();
    bar->raise();
    return bar;
}

SnackBar::SnackBar(QWidget* window, const QString& message, int durationMs,
                   const QString& actionLabel, std::function<void()> action)
    : QFrame(window),
      _label(new QLabel(message, this)),
      _timer(new QTimer(this)),
      _onAction(std::move(action)) {
    const AppTheme& t = AppTheme::current();
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(styles::snackBar(QStringLiteral("QFrame#snackBar"), t));
    _label->setFont(t.font(TextStyle::bodyMedium));
    _label->setWordWrap(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(_label, 1);
    if (!actionLabel.isEmpty()) {
        _action = new QPushButton(actionLabel, this);
        _action->setAccessibleName(actionLabel);
        _action->setCursor(Qt::PointingHandCursor);
        _action->setStyleSheet(styles::snackAction());
        row->addWidget(_action);
        _close = new QToolButton(this);
        _close->setAccessibleName(tr("Dismiss"));
        _close->setToolTip(tr("Dismiss"));
        _close->setCursor(Qt::PointingHandCursor);
        _close->setStyleSheet(styles::snackClose());
        _close->setIcon(icons::icon(IconName::close, t.tooltipText, 16));
        row->addWidget(_close);
        connect(_action, &QPushButton::clicked, this, [this] {
            // Copied to a local so that the callable does not depend on the bar's member while it
            // runs.
            const auto run = _onAction;
            hide();
            deleteLater();
            if (run) run();
        });
        connect(_close, &QToolButton::clicked, this, [this] {
            hide();
            deleteLater();
        });
    }
    const auto shadow = AppTheme::shadowMd(t.isDark());
    auto* effect = new QGraphicsDropShadowEffect(this);
    effect->setOffset(0, shadow.offsetY);
    effect->setBlurRadius(shadow.blur);
    QColor c = shadow.color;
    c.setAlphaF(
        qMin(1.0, c.alphaF() * 3));  // a floating bar needs a touch more lift than a tooltip
    effect->setColor(c);
    setGraphicsEffect(effect);
    window->installEventFilter(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &QObject::deleteLater);
    if (durationMs > 0) _timer->start(durationMs);  // 0: stays until closed
    _place();
}

QString SnackBar::message() const {
    return _label->text();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
    return QFrame::eventFilter(watched, event);
}

// A window 1000 wide gets a bar of 560 at x = 220; one 400 wide gets 352 at x = 24. The label's
// width is fixed first because its wrapped height decides what adjustSize() yields, and move()
// needs that final height.
void SnackBar::_place() {
    QWidget* w = parentWidget();
    const int width = qMin(560, w->width() - 48);
    int extra = 0;
    if (_action) extra = _action->sizeHint().width() + _close->sizeHint().width() + 16;
    _label->setFixedWidth(width - 32 - extra);
    adjustSize();
    setFixedWidth(width);
    move((w->width() - width) / 2, w->height() - height() - 24);
}

}  // namespace vantorra
