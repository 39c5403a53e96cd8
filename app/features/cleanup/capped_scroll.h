#pragma once

#include <QScrollArea>
#include <QSize>

class QResizeEvent;

namespace vantorra::detail {

// A scroll area exactly as tall as its content, up to a cap.
class CappedScroll : public QScrollArea {
public:
    CappedScroll(int cap, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int _cap;
};

}  // namespace vantorra::detail
