/*
 * Turns the design tokens into a light or a dark theme and applies it to the whole application.
 * build() picks one value of each token and derives the washes from them; font(), palette() and
 * styleSheet() then translate the result into what Qt takes. apply() stores the theme as the
 * shared current one, hands those three to the application and emits the notifier's changed(). The
 * ui helpers style single widgets by setting the properties that the style sheet's selectors
 * match, or by setting a font from the current theme.
 */
#include "theme/app_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

namespace vantorra {

namespace {

// Fusion draws the same on every desktop; the style sheet does the rest. Only the
// tooltip delay needs a hook the style sheet cannot reach.
class AppStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style and passes on to it whatever is not
    // overridden here.
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return tokens::tooltipDelayMs;
        // For this many milliseconds after a tooltip, moving to another widget shows the next one
        // without the full wake-up delay.
        if (hint == SH_ToolTip_FallAsleepDelay) return 2000;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Built on first use as the light theme, so there is a current theme even before apply() has run.
AppTheme& currentTheme() {
    static AppTheme theme = AppTheme::light();
    return theme;
}

// Gives #rrggbb and drops the alpha, so translucent colours have to go through rgba() instead.
QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// Points in the type scale are logical pixels; Qt fonts are sized in points against the
// screen's logical dpi, so convert to keep the fractional sizes (12.5) exact.
double pointsForPixels(double px) {
    // 96 dpi stands in while there is no GUI application or no screen. At that value 12.5 pixels
    // become 12.5 * 72 / 96 = 9.375 points.
    double dpi = 96.0;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* screen = app->primaryScreen()) dpi = screen->logicalDotsPerInch();
    }
    return px * 72.0 / dpi;
}

}  // namespace

// Blends each channel in a straight line, alpha included: t = 0 gives a, t = 1 gives b, and black
// to white at 0.25 gives 0.25 in red, green and blue. t is not clamped, so callers keep it between
// 0 and 1.
QColor mix(const QColor& a, const QColor& b, double t) {
    const auto towards = [t](double from, double to) {
        return static_cast<float>(from + (to - from) * t);
    };
    return QColor::fromRgbF(towards(a.redF(), b.redF()), towards(a.greenF(), b.greenF()),
                            towards(a.blueF(), b.blueF()), towards(a.alphaF(), b.alphaF()));
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Alpha is written as an integer from 0 to 255, which Qt style sheets accept, unlike the 0 to 1 of
// web CSS. An opacity of 0.45 therefore appears as 115.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

AppTheme AppTheme::light() {
    return build(Brightness::light);
}
AppTheme AppTheme::dark() {
    return build(Brightness::dark);
}

// The derived colours at the end read fields set further up (accentContainer, line, text and
// primary), so those assignments have to stay ahead of them.
AppTheme AppTheme::build(Brightness brightness) {
    const bool dark = brightness == Brightness::dark;
    AppTheme t;
    t.brightness = brightness;
    t.primary = tokens::primary.pick(dark);
    t.accentStrong = tokens::accentStrong.pick(dark);
    t.error = tokens::error.pick(dark);
    t.background = tokens::background.pick(dark);
    t.surface = tokens::surface.pick(dark);
    t.surfaceRaised = tokens::surfaceRaised.pick(dark);
    t.text = tokens::text.pick(dark);
    t.textSecondary = tokens::textSecondary.pick(dark);
    t.textMuted = tokens::textMuted.pick(dark);
    t.line = tokens::line.pick(dark);
    t.accentContainer = tokens::accentContainer.pick(dark);
    t.onAccentContainer = tokens::onAccentContainer.pick(dark);
    // The dark theme fades the accent container for the selected rail entry; the light one uses it
    // at full strength.
    t.railSelected =
        dark ? withAlpha(t.accentContainer, tokens::railSelectedDarkOpacity) : t.accentContainer;
    t.tooltipBackground = tokens::tooltip.pick(dark);
    // In the light theme the border is fully transparent, which styleSheet() recognises by its
    // zero alpha and replaces with the tooltip's background.
    t.tooltipBorder = dark ? t.line : QColor(Qt::transparent);
    t.tooltipText = tokens::onTooltip.pick(dark);
    // The wash is laid over other surfaces, so it lightens in the dark theme (white at 6%) and
    // darkens in the light one (the text colour at 4.5%).
    t.hoverWash = withAlpha(dark ? QColor(Qt::white) : t.text, dark ? 0.06 : 0.045);
    t.accentTint = withAlpha(t.primary, dark ? 0.14 : 0.10);
    return t;
}

QColor AppTheme::color(Tone tone) const {
    // There is no default label, so a compiler that checks enum switches can point out a new Tone
    // that was left out. The return after the switch covers a value outside the enumerators.
    switch (tone) {
        case Tone::text:
            return text;
        case Tone::secondary:
            return textSecondary;
        case Tone::muted:
            return textMuted;
        case Tone::accent:
            return accentStrong;
        case Tone::primary:
            return primary;
        case Tone::error:
            return error;
        case Tone::onAccentContainer:
            return onAccentContainer;
        case Tone::onPrimary:
            return QColor(Qt::white);
    }
    return text;
}

QString AppTheme::displayFamily() {
    // Looked up once and kept for the life of the process, so application fonts have to be
    // registered before the first call; a fallback chosen too early would stay. The last choice,
    // the normal text family, is returned without checking that it is installed.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        if (families.contains(tokens::displayFamily)) return tokens::displayFamily;
        if (families.contains(tokens::displayFallbackFamily)) return tokens::displayFallbackFamily;
        return tokens::fontFamily;
    }();
    return family;
}

