#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QPainter;

namespace vantorra {

// The logo: a green rounded square with three tidy bars and a sparkle, 26 × 26 by default.
class VantorraMark : public QWidget {
    Q_OBJECT
public:
    explicit VantorraMark(int size = 26, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {_size, _size}; }

    // Paints the mark into `rect` (any size; drawn on a 64-unit grid scaled to it).
    static void paint(QPainter& painter, const QRectF& rect);
    // The mark as an image, for the window and desktop icons.
    static QImage image(int size);
    // The same geometry as an SVG document, for the installed scalable icon.
    static QByteArray svg();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
    QPixmap _cache;  // the mark does not change for a given size, so it is drawn once
};

}  // namespace vantorra
