/*
 * Turns the SVG files under :/icons into coloured text, pixmaps and QIcons, and keeps icons on
 * widgets in step with the theme. The stages build on each other: source() supplies the text,
 * svg() writes the colour into it, pixmap() rasterises that, and icon() pairs two pixmaps. bind()
 * stores the chosen icon on the widget itself and draws it again from there when ThemeNotifier
 * announces a change. Loaded sources and QPixmapCache are shared across calls, so pixmap work
 * belongs on the GUI thread.
 */
#include "theme/icons.h"

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QSvgRenderer>
#include <QtMath>
#include <array>

namespace vantorra::icons {

namespace {

// The file name of every icon under :/icons, in the order of IconName.
constexpr std::array<const char*, kIconCount> kFileNames = {
    "sparkles",
    "dashboard",
    "history",
    "settings",
    "auto-brightness",
    "light-mode",
    "dark-mode",
    "folder",
    "folder-open",
    "play",
    "refresh",
    "stop",
    "radar",
    "shield",
    "error",
    "info",
    "arrow-upward",
    "open-in-new",
    "storage",
    "bin",
    "delete-forever",
    "checklist",
    "clock",
    "warning",
    "chevron-right",
    "chevron-down",
    "close",
    "check",
    "restore",
    "visibility",
    "visibility-off",
    "key",
    "lock",
    "search",
    "more-vert",
    "bolt",
    "globe",
    "terminal",
    "package",
    "trash-outline",
    "document-outline",
    "hourglass-empty",
    "download",
    "copies",
    "broken-link",
    "photos-outline",
    "hourglass-running",
    "inventory",
    "layers",
    "save",
    "signal",
    "file",
    "link",
    "folder-off",
    "view-list",
    "more-horiz",
    "filter",
    "done-all",
    "remove-done",
    "sync-problem",
    "verified",
    "robot",
    "rule",
    "plus",
};

// An icon's SVG file as it is in the resource, read once.
const QString& source(IconName name) {
    // The first call reads all the files at once; later calls only index the array. A file that
    // does not open leaves an empty string in its slot, and it is not tried again.
    static const std::array<QString, kIconCount> sources = [] {
        std::array<QString, kIconCount> all;
        for (std::size_t i = 0; i < all.size(); ++i) {
            QFile file(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(kFileNames[i])));
            if (file.open(QIODevice::ReadOnly)) all[i] = QString::fromUtf8(file.readAll());
        }
        return all;
    }();
    // The enum value is the index, so a name out of step with IconName shows the wrong glyph
    // without a compile error.
    return sources[static_cast<std::size_t>(name)];
}

}  // namespace

// The switch has no default, which lets the compiler warn when a new category lacks a case. The
// return after it covers values outside the enumerators.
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
    // The files draw in currentColor; the colour and its opacity are filled in here.
    QString text = source(name);
    text.replace(QStringLiteral("currentColor"), color.name(QColor::HexRgb));
    text.replace(QStringLiteral("<svg "),
                 QStringLiteral("<svg opacity=\"%1\" ").arg(color.alphaF(), 0, 'f', 3));
    return text.toUtf8();
}

// `size` is in logical pixels. A ratio of zero or less, the default, means the application's own
// ratio, or 1.0 when there is no QGuiApplication.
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
    // The key includes alpha and the pixel ratio, so a faded icon or one for a denser screen never
    // gets another's pixmap.
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    // Rounding up avoids a pixmap smaller than asked: 18 at ratio 1.25 is 22.5, which becomes 23
    // device pixels.
    const int px = qCeil(size * devicePixelRatio);
    QPixmap pm(px, px);
    // A new pixmap has undefined content, so it is cleared before the glyph is drawn over it.
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svg(name, color));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, px, px));
    p.end();
    // Set only after painting, because a painter on a pixmap with a ratio scales its coordinates,
    // and the 0…px rectangle would then overshoot the edges.
    pm.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon icon(IconName name, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(pixmap(name, color, size), QIcon::Normal);
    QColor disabled = color;
    // Replaces the colour's own alpha rather than multiplying it, so disabled icons are equally
    // faint whatever the tone's opacity.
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
    // Captures the widget but not the icon, tone or size. Those are read from the properties on
    // each run, so the first connection also serves later bindings.
    auto refresh = [w, apply] {
        apply(w, static_cast<IconName>(w->property("vIcon").toInt()),
              AppTheme::current().color(static_cast<Tone>(w->property("vIconTone").toInt())),
              w->property("vIconSize").toInt());
    };
    refresh();
    // An unset property reads as false, so only the first binding connects. With `w` as the
    // context object, the connection ends when the widget is destroyed.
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
    // Stays outside the refresh, since a theme change alters the colour but not the size.
    label->setFixedSize(size, size);
    bindWith(label, name, tone, size,
             [](QLabel* l, IconName n, const QColor& c, int s) { l->setPixmap(pixmap(n, c, s)); });
}

}  // namespace vantorra::icons