QFont AppTheme::font(TextStyle style) const {
    struct TypeStyle {
        double px;
        QFont::Weight weight;
        bool display;
        double tracking;  // absolute letter spacing in pixels
    };
    // These starting values equal bodyMedium and apply when the style matches no case.
    TypeStyle s{14, QFont::Normal, false, 0};
    switch (style) {
        case TextStyle::displayLarge:
            s = {34, QFont::Bold, true, -0.6};
            break;
        case TextStyle::displayMedium:
            s = {26, QFont::Bold, true, -0.4};
            break;
        case TextStyle::displaySmall:
            s = {21, QFont::DemiBold, true, -0.3};
            break;
        case TextStyle::titleLarge:
            s = {18, QFont::DemiBold, true, -0.2};
            break;
        case TextStyle::titleMedium:
            s = {15, QFont::DemiBold, false, 0};
            break;
        case TextStyle::titleSmall:
            s = {13, QFont::DemiBold, false, 0};
            break;
        case TextStyle::bodyLarge:
            s = {15, QFont::Normal, false, 0};
            break;
        case TextStyle::bodyMedium:
            s = {14, QFont::Normal, false, 0};
            break;
        case TextStyle::bodySmall:
            s = {12.5, QFont::Normal, false, 0};
            break;
        case TextStyle::labelLarge:
            s = {14, QFont::DemiBold, false, 0};
            break;
        case TextStyle::labelMedium:
            s = {12, QFont::DemiBold, false, 0};
            break;
        case TextStyle::labelSmall:
            s = {11, QFont::DemiBold, false, 0.1};
            break;
    }
    // The display styles and titleLarge use the display family; the smaller titles, body text and
    // labels use the normal text family.
    QFont f(s.display ? displayFamily() : tokens::fontFamily);
    // Set in points because setPixelSize() takes whole pixels and would lose the half of
    // bodySmall's 12.5.
    f.setPointSizeF(pointsForPixels(s.px));
    f.setWeight(s.weight);
    // Negative tracking pulls the letters together, more so as the size grows: -0.6 pixels at 34
    // but -0.2 at 18. At zero the font's own spacing is left alone.
    if (s.tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, s.tracking);
    // Hinting fits glyph outlines to the pixel grid, which would work against the fractional
    // sizes.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QPalette AppTheme::palette() const {
    QPalette p;
    const QColor white(Qt::white);
    // A QPalette keeps separate colours for each group, so the roles are set for all three.
    // Disabled differs in its window, ordinary and button text, which turn muted.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, disabled ? textMuted : text);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, surfaceRaised);
        p.setColor(group, QPalette::Text, disabled ? textMuted : text);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, disabled ? textMuted : textSecondary);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::ToolTipBase, tooltipBackground);
        p.setColor(group, QPalette::ToolTipText, white);
        p.setColor(group, QPalette::PlaceholderText, textMuted);
        p.setColor(group, QPalette::Link, accentStrong);
        p.setColor(group, QPalette::LinkVisited, accentStrong);
        p.setColor(group, QPalette::Light, surface);
        p.setColor(group, QPalette::Midlight, line);
        p.setColor(group, QPalette::Mid, line);
        p.setColor(group, QPalette::Dark, textMuted);
        p.setColor(group, QPalette::Shadow, isDark() ? QColor(0, 0, 0) : text);
    }
    return p;
}

