#pragma once

#include "features/rail_row.h"
#include "theme/icons.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace vantorra {

namespace detail {

// A quiet action at the bottom of the rail (the theme switch).
class RailIconAction : public RailRow {
    Q_OBJECT
public:
    explicit RailIconAction(QWidget* parent = nullptr);
    void setAction(IconName icon, const QString& label);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconName _icon = IconName::autoBrightness;
};

}  // namespace detail

}  // namespace vantorra
