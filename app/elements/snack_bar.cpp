#include "elements/snack_bar.h"

#include "theme/app_theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace vantorra {

SnackBar* SnackBar::show(QWidget* anchor, const QString& message, int durationMs) {
    QWidget* window = anchor->window();
    for (auto* old : window->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* bar = new SnackBar(window, message, durationMs);
    bar->QFrame::show();
    bar->raise();
    return bar;
}

SnackBar::SnackBar(QWidget* window, const QString& message, int durationMs)
    : QFrame(window), _label(new QLabel(message, this)), _timer(new QTimer(this)) {
    const AppTheme& t = AppTheme::current();
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#snackBar { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                 "QLabel { color: #FFFFFF; }")
                      .arg(t.tooltipBackground.name(),
                           (t.isDark() ? t.line : t.tooltipBackground).name()));
    _label->setFont(t.font(TextStyle::bodyMedium));
    _label->setWordWrap(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(_label);
    const auto shadow = AppTheme::shadowMd(t.isDark());
    auto* effect = new QGraphicsDropShadowEffect(this);
    effect->setOffset(0, shadow.offsetY);
    effect->setBlurRadius(shadow.blur);
    QColor c = shadow.color;
    c.setAlphaF(qMin(1.0, c.alphaF() * 3));  // a floating bar needs a touch more lift than a tooltip
    effect->setColor(c);
    setGraphicsEffect(effect);
    window->installEventFilter(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &QObject::deleteLater);
    _timer->start(durationMs);
    _place();
}

QString SnackBar::message() const { return _label->text(); }

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
    return QFrame::eventFilter(watched, event);
}

void SnackBar::_place() {
    QWidget* w = parentWidget();
    const int width = qMin(560, w->width() - 48);
    _label->setFixedWidth(width - 32);
    adjustSize();
    setFixedWidth(width);
    move((w->width() - width) / 2, w->height() - height() - 24);
}

}  // namespace vantorra
