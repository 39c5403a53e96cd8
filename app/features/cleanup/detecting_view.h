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

private:
    AppState& _state;
    QLabel* _title;
    QWidget* _progressBlock;
    QWidget* _bar;
    QLabel* _counts;
};

}  // namespace detail

}  // namespace vantorra
