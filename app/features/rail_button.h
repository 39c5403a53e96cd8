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

// A rail destination: icon and label; the selected one sits on the accent container and is
// checked, so assistive tools say which destination is current.
class RailButton : public RailRow {
    Q_OBJECT
public:
    RailButton(const NavItem& item, QWidget* parent = nullptr);
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click asks for the destination; only setSelected() checks or unchecks, so a click on
    // the current destination leaves it checked, as it is shown.
    void nextCheckState() override {}

private:
    NavItem _item;
    bool _selected = false;
    // 0 = plain, 1 = fully selected; animated between the two.
    qreal _selection = 0;
    QVariantAnimation* _fade;
};

}  // namespace detail

}  // namespace vantorra
