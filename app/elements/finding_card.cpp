/*
 * Lays out and paints one plan item as a card, and wraps that drawing in a widget. The static
 * functions share one set of measurements: the height and the line count are worked out before
 * painting, and paint() derives its column from the same constants. In the widget, a tick travels
 * from the check box to the caller's callback, and the card then reads the result back from the
 * item, which holds the real state. The widget keeps a shared pointer to that item, so changes
 * made elsewhere show only after refresh().
 */
#include "elements/finding_card.h"

#include "elements/badge.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/format.h"
#include "util/text_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <utility>

namespace vantorra {

namespace {

// Badge texts; painting picks each badge's colour by its text.
QString aiText() {
    // A free function has no tr(), so the context is given by hand. paint() compares whole labels
    // with this text, so both must come from this function.
    return QCoreApplication::translate("vantorra::FindingCard", "Suggested by AI · review");
}
QString recentText() {
    return QCoreApplication::translate("vantorra::FindingCard", "Recent files inside");
}
// paint() recognises a refusal by this prefix, both to make room for it and to colour it.
QString blockedPrefix() {
    return QCoreApplication::translate("vantorra::FindingCard", "Blocked: ");
}

// cardHeight(), textWidth(), checkRect() and paint() all build on these values; a gap changed in
// one of them has to be changed in the others.
constexpr int kPadX = 14;
constexpr int kPadY = 12;
constexpr int kCheck = 18;
constexpr int kTile = 36;
constexpr int kNameH = 22;
constexpr int kLineH = 18;
constexpr int kBadgeH = 22;
constexpr int kSizeW = 96;
constexpr int kMaxExplanationLines = 3;

}  // namespace

namespace cardpaint {

QPixmap icon(int iconName, const QColor& color, int size) {
    // Shared by all callers and never emptied; it grows by one entry for each distinct icon,
    // colour and size. Pixmaps belong to the GUI thread, so call this only from there.
    static QHash<QString, QPixmap> cache;
    // The colour is part of the key, so after a theme change the new colour gets a pixmap of its
    // own instead of the old one.
    const QString key = QStringLiteral("%1/%2/%3").arg(iconName).arg(color.rgba()).arg(size);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, icons::pixmap(static_cast<IconName>(iconName), color, size));
    return *it;
}

void checkBox(QPainter& p, const QRect& rect, bool checked, bool enabled) {
    const AppTheme& t = AppTheme::current();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 pixel outline, so that the stroke stays inside the rectangle.
    const QRectF r = QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75);
    // A ticked box looks the same enabled or disabled; only the empty box shows the difference.
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.primary);
        p.drawRoundedRect(r, 5, 5);
        QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        // The tick's corners are fractions of the box, so it scales with the rectangle.
        tick.moveTo(r.left() + r.width() * 0.24, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.70);
        tick.lineTo(r.left() + r.width() * 0.77, r.top() + r.height() * 0.32);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(enabled ? t.textMuted : t.line, 1.5));
        p.setBrush(enabled ? t.surface : t.line);
        p.drawRoundedRect(r, 5, 5);
    }
    p.restore();
}

QIcon spinnerIcon(qreal angle, int size) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // Drawn in device pixels to stay sharp on dense screens: size 18 at a ratio of 1.5 gives a 27
    // pixel pixmap. The drawing below still uses logical units because the ratio is set on the
    // pixmap.
    QPixmap pm(qCeil(size * dpr), qCeil(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise. The minus sign makes a growing
    // angle turn clockwise, and 270 * 16 leaves a quarter of the circle open.
    p.drawArc(QRectF(2, 2, size - 4, size - 4), static_cast<int>(-angle * 16), 270 * 16);
    p.end();
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    // Without its own disabled pixmap the icon would be greyed by the style while the button is
    // disabled.
    icon.addPixmap(pm, QIcon::Disabled);
    return icon;
}

}  // namespace cardpaint

// ---- painting

int FindingCard::cardHeight(int explanationLines) {
    // Counts outside one to three are clamped. One line gives 12 + 22 + 2 + 18 + 2 + 18 + 8 + 22 +
    // 12 = 116 pixels, and each further line adds 18.
    const int lines = std::clamp(explanationLines, 1, kMaxExplanationLines);
    return kPadY + kNameH + 2 + kLineH + 2 + kLineH * lines + 8 + kBadgeH + kPadY;
}

