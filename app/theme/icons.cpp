#include "theme/icons.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QSvgRenderer>
#include <QtMath>

namespace vantorra::icons {

namespace {

QString gearPath() {
    // Eight rounded-off teeth around a ring, generated rather than hand-drawn so it stays
    // symmetric.
    const int teeth = 8;
    const double outer = 10.0, inner = 7.6;
    QString d;
    for (int i = 0; i < teeth; ++i) {
        const double base = i * 2 * M_PI / teeth;
        const double half = M_PI / teeth;
        const double a[4] = {base - half * 0.95, base - half * 0.45, base + half * 0.45,
                             base + half * 0.95};
        const double r[4] = {inner, outer, outer, inner};
        for (int k = 0; k < 4; ++k) {
            const double x = 12 + r[k] * qCos(a[k]);
            const double y = 12 + r[k] * qSin(a[k]);
            d += QStringLiteral("%1%2 %3 ")
                     .arg(i == 0 && k == 0 ? QStringLiteral("M") : QStringLiteral("L"))
                     .arg(x, 0, 'f', 2)
                     .arg(y, 0, 'f', 2);
        }
    }
    return d + QStringLiteral("Z");
}

QString body(IconName name) {
    switch (name) {
        case IconName::sparkles:
            return QStringLiteral(
                R"(<path fill="C" stroke="none" d="M10 3.5Q10.9 11.1 18 12.5Q10.9 13.9 10 21.5Q9.1 13.9 2 12.5Q9.1 11.1 10 3.5Z"/>)"
                R"(<path fill="C" stroke="none" d="M18.5 2Q18.9 4.6 21.5 5Q18.9 5.4 18.5 8Q18.1 5.4 15.5 5Q18.1 4.6 18.5 2Z"/>)");
        case IconName::dashboard:
            return QStringLiteral(
                R"(<rect x="3.5" y="3.5" width="7" height="9" rx="1.8"/><rect x="13.5" y="3.5" width="7" height="5" rx="1.8"/>)"
                R"(<rect x="13.5" y="11.5" width="7" height="9" rx="1.8"/><rect x="3.5" y="15.5" width="7" height="5" rx="1.8"/>)");
        case IconName::history:
            return QStringLiteral(
                R"(<path d="M3.5 12a8.5 8.5 0 1 0 2.6-6.1L3.5 8.5"/><path d="M3.5 3.8v4.7h4.7"/><path d="M12 7.5V12l3.2 2"/>)");
        case IconName::settings:
            return QStringLiteral(
                       R"(<path stroke-linejoin="round" d="%1"/><circle cx="12" cy="12" r="3"/>)")
                .arg(gearPath());
        case IconName::autoBrightness:
            return QStringLiteral(
                R"(<circle cx="12" cy="12" r="8.5"/><path fill="C" stroke="none" d="M12 3.5a8.5 8.5 0 0 0 0 17z"/>)");
        case IconName::lightMode:
            return QStringLiteral(
                R"(<circle cx="12" cy="12" r="4"/><path d="M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4"/>)");
        case IconName::darkMode:
            return QStringLiteral(
                R"(<path d="M20.5 13.6A8.5 8.5 0 1 1 10.4 3.5a6.6 6.6 0 0 0 10.1 10.1z"/>)");
        case IconName::folder:
            return QStringLiteral(
                R"(<path d="M3.5 7.2a2 2 0 0 1 2-2h3.9l2.1 2.3h7a2 2 0 0 1 2 2v7.8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>)");
        case IconName::folderOpen:
            return QStringLiteral(
                R"(<path d="M3.5 17V7.2a2 2 0 0 1 2-2h3.9l2.1 2.3h6a2 2 0 0 1 2 2v1.3"/><path d="M3.5 17.3l2.4-6a1.6 1.6 0 0 1 1.5-1h12.2a1 1 0 0 1 .9 1.4l-2.3 5.8a2 2 0 0 1-1.9 1.3H5.4a1.9 1.9 0 0 1-1.9-1.5z"/>)");
        case IconName::play:
            return QStringLiteral(
                R"(<path fill="C" d="M8 5.8v12.4a.8.8 0 0 0 1.2.7l9.6-6.2a.8.8 0 0 0 0-1.4L9.2 5.1A.8.8 0 0 0 8 5.8z"/>)");
        case IconName::refresh:
            return QStringLiteral(
                R"(<path d="M20 12a8 8 0 1 1-2.4-5.7L20 8.6"/><path d="M20 3.8v4.8h-4.8"/>)");
        case IconName::stop:
            return QStringLiteral(
                R"(<rect fill="C" stroke="none" x="6.5" y="6.5" width="11" height="11" rx="2"/>)");
        case IconName::radar:
            return QStringLiteral(
                R"(<circle cx="12" cy="12" r="8.5"/><circle cx="12" cy="12" r="4.6" opacity="0.7"/>)"
                R"(<path d="M12 12l6-6"/><circle fill="C" stroke="none" cx="12" cy="12" r="1.6"/>)"
                R"(<circle fill="C" stroke="none" cx="15.6" cy="15.2" r="1.1"/>)");
        case IconName::shield:
            return QStringLiteral(
                R"(<path stroke-linejoin="round" d="M12 3l7 2.8v5.6c0 4.4-2.9 7.9-7 9.6-4.1-1.7-7-5.2-7-9.6V5.8z"/><path d="M9 12.2l2.1 2.1 4-4.1"/>)");
        case IconName::error:
            return QStringLiteral(
                R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 7.6v5.2"/><circle fill="C" stroke="none" cx="12" cy="16.2" r="1.15"/>)");
        case IconName::info:
            return QStringLiteral(
                R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 11v5.4"/><circle fill="C" stroke="none" cx="12" cy="7.9" r="1.15"/>)");
        case IconName::arrowUpward:
            return QStringLiteral(R"(<path d="M12 19V5.5M6.5 11L12 5.5l5.5 5.5"/>)");
        case IconName::openInNew:
            return QStringLiteral(
                R"(<path d="M13.5 4.5h6v6M19.5 4.5l-8 8"/><path d="M17.5 14v4a1.5 1.5 0 0 1-1.5 1.5H6A1.5 1.5 0 0 1 4.5 18V8A1.5 1.5 0 0 1 6 6.5h4"/>)");
        case IconName::storage:
            return QStringLiteral(
                R"(<rect x="3.5" y="4.5" width="17" height="6" rx="1.8"/><rect x="3.5" y="13.5" width="17" height="6" rx="1.8"/><path d="M7 7.5h.01M7 16.5h.01"/>)");
        case IconName::bin:
            return QStringLiteral(
                R"(<path d="M4.5 6.5h15M9.5 6.5V4.8a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v1.7"/><path d="M6.5 6.5l.9 12.2a1.8 1.8 0 0 0 1.8 1.8h5.6a1.8 1.8 0 0 0 1.8-1.8l.9-12.2"/>)");
        case IconName::deleteForever:
            return QStringLiteral(
                R"(<path d="M4.5 6.5h15M9.5 6.5V4.8a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v1.7"/><path d="M6.5 6.5l.9 12.2a1.8 1.8 0 0 0 1.8 1.8h5.6a1.8 1.8 0 0 0 1.8-1.8l.9-12.2"/><path d="M10 11l4 4M14 11l-4 4"/>)");
        case IconName::checklist:
            return QStringLiteral(
                R"(<path d="M3.5 6.5l1.6 1.6 2.9-3M3.5 13.5l1.6 1.6 2.9-3"/><path d="M11 7h9.5M11 14h9.5M11 19.5h9.5"/>)");
        case IconName::clock:
            return QStringLiteral(R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>)");
        case IconName::warning:
            return QStringLiteral(
                R"(<path stroke-linejoin="round" d="M10.3 4.3a2 2 0 0 1 3.4 0l7 12.2a2 2 0 0 1-1.7 3H5a2 2 0 0 1-1.7-3z"/><path d="M12 9.5v4"/><circle fill="C" stroke="none" cx="12" cy="16.6" r="1.1"/>)");
        case IconName::chevronRight:
            return QStringLiteral(R"(<path d="M9.5 6l6 6-6 6"/>)");
        case IconName::chevronDown:
            return QStringLiteral(R"(<path d="M6 9.5l6 6 6-6"/>)");
        case IconName::close:
            return QStringLiteral(R"(<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>)");
        case IconName::check:
            return QStringLiteral(R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)");
        case IconName::restore:
            return QStringLiteral(
                R"(<path d="M4.5 12a7.5 7.5 0 1 0 2.3-5.4L4.5 8.8"/><path d="M4.5 4v4.8h4.8"/><path d="M12 8.5V12l2.6 1.6"/>)");
        case IconName::visibility:
            return QStringLiteral(
                R"(<path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>)");
        case IconName::visibilityOff:
            return QStringLiteral(
                R"(<path d="M9.9 5.8A9.6 9.6 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a16 16 0 0 1-2.6 3.4M6.2 7.6A16 16 0 0 0 2.5 12s3.5 6.5 9.5 6.5a9 9 0 0 0 4.4-1.1"/><path d="M9.9 9.9a3 3 0 0 0 4.2 4.2M3.5 3.5l17 17"/>)");
        case IconName::key:
            return QStringLiteral(
                R"(<circle cx="8" cy="15" r="4"/><path d="M10.8 12.2l8.7-8.7M16.5 6.5l2.5 2.5M14 9l2 2"/>)");
        case IconName::lock:
            return QStringLiteral(
                R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/>)");
        case IconName::search:
            return QStringLiteral(R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)");
        case IconName::moreVert:
            return QStringLiteral(
                R"(<circle fill="C" stroke="none" cx="12" cy="5.5" r="1.5"/><circle fill="C" stroke="none" cx="12" cy="12" r="1.5"/><circle fill="C" stroke="none" cx="12" cy="18.5" r="1.5"/>)");
        case IconName::bolt:
            return QStringLiteral(
                R"(<path stroke-linejoin="round" d="M13 2.5L4.5 13.5H11l-1 8 8.5-11H12z"/>)");
        case IconName::globe:
            return QStringLiteral(
                R"(<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17M12 3.5c2.4 2.4 3.5 5.2 3.5 8.5s-1.1 6.1-3.5 8.5c-2.4-2.4-3.5-5.2-3.5-8.5S9.6 5.9 12 3.5z"/>)");
        case IconName::terminal:
            return QStringLiteral(
                R"(<rect x="3" y="4.5" width="18" height="15" rx="2"/><path d="M7 9.5l3 2.5-3 2.5M12.5 15h4.5"/>)");
        case IconName::package:
            return QStringLiteral(
                R"(<path stroke-linejoin="round" d="M12 3l8 4.2v9.6L12 21l-8-4.2V7.2z"/><path d="M4 7.2l8 4.3 8-4.3M12 11.5V21M8 5.1l8 4.3"/>)");
        case IconName::trashOutline:
            return QStringLiteral(
                R"(<path d="M4.5 6.5h15"/><path d="M6.5 6.5l.9 12.2a1.8 1.8 0 0 0 1.8 1.8h5.6a1.8 1.8 0 0 0 1.8-1.8l.9-12.2"/><path d="M9.5 6.5V4.8a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v1.7M10 10.5v6M14 10.5v6"/>)");
        case IconName::documentOutline:
            return QStringLiteral(
                R"(<path stroke-linejoin="round" d="M6.5 3.5h7l4 4v13h-11z"/><path d="M13.5 3.5v4h4M9 12h6M9 15.5h6"/>)");
        case IconName::hourglassEmpty:
            return QStringLiteral(
                R"(<path d="M6.5 3.5h11M6.5 20.5h11"/><path stroke-linejoin="round" d="M7.5 3.5c0 4 4.5 5.5 4.5 8.5s-4.5 4.5-4.5 8.5M16.5 3.5c0 4-4.5 5.5-4.5 8.5s4.5 4.5 4.5 8.5"/>)");
        case IconName::download:
            return QStringLiteral(R"(<path d="M12 4v11M7 10.5l5 5 5-5M4.5 19.5h15"/>)");
        case IconName::copies:
            return QStringLiteral(
                R"(<rect x="8" y="8" width="12.5" height="12.5" rx="2"/><path d="M16 8V5.5a2 2 0 0 0-2-2H5.5a2 2 0 0 0-2 2V14a2 2 0 0 0 2 2H8"/>)");
        case IconName::brokenLink:
            return QStringLiteral(
                R"(<path d="M9.5 14.5l-1.8 1.8a3 3 0 0 1-4.2-4.2l2.8-2.8a3 3 0 0 1 3.2-.7M14.5 9.5l1.8-1.8a3 3 0 0 1 4.2 4.2l-2.8 2.8a3 3 0 0 1-3.2.7M4 4l2.5 2.5M20 20l-2.5-2.5M9 3.5v2M15 20.5v-2"/>)");
        case IconName::photosOutline:
            return QStringLiteral(
                R"(<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="9.5" r="1.6"/><path d="M20.5 15.5l-5-5-9 9"/>)");
        case IconName::hourglassRunning:
            return QStringLiteral(
                R"(<path d="M6.5 3.5h11M6.5 20.5h11"/><path stroke-linejoin="round" d="M7.5 3.5c0 4 4.5 5.5 4.5 8.5s-4.5 4.5-4.5 8.5M16.5 3.5c0 4-4.5 5.5-4.5 8.5s4.5 4.5 4.5 8.5"/><path fill="C" stroke="none" d="M9.2 19.5c.8-1.6 1.8-2.4 2.8-2.4s2 .8 2.8 2.4z"/>)");
        case IconName::inventory:
            return QStringLiteral(
                R"(<rect x="3.5" y="4" width="17" height="4.5" rx="1.2"/><path d="M5 8.5v10a1.5 1.5 0 0 0 1.5 1.5h11a1.5 1.5 0 0 0 1.5-1.5v-10"/><path d="M10 12.5h4"/>)");
        case IconName::layers:
            return QStringLiteral(
                R"(<path stroke-linejoin="round" d="M12 3.5l8.5 4.6-8.5 4.6-8.5-4.6z"/><path d="M3.5 12.2l8.5 4.6 8.5-4.6"/><path d="M3.5 16.2l8.5 4.6 8.5-4.6"/>)");
        case IconName::save:
            return QStringLiteral(
                R"(<path d="M5.5 3.5h10.3l3.7 3.7v11.3a2 2 0 0 1-2 2h-12a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2z"/>)"
                R"(<path d="M7.5 3.5v4.5h7V3.5"/><rect x="7.5" y="13" width="9" height="7.5" rx="1"/>)");
        case IconName::signal:
            return QStringLiteral(
                R"(<circle fill="C" stroke="none" cx="12" cy="12" r="1.7"/><path d="M8.6 15.4a4.8 4.8 0 0 1 0-6.8M15.4 8.6a4.8 4.8 0 0 1 0 6.8"/>)"
                R"(<path d="M5.6 18.4a9 9 0 0 1 0-12.8M18.4 5.6a9 9 0 0 1 0 12.8"/>)");
        case IconName::file:
            return QStringLiteral(
                R"(<path d="M6.5 3.5h7l4 4v12a1 1 0 0 1-1 1h-10a1 1 0 0 1-1-1v-15a1 1 0 0 1 1-1z"/><path d="M13.5 3.5v4h4"/>)");
        case IconName::link:
            return QStringLiteral(
                R"(<path d="M10.2 13.8a4 4 0 0 0 5.6 0l2.9-2.9a4 4 0 0 0-5.6-5.6l-1.3 1.3"/><path d="M13.8 10.2a4 4 0 0 0-5.6 0l-2.9 2.9a4 4 0 0 0 5.6 5.6l1.3-1.3"/>)");
        case IconName::folderOff:
            return QStringLiteral(
                R"(<path d="M7.5 5.2H5.5a2 2 0 0 0-2 2v9.8a2 2 0 0 0 2 2h12.3M20.5 16.6V9.5a2 2 0 0 0-2-2h-7l-2.1-2.3H9.2"/><path d="M3.5 3.5l17 17"/>)");
        case IconName::viewList:
            return QStringLiteral(
                R"(<path d="M9.5 6.5h10M9.5 12h10M9.5 17.5h10"/><circle fill="C" stroke="none" cx="5" cy="6.5" r="1.3"/>)"
                R"(<circle fill="C" stroke="none" cx="5" cy="12" r="1.3"/><circle fill="C" stroke="none" cx="5" cy="17.5" r="1.3"/>)");
        case IconName::moreHoriz:
            return QStringLiteral(
                R"(<circle fill="C" stroke="none" cx="5.5" cy="12" r="1.7"/><circle fill="C" stroke="none" cx="12" cy="12" r="1.7"/>)"
                R"(<circle fill="C" stroke="none" cx="18.5" cy="12" r="1.7"/>)");
        case IconName::filter:
            return QStringLiteral(R"(<path d="M3.5 5h17l-6.5 7.6v5.6l-4 2.3v-7.9z"/>)");
        case IconName::doneAll:
            return QStringLiteral(
                R"(<path d="M1.8 12.6l4.7 4.7L16.8 7"/><path d="M11.8 16.4l.9.9L23 7"/>)");
        case IconName::removeDone:
            return QStringLiteral(
                R"(<path d="M2 12.6l4.7 4.7 3.3-3.3"/><path d="M13 11l4.2-4.2"/><path d="M3 3l18 18"/>)");
        case IconName::syncProblem:
            return QStringLiteral(
                R"(<path d="M20 12a8 8 0 0 1-13.7 5.6"/><path d="M4 12a8 8 0 0 1 13.7-5.6"/><path d="M17.7 2.8v3.8h-3.8"/>)"
                R"(<path d="M6.3 21.2v-3.8h3.8"/><path d="M12 8v4.5"/><path d="M12 15.8h.01"/>)");
        case IconName::verified:
            return QStringLiteral(
                R"(<path d="M12 2.5l2.4 1.8 3-.2.9 2.9 2.4 1.8-1 2.8 1 2.8-2.4 1.8-.9 2.9-3-.2L12 21.5l-2.4-1.8-3 .2-.9-2.9-2.4-1.8 1-2.8-1-2.8 2.4-1.8.9-2.9 3 .2z"/>)"
                R"(<path d="M8.3 12.2l2.5 2.5 4.9-5"/>)");
        case IconName::robot:
            return QStringLiteral(
                R"(<rect x="4.5" y="8" width="15" height="11" rx="3"/><path d="M12 4.8V8"/><circle cx="12" cy="3.8" r="1"/>)"
                R"(<circle cx="9.3" cy="12.8" r="1.1" fill="C" stroke="none"/><circle cx="14.7" cy="12.8" r="1.1" fill="C" stroke="none"/>)"
                R"(<path d="M9.5 16h5"/><path d="M2.5 12v3M21.5 12v3"/>)");
        case IconName::rule:
            return QStringLiteral(
                R"(<path d="M3 7.5l2.2 2.2L9.5 5.4"/><path d="M13 7.5h8"/><path d="M13 16.5h8"/><path d="M4 14l4 4M8 14l-4 4"/>)");
        case IconName::plus:
            return QStringLiteral(R"(<path d="M12 5v14M5 12h14"/>)");
    }
    return {};
}

}  // namespace

IconName categoryIcon(ClutterCategory category) {
    switch (category) {
        case ClutterCategory::appCache:
            return IconName::bolt;
        case ClutterCategory::browserCache:
            return IconName::globe;
        case ClutterCategory::devArtifact:
            return IconName::terminal;
        case ClutterCategory::packageCache:
            return IconName::package;
        case ClutterCategory::trash:
            return IconName::trashOutline;
        case ClutterCategory::logs:
            return IconName::documentOutline;
        case ClutterCategory::temp:
            return IconName::hourglassEmpty;
        case ClutterCategory::oldDownload:
            return IconName::download;
        case ClutterCategory::duplicate:
            return IconName::copies;
        case ClutterCategory::orphaned:
            return IconName::brokenLink;
        case ClutterCategory::staleMedia:
            return IconName::photosOutline;
        case ClutterCategory::oldLargeFile:
            return IconName::hourglassRunning;
    }
    return IconName::bolt;
}

QByteArray svg(IconName name, const QColor& color) {
    const QString c = color.name(QColor::HexRgb);
    QString inner = body(name);
    inner.replace(QStringLiteral("\"C\""), QStringLiteral("\"%1\"").arg(c));
    return QStringLiteral(
               R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="%1" )"
               R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" opacity="%2">%3</svg>)")
        .arg(c)
        .arg(color.alphaF(), 0, 'f', 3)
        .arg(inner)
        .toUtf8();
}

