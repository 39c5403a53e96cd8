#pragma once

#include "theme/icons.h"

#include <QFrame>

class QLabel;

namespace vantorra {

// A rounded tile: the icon on top, the value in large bold figures, the label under it.
// Highlighted tiles take the accent colour for icon and value on an accent-tinted ground.
class StatTile : public QFrame {
    Q_OBJECT
public:
    StatTile(const QString& value, const QString& label, IconName icon, bool highlighted = false,
             QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;
    QString label() const;
    bool highlighted() const { return _highlighted; }

private:
    QLabel* _icon;
    QLabel* _value;
    QLabel* _label;
    bool _highlighted;
};

}  // namespace vantorra
