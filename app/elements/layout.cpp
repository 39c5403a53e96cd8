/*
 * Builds the small widgets and factories that screens are put together from: a one-line label that
 * elides, a page header, an empty-state panel, and functions for labels, buttons, cards, icons and
 * a centred scroll column. Colours and fonts come from AppTheme. ElidedLabel reads the current
 * theme on each paint, while a label made by label() takes its font again when ThemeNotifier
 * reports a change. The header and the panel create their texts through label(), so they follow
 * theme changes the same way. Buttons and cards carry their look as dynamic properties such as
 * "kind" and "role".
 */
#include "elements/layout.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace vantorra {

// ---- ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QFrame(parent), _text(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A repaint is enough on a theme change, since paintEvent() asks AppTheme for the colour each
    // time. With this as the context, the connection ends when the label is destroyed.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
}

void ElidedLabel::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    setToolTip(text);
    // The size hint depends on the text, so the layout has to be told as well as the painter. Tone
    // and elide mode leave the hints alone, and their setters only repaint.
    updateGeometry();
    update();
}

void ElidedLabel::setTone(Tone tone) {
    _tone = tone;
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    _mode = mode;
    update();
}

QString ElidedLabel::displayedText() const {
    return fontMetrics().elidedText(_text, _mode, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    // Paths can be very long; never ask the layout for more than a comfortable width.
    return {qMin(fm.horizontalAdvance(_text), 420), fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // A minimum of about four characters lets the layout squeeze the label far below its text; the
    // rest is elided.
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(AppTheme::current().color(_tone));
    p.setFont(font());
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

// ---- PageHeader

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* trailing,
                       QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    _title = ui::label(title, TextStyle::displayMedium, Tone::text, this);
    _title->setObjectName(QStringLiteral("pageTitle"));
    _subtitle = ui::label(subtitle, TextStyle::bodyMedium, Tone::muted, this);
    _subtitle->setWordWrap(true);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    // The texts take the spare width through their stretch of 1, and the control keeps its own.
    // Null means no control.
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// ---- EmptyState

EmptyState::EmptyState(IconName icon, const QString& title, const QString& message,
                       QPushButton* action, QWidget* parent)
    : QWidget(parent), _action(action) {
    setMaximumWidth(420);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 24, 0, 24);
    col->setSpacing(0);

    auto* tile = new QFrame(this);
    tile->setProperty("role", QStringLiteral("iconTile"));
    tile->setFixedSize(64, 64);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new QLabel(tile);
    icons::bind(glyph, icon, Tone::accent, 30);
    tileLayout->addWidget(glyph, 0, Qt::AlignCenter);
    col->addWidget(tile, 0, Qt::AlignHCenter);
    col->addSpacing(18);

    _title = ui::label(title, TextStyle::titleLarge, Tone::text, this);
    _title->setAlignment(Qt::AlignHCenter);
    _title->setWordWrap(true);
    col->addWidget(_title);
    col->addSpacing(8);
    _message = ui::label(message, TextStyle::bodyMedium, Tone::muted, this);
    _message->setAlignment(Qt::AlignHCenter);
    _message->setWordWrap(true);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(_message);
    if (action) {
        col->addSpacing(20);
        // The panel adopts the caller's button and deletes it with its other children.
        action->setParent(this);
        col->addWidget(action, 0, Qt::AlignHCenter);
    }
}

void EmptyState::setMessage(const QString& message) {
    _message->setText(message);
    updateGeometry();
}

QSize EmptyState::sizeHint() const {
    // The wrapped texts make the height depend on the width, so it is computed for the maximum set
    // in the constructor. The plain hint serves only when the layout has no height-for-width.
    const int w = maximumWidth();
    return {w, layout()->hasHeightForWidth() ? layout()->heightForWidth(w)
                                             : QWidget::sizeHint().height()};
}

// ---- helpers

namespace ui {

QLabel* label(const QString& text, TextStyle style, Tone tone, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(AppTheme::current().font(style));
    setTone(l, tone);
    // Fonts are set per label; keep them in step with a theme change (sizes depend on dpi).
    QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, l,
                     [l, style] { l->setFont(AppTheme::current().font(style)); });
    return l;
}

QPushButton* button(ButtonKind kind, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    // Indexed by the enum's value, so the order must match ButtonKind: outlined is 1 and picks
    // "outlined". A kind added to the enum needs its entry here.
    static const char* const kinds[] = {"filled", "outlined", "text"};
    b->setProperty("kind", QString::fromLatin1(kinds[static_cast<int>(kind)]));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton* button(ButtonKind kind, const QString& text, IconName icon, QWidget* parent) {
    auto* b = button(kind, text, parent);
    const Tone tone = kind == ButtonKind::filled ? Tone::onPrimary
                      : kind == ButtonKind::text ? Tone::accent
                                                 : Tone::secondary;
    icons::bind(b, icon, tone, 18);
    return b;
}

QFrame* card(QWidget* parent) {
    auto* c = new QFrame(parent);
    c->setProperty("role", QStringLiteral("card"));
    return c;
}

QPushButton* deleteButton(const QString& text, QWidget* parent) {
    auto* b = button(ButtonKind::outlined, text, parent);
    // Replaces the "kind" that button() has just set, so the button is no longer styled as a plain
    // outlined one.
    setStyleProperty(b, "kind", QStringLiteral("outlinedDanger"));
    icons::bind(b, IconName::deleteForever, Tone::error, 18);
    return b;
}

QLabel* iconLabel(IconName icon, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(icons::pixmap(icon, color, size));
    l->setFixedSize(size, size);
    return l;
}

QWidget* centeredScroll(int maxWidth, QVBoxLayout** content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("scrollBody"));
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(32, 32, 32, 32);
    auto* column = new QWidget(body);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    // The side stretches get width only once the column has reached maxWidth. With maxWidth 700 in
    // an area 964 wide, 900 lie between the margins, so 100 go to each side.
    outer->addStretch(0);
    outer->addWidget(column, 1, Qt::AlignTop);
    outer->addStretch(0);
    scroll->setWidget(body);
    *content = col;
    return scroll;
}

void pressOnlyFocusedButton(QDialog* dialog) {
    // focusChanged is application wide, so moves to other windows or to nothing are ignored. The
    // buttons are looked up at each move, which covers those added after the call.
    QObject::connect(qApp, &QApplication::focusChanged, dialog, [dialog](QWidget*, QWidget* now) {
        if (!now || now->window() != dialog || qobject_cast<QPushButton*>(now)) return;
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->isDefault()) b->setDefault(false);
    });
    // Auto-default lets a button act as the default while it holds the focus. Only buttons that
    // exist by now are set up here, so call this after creating them.
    for (auto* b : dialog->findChildren<QPushButton*>()) {
        b->setAutoDefault(true);
        b->setDefault(false);
    }
}

}  // namespace ui

}  // namespace vantorra
