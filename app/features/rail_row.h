#pragma once

#include "theme/icons.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QPainter;

namespace vantorra {

namespace detail {

// What the rail's rows share: a pointing cursor, the hover wash, an icon followed by a label.
class RailRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit RailRow(QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hovered() const { return _hover; }
    void paintHover(QPainter& p) const;
    // A ring inside the edge while the row has focus that came from the keyboard (the rail is
    // walked with Tab); focus the window gives it on its own, or a click, shows none.
    void paintFocusRing(QPainter& p) const;
    // The icon `inset` from the left edge, the label `gap` after it, both in `color`.
    void paintIconAndLabel(QPainter& p, IconName icon, int iconSize, int inset, int gap,
                           const QColor& color, const QFont& font, const QString& label) const;

private:
    bool _hover = false;
};

}  // namespace detail

}  // namespace vantorra
