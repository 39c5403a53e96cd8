#pragma once

#include <QWidget>

class QLabel;

namespace vantorra {

class DetectionRunner;

namespace detail {

// While detection runs: a spinner, the phase, the duplicates progress.
class DetectingView : public QWidget {
    Q_OBJECT
public:
    explicit DetectingView(DetectionRunner& detection, QWidget* parent = nullptr);
    void sync();

private:
    DetectionRunner& _detection;
    QLabel* _title;
    QWidget* _progressBlock;
    QWidget* _bar;
    QLabel* _counts;
};

}  // namespace detail

}  // namespace vantorra
