#pragma once

#include "models/delete_plan.h"

#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QIcon;
class QPainter;

namespace vantorra {

// One plan item as a card: tick box, category tile, name with its tier chip, path,
// explanation, badges and size. The same drawing serves the findings list's rows (painted by
// its delegate) and this widget, which carries a real check box for keyboard and screen readers.
class FindingCard : public QWidget {
    Q_OBJECT
public:
    using ToggleCallback = std::function<void(bool)>;

    FindingCard(std::shared_ptr<PlanItem> item, const QString& explanation, ToggleCallback onToggle,
                QWidget* parent = nullptr);
    // Shows another item in the same card (the list reuses one card for its current row).
    void setItem(std::shared_ptr<PlanItem> item, const QString& explanation,
                 ToggleCallback onToggle);
    // Re-reads the tick from the item.
    void refresh();
    const std::shared_ptr<PlanItem>& item() const { return _item; }
    QString explanation() const { return _explanation; }
    // Draws the focus ring although the card itself does not hold the focus (the list it sits
    // on does).
    void setShowFocus(bool show);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Height of one card whose explanation takes `explanationLines` lines (one to three).
    static int cardHeight(int explanationLines = 1);
    // Lines (one to three) the explanation wraps to on a card `cardWidth` pixels wide.
    static int explanationLines(const QString& explanation, int cardWidth);
    // Width of the text column of a card `cardWidth` pixels wide.
    static int textWidth(int cardWidth);
    // Draws the card into `rect`. `drawCheck` false leaves the tick box to a real widget.
    static void paint(QPainter& p, const QRect& rect, const PlanItem& item,
                      const QString& explanation, bool hovered, bool focused,
                      bool drawCheck = true);
    // Where the tick box sits inside a card drawn at `rect`.
    static QRect checkRect(const QRect& rect);
    // The badges under the explanation, in order.
    static QStringList badgeLabels(const PlanItem& item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _sync();

    std::shared_ptr<PlanItem> _item;
    QString _explanation;
    ToggleCallback _onToggle;
    QCheckBox* _check;
    bool _showFocus = false;
};

namespace cardpaint {
// Small helpers shared by the painted rows of the cleanup screen.
// A theme-coloured icon pixmap, cached.
QPixmap icon(int iconName, const QColor& color, int size);
// A drawn tick box: ticked, or disabled.
void checkBox(QPainter& p, const QRect& rect, bool checked, bool enabled);
// A white busy arc turned by `angle` degrees, for filled buttons that are working.
QIcon spinnerIcon(qreal angle, int size = 18);
}  // namespace cardpaint

}  // namespace vantorra
