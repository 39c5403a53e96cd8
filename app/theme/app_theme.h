#pragma once

#include "theme/tokens.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

class QWidget;

namespace vantorra {

enum class Brightness { light, dark };

// The type scale. Display sizes and the large title use the tighter display face.
enum class TextStyle {
    displayLarge,   // 34 bold
    displayMedium,  // 26 bold
    displaySmall,   // 21 semibold
    titleLarge,     // 18 semibold
    titleMedium,    // 15 semibold
    titleSmall,     // 13 semibold
    bodyLarge,      // 15
    bodyMedium,     // 14
    bodySmall,      // 12.5
    labelLarge,     // 14 semibold
    labelMedium,    // 12 semibold
    labelSmall,     // 11 semibold
};

// Colour a label or icon takes from the theme.
enum class Tone { text, secondary, muted, accent, primary, error, onAccentContainer, onPrimary };

// One complete look: colours, fonts, shapes and the style sheet built from them.
class AppTheme {
public:
    static AppTheme light();
    static AppTheme dark();
    // Both themes come from here, so a role can never exist in one and not the other.
    static AppTheme build(Brightness brightness);

    Brightness brightness = Brightness::light;
    bool isDark() const { return brightness == Brightness::dark; }

    QColor primary;
    QColor accentStrong;
    QColor error;
    QColor background;
    QColor surface;
    QColor surfaceRaised;
    QColor text;
    QColor textSecondary;
    QColor textMuted;
    QColor line;
    QColor accentContainer;
    QColor onAccentContainer;
    QColor railSelected;  // selected rail destination background
    QColor tooltipBackground;
    QColor tooltipBorder;  // transparent in light mode
    QColor tooltipText;
    QColor hoverWash;   // under a hovered row or rail item
    QColor accentTint;  // faint accent wash for tiles and highlighted stats

    int radiusCard = tokens::radiusCard;
    int radiusButton = tokens::radiusButton;
    int radiusDialog = tokens::radiusDialog;

    QColor color(Tone tone) const;
    QFont font(TextStyle style) const;
    QPalette palette() const;
    QString styleSheet() const;

    // The one shared shadow: 4 down, blur 14.
    static tokens::Shadow shadowMd(bool dark);

    // The theme the screens currently draw with (light until one is applied).
    static const AppTheme& current();
    // Makes `theme` current for the whole application: palette, font, style sheet,
    // then tells every themed widget to refresh.
    static void apply(const AppTheme& theme);
    // The face used for display sizes: "Inter Tight" where installed, else the tighter Inter cut.
    static QString displayFamily();
};

// Announces theme changes so painted widgets and icons can refresh.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier& instance();
Q_SIGNALS:
    void changed();
};

// Colour arithmetic the screens share.
// `a` moved towards `b` by `t` (0…1) on every channel, alpha included.
QColor mix(const QColor& a, const QColor& b, double t);
// `c` with its opacity set to `alpha` (0…1).
QColor withAlpha(QColor c, double alpha);
// "rgba(r, g, b, a)" for a style sheet, every channel 0…255.
QString rgba(const QColor& c);

// Small helpers the screens use to style widgets through the style sheet.
namespace ui {
void setTextStyle(QWidget* w, TextStyle style);
void setTone(QWidget* w, Tone tone);
// Sets a style-sheet property (role, kind) and re-polishes so it takes effect at once.
void setStyleProperty(QWidget* w, const char* name, const QString& value);
}  // namespace ui

}  // namespace vantorra
