#pragma once

#include "features/rail_row.h"
#include "theme/icons.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace vantorra {

namespace detail {

// One rail destination.
struct NavItem {
    IconName icon;
    QString label;
};
// Cleanup, Visualize, History, Settings — index = AppState::navIndex.
QList<NavItem> navItems();

// A rail destination: icon and label; the selected one sits on the accent container.
class RailButton : public RailRow {
    Q_OBJECT
public:
    RailButton(const NavItem& item, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    // 0 = plain, 1 = fully selected; animated over 200 ms between the two.
    qreal selection() const { return _selection; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NavItem _item;
    bool _selected = false;
    qreal _selection = 0;
    QVariantAnimation* _fade;
};

}  // namespace detail

}  // namespace vantorra
