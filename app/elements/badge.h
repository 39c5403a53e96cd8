#pragma once

#include "models/finding.h"

#include <QColor>
#include <QWidget>
#include <optional>

class QPainter;

namespace vantorra {

// A small pill label. Filled: the colour as a faint ground, a 35 % border and the text in the
// colour. Outlined: neutral ground, border and text (the colour is ignored).
class Badge2 : public QWidget {
    Q_OBJECT
public:
    explicit Badge2(const QString& label, std::optional<QColor> color = std::nullopt,
                    bool filled = false, QWidget* parent = nullptr);
    QString label() const { return _label; }
    void setLabel(const QString& label);
    std::optional<QColor> color() const { return _color; }
    bool filled() const { return _filled; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Item delegates paint rows rather than hold widgets; these draw the same pill.
    static QSize sizeFor(const QString& label);
    static void paint(QPainter& p, const QRect& rect, const QString& label,
                      std::optional<QColor> color, bool filled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    std::optional<QColor> _color;
    bool _filled;
};

// A risk tier as a filled badge: its mark, two spaces and its label, in the tier's colour.
class TierChip : public Badge2 {
    Q_OBJECT
public:
    explicit TierChip(RiskTier tier, QWidget* parent = nullptr);
    RiskTier tier() const { return _tier; }
    static QString text(RiskTier tier);
    static QColor color(RiskTier tier);

private:
    RiskTier _tier;
};

}  // namespace vantorra
