/*
 * Builds style sheet fragments from theme colours, tokens and fixed measures. The functions keep
 * no state and set nothing on widgets; they return text for the caller to apply. Colours are
 * written in as they are at the time of the call, so a fragment that depends on the theme must be
 * built again after a theme switch. Most colours go through name(), which drops alpha; where
 * opacity matters, rgba() or HexArgb is used.
 */
#include "theme/styles.h"

#include "theme/app_theme.h"
#include "theme/tokens.h"

#include <utility>

namespace vantorra::styles {

QString bare(const QString& selector) {
    return selector + QStringLiteral(" { background: transparent; border: none; }");
}

// Unlike bare(), this leaves the border alone, so one set by another rule still shows.
QString seeThrough(const QString& selector) {
    return selector + QStringLiteral(" { background: transparent; }");
}

// A bare declaration without selector or braces, to be used directly on one widget or placed
// inside a rule.
QString textColor(const QColor& color) {
    return QStringLiteral("color: %1;").arg(color.name());
}

// `fill` and `line` are opacities from 0 to 1 applied to the same colour, so the frame and its
// background share one hue. They replace any alpha that `color` already has.
QString tintedFrame(const QString& selector, const QColor& color, double fill, double line,
                    int radius) {
    return QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
        .arg(selector, rgba(withAlpha(color, fill)), rgba(withAlpha(color, line)))
        .arg(radius);
}

// Keeps the primary fill and white text while the button is disabled, in place of the usual greyed
// look.
QString busyFilledButton(const AppTheme& t) {
    return QStringLiteral("QPushButton:disabled { background: %1; color: #FFFFFF; }")
        .arg(t.primary.name());
}

QString noMenuIndicator() {
    return QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }");
}

// HexArgb keeps the alpha of both colours, so a translucent track lets what is behind it show
// through.
QString thinProgressBar(const AppTheme& t) {
    return QStringLiteral(
               "QProgressBar { background: %1; border: none; border-radius: 3px; }"
               "QProgressBar::chunk { background: %2; border-radius: 3px; }")
        .arg(t.line.name(QColor::HexArgb), t.primary.name(QColor::HexArgb));
}

QString outlinedList(const QString& selector, const AppTheme& t) {
    return QStringLiteral(
               "%1 { background: transparent; border: 1px solid %2; "
               "border-radius: 10px; }")
        .arg(selector, t.line.name());
}

// Focus changes only the border's colour. Its width stays at 1px, so the text does not shift.
QString textField(const AppTheme& t) {
    return QStringLiteral(
               "QLineEdit { background: %1; color: %2; border: 1px solid %3; "
               "border-radius: 8px; padding: 8px 10px; }"
               "QLineEdit:focus { border: 1px solid %4; }")
        .arg(t.surface.name(), t.text.name(), t.line.name(), t.primary.name());
}

QString crumbButton() {
    return QStringLiteral("QPushButton { font-weight: 500; padding: 4px 6px; min-height: 0; }");
}

QString bulletEcho() {
    // U+2022; the field reads this when its style changes.
    return QStringLiteral("lineedit-password-character: 8226;");
}

// The indicator is invisible but still takes up 22 by 22 pixels, which leaves room for a check
// mark the widget paints itself.
QString ownerDrawnCheck() {
    return QStringLiteral(
        "QCheckBox { background: transparent; spacing: 0; }"
        "QCheckBox::indicator { width: 22px; height: 22px; border: none; "
        "background: transparent; image: none; }");
}

QString dialogSurface(const QString& selector, const AppTheme& t) {
    return QStringLiteral("%1 { background: %2; }").arg(selector, t.surface.name());
}

// Matches only the menu's default action, so the colour appears once the menu has one set.
QString dangerDefaultMenu(const AppTheme& t) {
    return QStringLiteral("QMenu::item:default { color: %1; }").arg(t.error.name());
}

// The 19px corners are fixed here and do not follow the theme's radii; they have to be kept in
// line with the panel by hand.
QString panelFootBar(const QString& selector, const AppTheme& t) {
    return QStringLiteral(
               "%1 { background: %2; border-top: 1px solid %3;"
               " border-bottom-left-radius: 19px; border-bottom-right-radius: 19px; }")
        .arg(selector, t.surfaceRaised.name(), t.line.name());
}

