#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;

namespace vantorra {

namespace detail {

// The clickable top of a batch card: icon tile, title, subtitle and chevron. Checked while the
// card is open. Its accessible name is the title; the subtitle is its description.
class BatchHeader : public QAbstractButton {
    Q_OBJECT
public:
    explicit BatchHeader(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QLabel* _title;
    QLabel* _subtitle;
    bool _hover = false;
    bool _focusRing = false;  // only when focus came from the keyboard
};

}  // namespace detail

}  // namespace vantorra
