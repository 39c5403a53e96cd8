#pragma once

#include "models/finding.h"
#include "theme/app_theme.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QAbstractButton;
class QLabel;

namespace vantorra {

// The application's own line icons, drawn on a 24-unit grid so they match on every desktop.
enum class IconName {
    sparkles,
    dashboard,
    history,
    settings,
    autoBrightness,
    lightMode,
    darkMode,
    folder,
    folderOpen,
    play,
    refresh,
    stop,
    radar,
    shield,
    error,
    info,
    arrowUpward,
    openInNew,
    storage,
    bin,
    deleteForever,
    checklist,
    clock,
    warning,
    chevronRight,
    chevronDown,
    close,
    check,
    restore,
    visibility,
    visibilityOff,
    key,
    lock,
    search,
    moreVert,
    // Finding categories.
    bolt,
    globe,
    terminal,
    package,
    trashOutline,
    documentOutline,
    hourglassEmpty,
    download,
    copies,
    brokenLink,
    photosOutline,
    hourglassRunning,
    // History.
    inventory,
    layers,
    // Settings.
    save,
    signal,
    // Visualize.
    file,
    link,
    folderOff,
    viewList,
    moreHoriz,
    // Cleanup.
    filter,
    doneAll,
    removeDone,
    syncProblem,
    verified,
    robot,
    rule,
    plus,
};

inline constexpr int kIconCount = static_cast<int>(IconName::plus) + 1;

namespace icons {

// The glyph of a finding category.
IconName categoryIcon(ClutterCategory category);

// The icon's SVG source (its file under :/icons) in `color`.
QByteArray svg(IconName name, const QColor& color);
QPixmap pixmap(IconName name, const QColor& color, int size, qreal devicePixelRatio = 0);
QIcon icon(IconName name, const QColor& color, int size);

// Keeps a button's or label's icon in the given tone of the current theme, also after a
// theme switch.
void bind(QAbstractButton* button, IconName name, Tone tone, int size = 18);
void bind(QLabel* label, IconName name, Tone tone, int size = 18);

}  // namespace icons
}  // namespace vantorra