QPixmap pixmap(IconName name, const QColor& color, int size, qreal devicePixelRatio) {
    if (devicePixelRatio <= 0) {
        devicePixelRatio = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                               ? qApp->devicePixelRatio()
                               : 1.0;
    }
    // Lists paint the same few icons in every row: render each size and colour once.
    const QString key = QStringLiteral("vicon:%1:%2:%3:%4")
                            .arg(static_cast<int>(name))
                            .arg(color.rgba(), 0, 16)
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    const int px = qCeil(size * devicePixelRatio);
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svg(name, color));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, px, px));
    p.end();
    pm.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon icon(IconName name, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(pixmap(name, color, size), QIcon::Normal);
    QColor disabled = color;
    disabled.setAlphaF(0.45);
    result.addPixmap(pixmap(name, disabled, size), QIcon::Disabled);
    return result;
}

namespace {

// The icon a widget shows lives in dynamic properties, so re-binding (play → refresh)
// replaces it and one connection per widget keeps it in step with the theme.
template <typename W, typename Apply>
void bindWith(W* w, IconName name, Tone tone, int size, Apply apply) {
    w->setProperty("vIcon", static_cast<int>(name));
    w->setProperty("vIconTone", static_cast<int>(tone));
    w->setProperty("vIconSize", size);
    auto refresh = [w, apply] {
        apply(w, static_cast<IconName>(w->property("vIcon").toInt()),
              AppTheme::current().color(static_cast<Tone>(w->property("vIconTone").toInt())),
              w->property("vIconSize").toInt());
    };
    refresh();
    if (!w->property("vIconBound").toBool()) {
        w->setProperty("vIconBound", true);
        QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, w, refresh);
    }
}

}  // namespace

void bind(QAbstractButton* button, IconName name, Tone tone, int size) {
    bindWith(button, name, tone, size, [](QAbstractButton* b, IconName n, const QColor& c, int s) {
        b->setIcon(icon(n, c, s));
        b->setIconSize(QSize(s, s));
    });
}

void bind(QLabel* label, IconName name, Tone tone, int size) {
    label->setFixedSize(size, size);
    bindWith(label, name, tone, size,
             [](QLabel* l, IconName n, const QColor& c, int s) { l->setPixmap(pixmap(n, c, s)); });
}

}  // namespace vantorra::icons