int FindingCard::textWidth(int cardWidth) {
    // The column between the category tile and the size, as paint() lays it out.
    return cardWidth - 2 * kPadX - kSizeW - kCheck - kTile - 37;
}

namespace {

// The explanation broken into at most kMaxExplanationLines lines of `width` pixels; the last
// one ends in an ellipsis when the text goes on.
QStringList explanationLinesFor(const QString& text, int width) {
    QStringList out;
    if (text.isEmpty() || width <= 0) return out;
    const QFont font = AppTheme::current().font(TextStyle::bodySmall);
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where possible, but also inside a word too long for a line, such as a
    // path.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (out.size() + 1 == kMaxExplanationLines) {
            // The last permitted line takes all the text from its start onwards, not just what
            // fits, so that elidedText() can tell whether an ellipsis is due.
            const QString rest = text.mid(line.textStart()).trimmed();
            out << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

}  // namespace

int FindingCard::explanationLines(const QString& explanation, int cardWidth) {
    // An empty explanation, or a card too narrow for any text, still counts as one line, so the
    // height never falls below the one-line card.
    return std::max(
        1, static_cast<int>(explanationLinesFor(explanation, textWidth(cardWidth)).size()));
}

QRect FindingCard::checkRect(const QRect& rect) {
    // Centred on the name line: for a card at the origin the box starts at (14, 14).
    return {rect.left() + kPadX, rect.top() + kPadY + (kNameH - kCheck) / 2, kCheck, kCheck};
}

QStringList FindingCard::badgeLabels(const PlanItem& item) {
    const Finding& f = item.finding;
    QStringList out;
    out << tr("%1 files").arg(qs(Format::count(f.fileCount)));
    out << tr("Last used %1").arg(qs(Format::ago(f.lastModified)));
    if (f.isAiSuggestion()) out << aiText();
    if (f.containsRecentFiles) out << recentText();
    // Must stay last: paint() looks for the refusal only at the end of the list.
    if (!item.verdict.allowed) out << blockedPrefix() + qs(item.verdict.reason());
    return out;
}

void FindingCard::paint(QPainter& p, const QRect& rect, const PlanItem& item,
                        const QString& explanation, bool hovered, bool focused, bool drawCheck) {
    const AppTheme& t = AppTheme::current();
    const Finding& f = item.finding;
    const bool ticked = item.selected;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Stays in force until restore(), so a refused item is faded as a whole, badges included.
    if (!item.verdict.allowed) p.setOpacity(0.55);

    // Card: a ticked card carries a thicker accent border.
    const qreal border = ticked ? 2.0 : 1.0;
    // Insetting by half the pen width keeps both the thin and the thick border inside the
    // rectangle.
    const QRectF card = QRectF(rect).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QColor outline = ticked ? t.primary : t.line;
    if (!ticked && (hovered || focused)) outline = t.textMuted;
    p.setPen(QPen(outline, border));
    p.setBrush(hovered && !ticked ? t.surfaceRaised : t.surface);
    p.drawRoundedRect(card, 12, 12);
    if (focused) {
        QColor ring = t.primary;
        ring.setAlphaF(0.45);
        p.setPen(QPen(ring, 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(3, 3, -3, -3), 10, 10);
    }

    if (drawCheck) cardpaint::checkBox(p, checkRect(rect), ticked, item.verdict.allowed);

    // Category tile.
    const QRect tile(rect.left() + kPadX + kCheck + 12, rect.top() + kPadY, kTile, kTile);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accentTint);
    p.drawRoundedRect(tile, 10, 10);
    const QColor accent = QColor::fromRgb(tokens::categoryAccent);
    p.drawPixmap(QRect(tile.center().x() - 10 + 1, tile.center().y() - 10 + 1, 20, 20),
                 cardpaint::icon(static_cast<int>(icons::categoryIcon(f.category)), accent, 20));

    // Size on the right.
    const int right = rect.right() - kPadX;
    const QRect sizeRect(right - kSizeW, rect.top() + kPadY, kSizeW, kNameH);
    p.setFont(t.font(TextStyle::titleSmall));
    p.setPen(t.text);
    p.drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, qs(Format::bytes(f.sizeBytes)));

