/*
 * Shows the scan session's trail as a scrolling row of crumbs, with a button for each ancestor and
 * a label for the current folder. A button hands its trail index to the session and changes
 * nothing here. The strip does not listen to the session itself, so its owner must call sync() to
 * bring the row up to date.
 */
#include "features/visualize/breadcrumb.h"

#include "elements/layout.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"
#include "theme/styles.h"
#include "util/text_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace vantorra {

namespace detail {

Breadcrumb::Breadcrumb(ScanSession& scan, QWidget* parent) : QScrollArea(parent), _scan(scan) {
    setFixedHeight(30);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(tr("Breadcrumb"));
    setFocusPolicy(Qt::NoFocus);  // the crumbs take focus, not the strip
    horizontalScrollBar()->setFixedHeight(4);
    _row = new QWidget;
    _row->setObjectName(QStringLiteral("scrollBody"));
    _row->setAutoFillBackground(false);
    _layout = new QHBoxLayout(_row);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(2);
    setWidget(_row);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(styles::bare(QStringLiteral("QScrollArea")));
}

void Breadcrumb::sync() {
    const std::vector<FsNode> trail = _scan.breadcrumb();
    std::vector<std::string> paths;
    paths.reserve(trail.size());
    for (const auto& n : trail) paths.push_back(n.path);
    // With the same paths the crumbs stay, which keeps the focus on a crumb and the scroll
    // position when sync() is called for other reasons.
    if (paths == _shownPaths) return;
    _shownPaths = paths;
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone at once; deleted once the event that led here is done
            w->deleteLater();
        }
        // takeAt() hands over the layout item, so it is freed here. The closing stretch has no
        // widget and needs only this step.
        delete item;
    }
    _crumbs.clear();
    const AppTheme& t = AppTheme::current();
    for (int i = 0; i < static_cast<int>(trail.size()); ++i) {
        const FsNode& n = trail[static_cast<std::size_t>(i)];
        if (i > 0) {
            auto* chevron = new QLabel(_row);
            chevron->setFixedSize(16, 16);
            chevron->setPixmap(icons::pixmap(IconName::chevronRight, t.line, 16));
            // The chevron is the connection's context, so the connection ends with it. The colour
            // is read anew because `t` is the theme of the build.
            QObject::connect(
                &ThemeNotifier::instance(), &ThemeNotifier::changed, chevron, [chevron] {
                    chevron->setPixmap(
                        icons::pixmap(IconName::chevronRight, AppTheme::current().line, 16));
                });
            chevron->setAccessibleName(QString());
            _layout->addWidget(chevron);
            chevron->show();
        }
        // A root without a name is shown by its path; other crumbs show their name.
        const QString text = qs(i == 0 && n.name.empty() ? n.path : n.name);
        const bool last = i + 1 == static_cast<int>(trail.size());
        if (last) {
            auto* label = ui::label(text, TextStyle::labelLarge, Tone::text, _row);
            label->setContentsMargins(6, 0, 6, 0);
            _layout->addWidget(label);
            label->show();
            _crumbs << label;
        } else {
            auto* b = ui::button(ui::ButtonKind::text, text, _row);
            b->setStyleSheet(styles::crumbButton());
            b->setFont(t.font(TextStyle::labelLarge));
            // The captured index stays right because any change in the paths rebuilds the whole
            // row.
            connect(b, &QPushButton::clicked, this, [this, i] { _scan.breadcrumbTo(i); });
            _layout->addWidget(b);
            b->show();
            _crumbs << b;
        }
    }
    _layout->addStretch(1);
    // Keep the current folder in sight when the trail is longer than the strip.
    QMetaObject::invokeMethod(
        this, [this] { horizontalScrollBar()->setValue(horizontalScrollBar()->maximum()); },
        Qt::QueuedConnection);
}

// An index out of range gives null, so a caller can walk the crumbs from 0 until null without
// knowing their number.
QWidget* Breadcrumb::crumb(int index) const {
    return index >= 0 && index < _crumbs.size() ? _crumbs[index] : nullptr;
}

}  // namespace detail

}  // namespace vantorra
