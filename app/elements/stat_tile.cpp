/*
 * Builds a tile as a column of icon, value and label, with the tones chosen once in the
 * constructor; afterwards only the value's text can be replaced, and the text getters read
 * straight from the labels.
 */
#include "elements/stat_tile.h"

#include "elements/layout.h"

#include <QVBoxLayout>

namespace vantorra {

StatTile::StatTile(const QString& value, const QString& label, IconName icon, bool highlighted,
                   QWidget* parent)
    : QFrame(parent), _highlighted(highlighted) {
    setProperty("role", QStringLiteral("tile"));
    // Stored as text, next to the _highlighted bool, and written only here, so setValue() leaves
    // the highlight as it was.
    setProperty("highlighted", highlighted ? QStringLiteral("true") : QStringLiteral("false"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(4);
    _icon = new QLabel(this);
    icons::bind(_icon, icon, highlighted ? Tone::accent : Tone::muted, 18);
    col->addWidget(_icon);
    col->addSpacing(4);
    _value =
        ui::label(value, TextStyle::displaySmall, highlighted ? Tone::accent : Tone::text, this);
    _value->setObjectName(QStringLiteral("statValue"));
    col->addWidget(_value);
    _label = ui::label(label, TextStyle::labelMedium, Tone::muted, this);
    _label->setObjectName(QStringLiteral("statLabel"));
    col->addWidget(_label);
}

void StatTile::setValue(const QString& value) {
    _value->setText(value);
}
QString StatTile::value() const {
    return _value->text();
}
QString StatTile::label() const {
    return _label->text();
}

}  // namespace vantorra