    // Column.
    const int x = tile.right() + 13;
    const int w = sizeRect.left() - 12 - x;
    int y = rect.top() + kPadY;
    const QString chipText = TierChip::text(f.tier);
    const QSize chip = Badge2::sizeFor(chipText);
    const QFont nameFont = t.font(TextStyle::titleSmall);
    p.setFont(nameFont);
    p.setPen(t.text);
    // The chip gets its room first and the name is shortened to what is left. With a column of 345
    // and a chip of 100 that is 237 pixels; the chip then follows the name's real width, not the
    // reserved one.
    const int nameRoom = qMax(20, w - chip.width() - 8);
    const QString name = QFontMetrics(nameFont).elidedText(qs(f.name), Qt::ElideRight, nameRoom);
    const int nameW = QFontMetrics(nameFont).horizontalAdvance(name);
    p.drawText(QRect(x, y, nameRoom, kNameH), Qt::AlignLeft | Qt::AlignVCenter, name);
    Badge2::paint(p, QRect(QPoint(x + nameW + 8, y + (kNameH - chip.height()) / 2), chip), chipText,
                  TierChip::color(f.tier), true);
    y += kNameH + 2;

    const QFont small = t.font(TextStyle::bodySmall);
    const QFontMetrics sm(small);
    p.setFont(small);
    p.setPen(t.textMuted);
    // Cutting in the middle keeps both the start of the path and the file or folder name at its
    // end.
    p.drawText(QRect(x, y, w, kLineH), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(qs(f.path), Qt::ElideMiddle, w));
    y += kLineH + 2;
    p.setPen(t.textSecondary);
    // As many lines as the card was given room for; the last one is cut with an ellipsis.
    const int shown =
        std::clamp((rect.height() - cardHeight(1)) / kLineH + 1, 1, kMaxExplanationLines);
    QStringList lines = explanationLinesFor(explanation, w);
    if (lines.size() > shown) {
        // With three wrapped lines and room for two, the second and third are joined and shortened
        // to one, so the ellipsis shows that text is left out.
        const QString rest = lines.mid(shown - 1).join(QLatin1Char(' '));
        lines = lines.mid(0, shown - 1);
        lines << sm.elidedText(rest, Qt::ElideRight, w);
    }
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRect(x, y + i * kLineH, w, kLineH), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    // Advances by the room given, not by the lines drawn, so the badges keep their place under a
    // short explanation.
    y += shown * kLineH + 8;

    // Badges, in order. A refusal is never left out: when the row is short of room, the
    // others give way first and its text is shortened to what remains.
    int bx = x;
    QStringList labels = badgeLabels(item);
    // The badge row runs on beneath the size, so it is wider than the text column: 453 pixels on a
    // 560 pixel card, against 345.
    const int room = rect.right() - kPadX - x;
    if (!labels.isEmpty() && labels.back().startsWith(blockedPrefix())) {
        int others = 0;
        for (int i = 0; i + 1 < labels.size(); ++i)
            others += Badge2::sizeFor(labels[i]).width() + 6;
        QString& blocked = labels.back();
        const int full = Badge2::sizeFor(blocked).width();
        if (others + full > room) {
            // The refusal gets what the others leave or up to two thirds of the row, whichever is
            // more. With room 453, others 300 and a full width of 400, that is max(153, min(400,
            // 302)) = 302, and the others share the remaining 151.
            const int keep = std::max(room - others, std::min(full, room * 2 / 3));
            const QFontMetrics bm(AppTheme::current().font(TextStyle::labelSmall));
            // The pill's padding, found by subtraction because the badge's own constants are not
            // visible here. It is taken off because elidedText() measures bare text.
            const int pad = full - bm.horizontalAdvance(blocked);
            blocked = bm.elidedText(blocked, Qt::ElideRight, std::max(24, keep - pad));
            // The others that still fit come first; the refusal takes the rest.
            const int blockedW = Badge2::sizeFor(blocked).width();
            QStringList fitted;
            int used = 0;
            for (int i = 0; i + 1 < labels.size(); ++i) {
                const int w = Badge2::sizeFor(labels[i]).width() + 6;
                // Stops at the first badge that does not fit instead of trying later ones, so the
                // survivors keep their order.
                if (used + w + blockedW > room) break;
                fitted << labels[i];
                used += w;
            }
            fitted << blocked;
            labels = fitted;
        }
    }
    for (const QString& label : std::as_const(labels)) {
        std::optional<QColor> color;
        bool filled = false;
        if (label == aiText())
            color = tokens::aiBlue.pick(false), filled = true;
        else if (label == recentText())
            color = tokens::warning.pick(false), filled = true;
        else if (label.startsWith(blockedPrefix()))
            color = tokens::error.pick(false), filled = true;
        const QSize s = Badge2::sizeFor(label);
        // The first badge is drawn even when it is too wide, so the row is never empty.
        if (bx + s.width() > rect.right() - kPadX && bx > x) break;
        Badge2::paint(p, QRect(QPoint(bx, y + (kBadgeH - s.height()) / 2), s), label, color,
                      filled);
        bx += s.width() + 6;
    }
    p.restore();
}

