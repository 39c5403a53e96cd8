/*
 * Draws the logo on a 64-unit grid from one set of bar and sparkle tables, which both the painter
 * route and the SVG text read. The widget paints through a cached pixmap, which is filled by
 * rendering an image, which in turn calls the static paint routine. The rounded square and the
 * gradient's end points are written out separately in the paint and SVG code, so a change to
 * either has to be made in both.
 */
#include "elements/vantorra_mark.h"

#include "theme/tokens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vantorra {

namespace {

struct Bar {
    double x1, x2, y, opacity;
};
// Each bar is centred on x = 32, the middle of the grid: 16 to 48, 21 to 43 and 26 to 38. Rows
// start 10 units apart, so a height of 6 leaves gaps of 4.
constexpr Bar kBars[] = {{16, 48, 20, 1.0}, {21, 43, 30, 0.92}, {26, 38, 40, 0.85}};
constexpr double kBarHeight = 6;
constexpr double kBarRadius = 3;

// Four-pointed sparkle centred at (47, 18): tips then inner corners, clockwise from the top.
constexpr QPointF kSparkle[] = {{47, 13.5}, {48.4, 16.6}, {51.5, 18}, {48.4, 19.4},
                                {47, 22.5}, {45.6, 19.4}, {42.5, 18}, {45.6, 16.6}};

}  // namespace

VantorraMark::VantorraMark(int size, QWidget* parent) : QWidget(parent), _size(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Vantorra"));
}

void VantorraMark::paint(QPainter& p, const QRectF& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    // Width and height scale separately, so a rect that isn't square stretches the mark. At 26 ×
    // 26 one grid unit is about 0.41 pixels.
    p.scale(rect.width() / 64.0, rect.height() / 64.0);
    p.setPen(Qt::NoPen);

    QLinearGradient gradient(QPointF(12.75, 9.25), QPointF(51.25, 54.75));
    gradient.setColorAt(0, QColor::fromRgb(tokens::markGradientStart));
    gradient.setColorAt(1, QColor::fromRgb(tokens::markGradientEnd));
    gradient.setSpread(QGradient::PadSpread);  // clamped beyond the two points
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 16, 16);

    for (const Bar& bar : kBars) {
        QColor white(Qt::white);
        white.setAlphaF(bar.opacity);
        p.setBrush(white);
        p.drawRoundedRect(QRectF(bar.x1, bar.y, bar.x2 - bar.x1, kBarHeight), kBarRadius,
                          kBarRadius);
    }

    p.setBrush(QColor::fromRgb(tokens::markSparkle));
    p.drawPolygon(kSparkle, static_cast<int>(std::size(kSparkle)));
    p.restore();
}

QImage VantorraMark::image(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before painting; the corners outside the
    // rounded square stay transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    paint(p, QRectF(0, 0, size, size));
    return img;
}

QByteArray VantorraMark::svg() {
    QString bars;
    for (const Bar& bar : kBars) {
        bars +=
            QStringLiteral(
                R"(<rect x="%1" y="%2" width="%3" height="%4" rx="%5" fill="#FFFFFF" fill-opacity="%6"/>)")
                .arg(bar.x1)
                .arg(bar.y)
                .arg(bar.x2 - bar.x1)
                .arg(kBarHeight)
                .arg(kBarRadius)
                .arg(bar.opacity);
    }
    QStringList points;
    for (const QPointF& pt : kSparkle) points << QStringLiteral("%1,%2").arg(pt.x()).arg(pt.y());
    return QStringLiteral(
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)svg"
               R"svg(<defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="12.75" y1="9.25" x2="51.25" y2="54.75">)svg"
               R"svg(<stop offset="0" stop-color="%1"/><stop offset="1" stop-color="%2"/></linearGradient></defs>)svg"
               R"svg(<rect x="4" y="4" width="56" height="56" rx="16" fill="url(#g)"/>%3)svg"
               R"svg(<polygon points="%4" fill="%5"/></svg>)svg")
        .arg(QColor::fromRgb(tokens::markGradientStart).name().toUpper(),
             QColor::fromRgb(tokens::markGradientEnd).name().toUpper(), bars, points.join(u' '),
             QColor::fromRgb(tokens::markSparkle).name().toUpper())
        .toUtf8();
}

void VantorraMark::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // The cache is compared in device pixels: a 26-unit widget at a ratio of 1.5 needs 39 × 39.
    // The first paint finds a null pixmap, and a move to a screen with another ratio changes the
    // size, so both redraw it.
    const QSize px(qRound(width() * dpr), qRound(height() * dpr));
    if (_cache.size() != px) {
        QImage img = image(px.width());
        _cache = QPixmap::fromImage(img);
        // Without the ratio, the 39-pixel pixmap would be drawn 39 units wide and overflow the
        // 26-unit widget.
        _cache.setDevicePixelRatio(dpr);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _cache);
}

}  // namespace vantorra
