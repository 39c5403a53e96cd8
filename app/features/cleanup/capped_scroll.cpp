/*
 * Sizes a scroll area to its content's height, up to a cap.
 */
#include "features/cleanup/capped_scroll.h"

namespace vantorra::detail {

CappedScroll::CappedScroll(int cap, QWidget* parent) : QScrollArea(parent), _cap(cap) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize CappedScroll::sizeHint() const {
    const QWidget* w = widget();
    if (!w) return {0, 0};
    const int width = qMax(100, viewport()->width());
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    // With a cap of 180, content 100 high gives 102 and content 300 high gives 180.
    return {QScrollArea::sizeHint().width(), qMin(_cap, h + 2)};
}

void CappedScroll::resizeEvent(QResizeEvent* e) {
    const int before = sizeHint().height();
    QScrollArea::resizeEvent(e);
    // Wrapped content changes height with the width.
    if (sizeHint().height() != before) updateGeometry();
}

}  // namespace vantorra::detail