// ---- widget

FindingCard::FindingCard(std::shared_ptr<PlanItem> item, const QString& explanation,
                         ToggleCallback onToggle, QWidget* parent)
    : QWidget(parent), _check(new QCheckBox(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    _check->setFocusPolicy(Qt::NoFocus);  // the card takes focus; Space ticks it
    _check->setFixedSize(kCheck + 4, kCheck + 4);
    // The box is drawn with the card, exactly as in the list; the real check box on top of it
    // takes the clicks and speaks to screen readers.
    _check->setStyleSheet(styles::ownerDrawnCheck());
    // Connected before setItem() supplies an item, hence the null test. A value equal to the
    // item's own state is no change and does not reach the callback.
    connect(_check, &QCheckBox::toggled, this, [this](bool value) {
        if (!_item || value == _item->selected) return;
        if (_onToggle) _onToggle(value);
        refresh();  // the item may have refused the tick
    });
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            qOverload<>(&QWidget::update));
    // Comes last because _sync() writes to the check box, which has to exist by then.
    setItem(std::move(item), explanation, std::move(onToggle));
}

void FindingCard::setItem(std::shared_ptr<PlanItem> item, const QString& explanation,
                          ToggleCallback onToggle) {
    _item = std::move(item);
    _explanation = explanation;
    _onToggle = std::move(onToggle);
    _sync();
}

void FindingCard::refresh() {
    _sync();
}

void FindingCard::_sync() {
    // Without an item the old name, tooltip and tick stay as they are; paintEvent() then draws
    // nothing.
    if (!_item) return;
    const QString name = qs(_item->finding.name);
    setAccessibleName(name);
    setAccessibleDescription(qs(_item->finding.path));
    setToolTip(qs(_item->finding.path));
    _check->setAccessibleName(tr("Select %1").arg(name));
    {
        // The box is being matched to the item here, not ticked by the user, so toggled must not
        // go out.
        const QSignalBlocker block(_check);
        _check->setChecked(_item->selected);
    }
    _check->setEnabled(_item->verdict.allowed);
    update();
}

void FindingCard::setShowFocus(bool show) {
    if (show == _showFocus) return;
    _showFocus = show;
    update();
}

QSize FindingCard::sizeHint() const {
    return {560, heightForWidth(560)};
}
QSize FindingCard::minimumSizeHint() const {
    return {320, cardHeight()};
}
int FindingCard::heightForWidth(int width) const {
    return cardHeight(explanationLines(_explanation, width));
}

void FindingCard::paintEvent(QPaintEvent*) {
    if (!_item) return;
    QPainter p(this);
    // The box is painted from the item's state rather than the check box's, which is why refresh()
    // must follow a change to the item.
    paint(p, rect(), *_item, _explanation, underMouse(), hasFocus() || _showFocus);
}

void FindingCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect r = checkRect(rect());
    // The real check box is four pixels larger than the drawn one, so it starts two pixels up and
    // left to stay centred on it.
    _check->move(r.left() - 2, r.top() - 2);
}

void FindingCard::keyPressEvent(QKeyEvent* event) {
    // toggle() also works on a disabled check box, so the verdict has to be tested here. Going
    // through the box sends Space down the same path as a click.
    if (event->key() == Qt::Key_Space && _item && _item->verdict.allowed) {
        _check->toggle();
        return;
    }
    // The base class ignores the event, which lets other keys travel on to the parent.
    QWidget::keyPressEvent(event);
}

}  // namespace vantorra
