#pragma once

#include "theme/app_theme.h"
#include "theme/icons.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

class QDialog;
class QVBoxLayout;

namespace vantorra {

// A one-line label that cuts its text with an ellipsis instead of wrapping or widening
// (folder chips, current paths).
class ElidedLabel : public QFrame {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }
    // The text as drawn at the current width.
    QString displayedText() const;
    void setTone(Tone tone);
    void setElideMode(Qt::TextElideMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    Tone _tone = Tone::text;
    Qt::TextElideMode _mode = Qt::ElideMiddle;
};

// Page title in headline style with the subtitle under it; an optional control on the right.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
               QWidget* parent = nullptr);
    QLabel* subtitleLabel() const { return _subtitle; }

private:
    QLabel* _title;
    QLabel* _subtitle;
};

// Centred panel, at most 420 wide: the icon in a 64 × 64 accent tile, the title, the
// message, and the action button when given.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(IconName icon, const QString& title, const QString& message,
               QPushButton* action = nullptr, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    // As wide as it may be (420), as tall as its wrapped texts need at that width.
    QSize sizeHint() const override;
    QPushButton* action() const { return _action; }

private:
    QLabel* _title;
    QLabel* _message;
    QPushButton* _action;
};

namespace ui {

enum class ButtonKind { filled, outlined, text };

QLabel* label(const QString& text, TextStyle style, Tone tone = Tone::text,
              QWidget* parent = nullptr);
QPushButton* button(ButtonKind kind, const QString& text, QWidget* parent = nullptr);
QPushButton* button(ButtonKind kind, const QString& text, IconName icon, QWidget* parent = nullptr);
// A bordered surface card with the given inner padding.
QFrame* card(QWidget* parent = nullptr);
// Red outlined with the delete-forever icon.
QPushButton* deleteButton(const QString& text, QWidget* parent);
// A fixed `size` square label showing `icon` in `color`.
QLabel* iconLabel(IconName icon, const QColor& color, int size, QWidget* parent);
// Enter presses the push button that holds the focus and nothing else. Qt makes the first
// button that ever had the focus the dialog's lasting default, so Enter on any other control
// (a close button, a list) would press it: the default is dropped whenever the focus moves to
// something that is not a push button of the dialog.
void pressOnlyFocusedButton(QDialog* dialog);
// Scrollable column whose content is centred and at most `maxWidth` wide, top aligned.
// Returns the scroll area; the content's layout is written to `*content`.
QWidget* centeredScroll(int maxWidth, QVBoxLayout** content, QWidget* parent = nullptr);

}  // namespace ui

}  // namespace vantorra
