/*
 * Draws a checkable button by hand, while two child labels in a layout show its texts. Hover,
 * press, focus and checked state decide what paintEvent draws, so the handlers here record the
 * state and ask for a repaint. The owner listens to toggled and needs no knowledge of the drawing.
 */
#include "features/history/batch_header.h"

#include "elements/layout.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorra {

namespace detail {

BatchHeader::BatchHeader(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    // Room on the left for the painted icon tile, on the right for the chevron.
    row->setContentsMargins(16 + 40 + 14, 14, 16 + 20 + 12, 14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = ui::label(QString(), TextStyle::titleMedium, Tone::text, this);
    _subtitle = ui::label(QString(), TextStyle::bodySmall, Tone::muted, this);
    // Mouse events over the text go straight to the button, so the whole header is one click
    // target.
    for (QLabel* l : {_title, _subtitle}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

void BatchHeader::setTexts(const QString& title, const QString& subtitle) {
    // paintEvent does not draw the button's own text; the title label shows it.
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    _title->setText(title);
    _subtitle->setText(subtitle);
}

QSize BatchHeader::sizeHint() const {
    // The height follows the texts but is at least 68: a layout of 60 gives 68, one of 80 gives
    // 80. The vertical size policy is fixed, so layouts hold to this value.
    return {400, qMax(68, layout()->sizeHint().height())};
}

void BatchHeader::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (_hover || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::current().hoverWash);
        p.drawRoundedRect(r, 10, 10);
    }
    if (hasFocus() && _focusRing) {
        p.setPen(QPen(t.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
    }
    // Leading: a green inventory icon on a light green square.
    const QRectF tile(16, (height() - 40) / 2.0, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accentTint);
    p.drawRoundedRect(tile, 10, 10);
    const int iconSize = 22;
    p.drawPixmap(QPointF(tile.center().x() - iconSize / 2.0, tile.center().y() - iconSize / 2.0),
                 icons::pixmap(IconName::inventory, t.primary, iconSize, devicePixelRatioF()));
    const int chevronSize = 20;
    // Down means open, right means closed. At a width of 400 the chevron starts at 400 - 16 - 20 =
    // 364, inside the right margin that begins at 352.
    p.drawPixmap(QPointF(width() - 16 - chevronSize, (height() - chevronSize) / 2.0),
                 icons::pixmap(isChecked() ? IconName::chevronDown : IconName::chevronRight,
                               t.textMuted, chevronSize, devicePixelRatioF()));
}

void BatchHeader::keyPressEvent(QKeyEvent* event) {
    // The base class handles Space; Enter is added here as a click, which toggles too. Repeats are
    // left out, or a held key would open and shut the card over and over.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void BatchHeader::focusInEvent(QFocusEvent* event) {
    // Any reason but the mouse turns the ring on, so focus that comes back with the window shows
    // it as well.
    _focusRing = event->reason() != Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
}

void BatchHeader::enterEvent(QEnterEvent* event) {
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BatchHeader::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace detail

}  // namespace vantorra
