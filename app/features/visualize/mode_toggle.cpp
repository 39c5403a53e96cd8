/*
 * Joins two segments on one rounded track and turns their clicks into mode requests. A click only
 * emits modeChanged(); the segments follow when setMode() is called, so the decision stays with
 * the receiver.
 */
#include "features/visualize/mode_toggle.h"

#include "features/visualize/mode_segment.h"
#include "features/visualize/visualize_page.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vantorra {

namespace detail {

ModeToggle::ModeToggle(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    _treemap = new ModeSegment(IconName::dashboard, tr("Treemap"), this);
    _list = new ModeSegment(IconName::viewList, tr("List"), this);
    row->addWidget(_treemap);
    row->addWidget(_list);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(_treemap, &QAbstractButton::clicked, this,
            [this] { Q_EMIT modeChanged(ViewMode::treemap); });
    connect(_list, &QAbstractButton::clicked, this, [this] { Q_EMIT modeChanged(ViewMode::list); });
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
}

// Both segments are told on each call, so exactly one is current afterwards. Before the first call
// neither is, so the owner has to set the starting mode.
void ModeToggle::setMode(ViewMode mode) {
    _treemap->setCurrent(mode == ViewMode::treemap);
    _list->setCurrent(mode == ViewMode::list);
}

void ModeToggle::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.line, 1));
    p.setBrush(t.surfaceRaised);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace detail

}  // namespace vantorra
