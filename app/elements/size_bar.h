#pragma once

#include <QWidget>

class QPainter;

namespace vantorra {

// A thin rounded track filled from the left to a fraction of the width.
class SizeBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 6;
    // Even an empty share shows a sliver, so the bar never reads as missing.
    static constexpr double kMinimumFraction = 0.008;

    explicit SizeBar(double fraction = 0, QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return _fraction; }
    // The fraction as drawn: clamped to 0..1, and 0 shown as the sliver.
    static double shownFraction(double fraction);

    QSize sizeHint() const override { return {120, kHeight}; }
    QSize minimumSizeHint() const override { return {24, kHeight}; }

    // Draws the bar vertically centred in `rect`; item delegates use it directly.
    static void paint(QPainter& p, const QRect& rect, double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _fraction;
};

}  // namespace vantorra
