#pragma once

#include <QLabel>
#include <QSize>
#include <QString>

class QResizeEvent;

namespace vantorra::detail {

// A label that shows at most `lines` lines of its text and ends the last one with an ellipsis.
class ClampedLabel : public QLabel {
public:
    ClampedLabel(int lines, QWidget* parent);
    void setFullText(const QString& text);
    QString fullText() const { return _full; }
    // As tall as the lines laid out, so a narrow window cannot squeeze them into one another.
    QSize minimumSizeHint() const override { return {60, _height()}; }
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), _height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int _height() const;
    void _relayout();

    int _lines;
    QString _full;
};

}  // namespace vantorra::detail