QString AppTheme::styleSheet() const {
    // darker(108) divides the colour's HSV value by 1.08, so a value of 216 becomes 200; pressed
    // goes further than hover.
    const QColor primaryHover = primary.darker(108);
    const QColor primaryPressed = primary.darker(118);
    // The @names are placeholders of this function, not Qt syntax, and are replaced before the
    // sheet is returned. The role, kind and tone selectors match dynamic properties of the
    // widgets, so a widget without them gets just the plain rules for its class.
    QString css = QStringLiteral(R"(
QMainWindow, QWidget#contentColumn, QWidget#pageArea { background: @background; }
QWidget#rail { background: @surface; }
QFrame[role="vline"], QFrame[role="hline"] { background: @line; border: none; }
QFrame[role="card"] { background: @surface; border: 1px solid @line; border-radius: @cardpx; }
QFrame[role="chip"] { background: @raised; border: 1px solid @line; border-radius: 17px; }
QFrame[role="tile"] { background: @surface; border: 1px solid @line; border-radius: 12px; }
QFrame[role="tile"][highlighted="true"] { background: @tint; border: 1px solid @primaryLine; }
QFrame[role="iconTile"] { background: @tint; border: none; border-radius: 16px; }
QFrame[role="note"] { background: @raised; border: 1px solid @line; border-radius: 10px; }
QScrollArea, QScrollArea > QWidget > QWidget#scrollBody { background: transparent; border: none; }
QLabel { background: transparent; color: @text; }
QLabel[tone="text"] { color: @text; }
QLabel[tone="secondary"] { color: @secondary; }
QLabel[tone="muted"] { color: @muted; }
QLabel[tone="accent"] { color: @accent; }
QLabel[tone="primary"] { color: @primary; }
QLabel[tone="error"] { color: @error; }
QLabel[tone="onAccentContainer"] { color: @onAccent; }
QLabel a { color: @accent; }
QPushButton { border-radius: @buttonpx; padding: 8px 16px; min-height: 20px; font-weight: 600; }
QPushButton[kind="filled"] { background: @primary; color: #FFFFFF; border: none; }
QPushButton[kind="filled"]:hover { background: @primaryHover; }
QPushButton[kind="filled"]:pressed { background: @primaryPressed; }
QPushButton[kind="filled"]:disabled { background: @line; color: @muted; }
QPushButton[kind="danger"] { background: @error; color: #FFFFFF; border: none; }
QPushButton[kind="danger"]:hover { background: @errorHover; }
QPushButton[kind="danger"]:disabled { background: @line; color: @muted; }
QFrame[role="warningBanner"] { background: @warningWash; border: 1px solid @warningLine; border-radius: 10px; }
QPushButton[kind="outlined"] { background: transparent; color: @secondary; border: 1px solid @line; }
QPushButton[kind="outlined"]:hover { background: @hover; }
QPushButton[kind="outlined"]:disabled { color: @muted; }
QPushButton[kind="outlinedDanger"] { background: transparent; color: @error; border: 1px solid @errorLine; }
QPushButton[kind="outlinedDanger"]:hover { background: @errorWash; }
QPushButton[kind="outlinedDanger"]:disabled { color: @muted; border-color: @line; }
QPushButton[kind="text"] { background: transparent; color: @accent; border: none; padding: 8px 10px; }
QPushButton[kind="text"]:hover { background: @tint; }
QToolButton[kind="icon"] { background: transparent; border: none; border-radius: 8px; padding: 6px; }
QToolButton[kind="icon"]:hover { background: @hover; }
QToolButton[kind="icon"]:pressed { background: @line; }
QToolButton[kind="iconFilled"] { background: @primary; border: none; border-radius: @buttonpx; padding: 7px; }
QToolButton[kind="iconFilled"]:hover { background: @primaryHover; }
QToolButton[kind="iconFilled"]:pressed { background: @primaryPressed; }
QToolButton[kind="iconFilled"]:disabled { background: @line; }
QToolButton[kind="rail"] { background: transparent; border: none; border-radius: 10px; padding: 8px 10px; text-align: left; color: @muted; }
QToolButton[kind="rail"]:hover { background: @hover; }
QToolTip { background-color: @tooltip; color: @tooltipText; border: 1px solid @tooltipBorder; padding: 5px 8px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @line; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:horizontal { background: @line; border-radius: 3px; min-width: 32px; }
QScrollBar::handle:hover { background: @muted; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QMenuBar { background: @surface; color: @text; border-bottom: 1px solid @line; }
QMenuBar::item { padding: 4px 10px; background: transparent; }
QMenuBar::item:selected { background: @hover; border-radius: 6px; }
QMenu { background: @surface; color: @text; border: 1px solid @line; padding: 4px; }
QMenu::item { padding: 6px 20px; border-radius: 6px; }
QMenu::item:selected { background: @tint; color: @text; }
)");
    // hex() drops the alpha, so a transparent border would come out as solid black. Using the
    // background colour instead makes the border invisible while keeping its one pixel of width.
    const QColor tooltipBorderColor =
        tooltipBorder.alpha() == 0 ? tooltipBackground : tooltipBorder;
    // Order matters, because the replacement is plain text and works down this list: a name that
    // begins another has to come after it. With @primary first, @primaryHover would turn into a
    // colour code followed by "Hover". The same holds for @error and @tooltip and their longer
    // forms.
    const std::pair<const char*, QString> vars[] = {
        {"@primaryHover", hex(primaryHover)},
        {"@primaryPressed", hex(primaryPressed)},
        {"@primaryLine", rgba(withAlpha(primary, 0.45))},
        {"@primary", hex(primary)},
        {"@background", hex(background)},
        {"@surface", hex(surface)},
        {"@raised", hex(surfaceRaised)},
        {"@text", hex(text)},
        {"@secondary", hex(textSecondary)},
        {"@muted", hex(textMuted)},
        {"@line", hex(line)},
        {"@accent", hex(accentStrong)},
        {"@errorHover", hex(error.darker(110))},
        {"@errorLine", rgba(withAlpha(error, 0.55))},
        {"@errorWash", rgba(withAlpha(error, isDark() ? 0.14 : 0.08))},
        {"@error", hex(error)},
        {"@warningWash", rgba(withAlpha(tokens::warning.pick(isDark()), isDark() ? 0.16 : 0.10))},
        {"@warningLine", rgba(withAlpha(tokens::warning.pick(isDark()), 0.35))},
        {"@onAccent", hex(onAccentContainer)},
        {"@tint", rgba(accentTint)},
        {"@hover", rgba(hoverWash)},
        {"@tooltipBorder", hex(tooltipBorderColor)},
        {"@tooltipText", hex(tooltipText)},
        {"@tooltip", hex(tooltipBackground)},
        {"@cardpx", QStringLiteral("%1px").arg(radiusCard)},
        {"@buttonpx", QStringLiteral("%1px").arg(radiusButton)},
    };
    for (const auto& [name, value] : vars) css.replace(QLatin1String(name), value);
    return css;
}

tokens::Shadow AppTheme::shadowMd(bool dark) {
    // QColor::fromRgb() ignores the alpha byte of the number, so the opacity comes from the next
    // line alone: 38% on dark, where a shadow is harder to see, and 6% on light.
    QColor c = dark ? QColor(0, 0, 0) : QColor::fromRgb(0xFF0B1220);
    c.setAlphaF(dark ? 0.38 : 0.06);
    return {4, 14, c};
}

// apply() assigns into this same object, so a reference kept by a caller shows the new theme's
// values afterwards.
const AppTheme& AppTheme::current() {
    return currentTheme();
}

void AppTheme::apply(const AppTheme& theme) {
    // Stored first, so that code which runs because of the changes below, or on changed(), already
    // reads the new theme through current().
    currentTheme() = theme;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app) {
        // One style serves later theme changes too. The QPointer turns null if the application
        // deletes the style it owns, and the next call then makes a new one instead of using a
        // dangling pointer.
        static QPointer<QStyle> style;
        if (!style) {
            style = new AppStyle;
            QApplication::setStyle(style);  // the application takes ownership
        }
        QApplication::setFont(theme.font(TextStyle::bodyMedium));
        QApplication::setPalette(theme.palette());
        QToolTip::setPalette(theme.palette());
        QToolTip::setFont(theme.font(TextStyle::bodySmall));
        app->setStyleSheet(theme.styleSheet());
    }
    // Sent even when there is no QApplication, as the current theme has changed all the same.
    Q_EMIT ThemeNotifier::instance().changed();
}

// The one sender of changed(), created on first use; code that has to follow theme changes
// connects to it.
ThemeNotifier& ThemeNotifier::instance() {
    static ThemeNotifier notifier;
    return notifier;
}

namespace ui {

void setStyleProperty(QWidget* w, const char* name, const QString& value) {
    // An unchanged value skips the costly restyling. A property that was never set reads as an
    // empty string, so setting it to an empty value also returns here.
    if (w->property(name).toString() == value) return;
    w->setProperty(name, value);
    if (w->style()) {
        // Qt does not match property selectors again when a dynamic property changes. Taking the
        // style off and putting it back makes it pick the rules for the new value.
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    w->update();
}

void setTextStyle(QWidget* w, TextStyle style) {
    // Sets the font once, at the time of the call; the widget is not connected to later theme
    // changes here.
    w->setFont(AppTheme::current().font(style));
}

void setTone(QWidget* w, Tone tone) {
    // Indexed by the numeric value of Tone, so the names have to keep the order of its
    // enumerators, and a new tone needs its entry here. They also have to match the spelling in
    // the style sheet's tone selectors.
    static const char* const names[] = {
        "text",  "secondary",         "muted",    "accent", "primary",
        "error", "onAccentContainer", "onPrimary"};
    setStyleProperty(w, "tone", QString::fromLatin1(names[static_cast<int>(tone)]));
}

}  // namespace ui

}  // namespace vantorra
