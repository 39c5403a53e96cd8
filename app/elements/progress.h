#pragma once

#include <QWidget>

class QVariantAnimation;

namespace vantorra {

// A small turning arc, for "busy" next to a count.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Turning only while shown: a hidden spinner costs nothing.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _size;
    qreal _angle = 0;
    QVariantAnimation* _turn;
};

// A thin track with a gliding segment: progress without a known end.
class IndeterminateBar : public QWidget {
    Q_OBJECT
public:
    explicit IndeterminateBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal _phase = 0;
    QVariantAnimation* _glide;
};

}  // namespace vantorra
