#pragma once

#include <QWidget>

class QLabel;

namespace vantorra {

class AppState;

namespace detail {

// While detection runs: a spinner, the phase, the duplicates progress.
class DetectingView : public QWidget {
    Q_OBJECT
public:
    explicit DetectingView(AppState& state, QWidget* parent = nullptr);
    void sync();
    QString titleText() const;
    QWidget* progressBlock() const { return _progressBlock; }
    QString progressText() const;
    double progressFraction() const { return _fraction; }

private:
    AppState& _state;
    QLabel* _title;
    QWidget* _progressBlock;
    QWidget* _bar;
    QLabel* _counts;
    double _fraction = 0;
};

}  // namespace detail

}  // namespace vantorra