// In light mode the border takes the background's colour: it disappears but still takes its 1px,
// so the size is the same in both themes. The QLabel rule has no prefix and reaches every label
// under the widget that gets the sheet.
QString snackBar(const QString& selector, const AppTheme& t) {
    return QStringLiteral(
               "%1 { background: %2; border: 1px solid %3; border-radius: 10px; }"
               "QLabel { color: %4; }")
        .arg(selector, t.tooltipBackground.name(),
             (t.isDark() ? t.line : t.tooltipBackground).name(), t.tooltipText.name());
}

// Takes no theme: the action text uses the dark variant of the primary token in both modes.
QString snackAction() {
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: none; "
               "padding: 4px 8px; font-weight: 600; }")
        .arg(QColor::fromRgb(tokens::primary.dark).name());
}

QString snackClose() {
    return QStringLiteral("QToolButton { background: transparent; border: none; padding: 4px; }");
}

QString settingsPage(const AppTheme& t) {
    const QColor green = t.accentStrong;
    const QColor red = t.error;
    const QColor amber = tokens::warning.pick(t.isDark());
    // Order and specificity matter here. Hover follows focus with equal weight and would win, so
    // the :focus:hover rule restores the primary border. The later QComboBox padding overrides the
    // shared 12px on the right, and its 30px clear the 28px drop-down. On a focused filled button,
    // 2px border plus 6px padding takes 8px above and below the text.
    QString css = QStringLiteral(R"(
QFrame#privacyCard { background: @greenWash; border: 1px solid @greenLine; border-radius: @cardpx; }
QFrame#resultBanner[ok="true"] { background: @greenWash; border: 1px solid @greenLine; border-radius: 10px; }
QFrame#resultBanner[ok="false"] { background: @redWash; border: 1px solid @redLine; border-radius: 10px; }
QLabel[tone="amber"] { color: @amber; }
QLineEdit, QComboBox { background: @raised; color: @text; border: 1px solid @line; border-radius: 10px;
  padding: 8px 12px; selection-background-color: @primary; selection-color: #FFFFFF; }
QLineEdit:focus, QComboBox:focus { border: 1px solid @primary; }
QLineEdit:hover, QComboBox:hover { border: 1px solid @hoverLine; }
QLineEdit:focus:hover, QComboBox:focus:hover { border: 1px solid @primary; }
QComboBox { padding-right: 30px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 28px; border: none; }
QPushButton[kind="outlined"]:focus { border: 1px solid @primary; }
QPushButton[kind="filled"]:focus { border: 2px solid @focusOnFilled; padding: 6px 14px; }
QToolButton[kind="icon"]:focus { border: 1px solid @primary; padding: 5px; }
QComboBox QAbstractItemView { background: @surface; color: @text; border: 1px solid @line; padding: 4px;
  selection-background-color: @tint; selection-color: @text; outline: none; }
)");
    // Moves the line colour away from the background in either mode: lighter(160) multiplies its
    // brightness by 1.6, and darker(115) divides it by 1.15.
    const QColor hoverLine = t.isDark() ? t.line.lighter(160) : t.line.darker(115);
    // Replacement runs in this order on plain text, so no name may be the start of a later one. An
    // "@lineStrong" added after "@line" would end up as a colour followed by "Strong".
    const std::pair<const char*, QString> vars[] = {
        {"@greenWash", rgba(withAlpha(green, t.isDark() ? 0.12 : 0.07))},
        {"@greenLine", rgba(withAlpha(green, t.isDark() ? 0.45 : 0.30))},
        {"@redWash", rgba(withAlpha(red, t.isDark() ? 0.14 : 0.07))},
        {"@redLine", rgba(withAlpha(red, t.isDark() ? 0.50 : 0.35))},
        {"@amber", amber.name()},
        {"@raised", t.surfaceRaised.name()},
        {"@surface", t.surface.name()},
        {"@text", t.text.name()},
        {"@line", t.line.name()},
        {"@hoverLine", hoverLine.name()},
        {"@primary", t.primary.name()},
        {"@focusOnFilled", t.onAccentContainer.name()},
        {"@tint", rgba(t.accentTint)},
        {"@cardpx", QStringLiteral("%1px").arg(t.radiusCard)},
    };
    // Replaces every occurrence of each name. A placeholder without an entry in the table would
    // stay in the sheet as it is.
    for (const auto& [name, value] : vars) css.replace(QLatin1String(name), value);
    return css;
}

}  // namespace vantorra::styles
