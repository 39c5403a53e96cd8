#pragma once

#include <QColor>
#include <QString>

// Design tokens: the raw colours, radii, spacing and type sizes every screen draws from.
// Nothing outside theme/ should spell a colour; screens ask the current AppTheme instead.
namespace vantorra::tokens {

// One semantic colour role with its light and dark value.
struct Swatch {
    QRgb light;
    QRgb dark;
    QColor pick(bool isDark) const { return QColor::fromRgb(isDark ? dark : light); }
};

inline constexpr Swatch primary{0xFF10B981, 0xFF10B981};
inline constexpr Swatch accentStrong{0xFF059669, 0xFF059669};
inline constexpr Swatch error{0xFFE5484D, 0xFFE5484D};
// Colours with a fixed meaning: things to review (amber) and AI suggestions (blue).
inline constexpr Swatch warning{0xFFE0A100, 0xFFE0A100};
inline constexpr Swatch aiBlue{0xFF3B82F6, 0xFF3B82F6};
inline constexpr Swatch background{0xFFFBFCFD, 0xFF0A0F17};
inline constexpr Swatch surface{0xFFFFFFFF, 0xFF0F1620};
inline constexpr Swatch surfaceRaised{0xFFFBFCFD, 0xFF0B111A};
inline constexpr Swatch text{0xFF0B1220, 0xFFF4F7FA};
inline constexpr Swatch textSecondary{0xFF0F172A, 0xFFE6ECF2};
inline constexpr Swatch textMuted{0xFF5B6472, 0xFFA6B0BE};
inline constexpr Swatch line{0xFFE7ECF1, 0xFF1E2733};
inline constexpr Swatch accentContainer{0xFFECFDF5, 0xFF065F46};
inline constexpr Swatch onAccentContainer{0xFF065F46, 0xFFD1FAE5};
inline constexpr Swatch tooltip{0xFF0B1220, 0xFF0F1620};
// Text on the tooltip colour (tooltips, the snack bar).
inline constexpr Swatch onTooltip{0xFFFFFFFF, 0xFFFFFFFF};

// The selected rail item sits on the accent container; dark mode dims it so the
// green does not shout against the near-black rail.
inline constexpr double railSelectedDarkOpacity = 0.45;

// Logo colours.
inline constexpr QRgb markGradientStart = 0xFF34D399;
inline constexpr QRgb markGradientEnd = 0xFF059669;
inline constexpr QRgb markSparkle = 0xFFECFDF5;

// Shapes.
inline constexpr int radiusCard = 14;
inline constexpr int radiusButton = 10;
inline constexpr int radiusDialog = 20;
inline constexpr int radiusTile = 16;

// Layout.
inline constexpr int railWidth = 200;
inline constexpr int markSize = 26;
inline constexpr int tooltipDelayMs = 350;
inline constexpr int themeAnimationMs = 200;
inline constexpr int railAnimationMs = 200;

// Type: families and sizes (logical pixels).
inline const QString fontFamily = QStringLiteral("Inter");
inline const QString displayFamily = QStringLiteral("Inter Tight");
// Debian ships Inter's optical "Display" cut rather than Inter Tight; it is the
// closest tighter face.
inline const QString displayFallbackFamily = QStringLiteral("Inter Display");

// The shared medium shadow.
struct Shadow {
    int offsetY;
    int blur;
    QColor color;
};

// Treemap: the fill ramp by share, what files are paled toward, the tooltip's icon colour.
inline constexpr QRgb treemapLow = 0xFFA7F3D0;
inline constexpr QRgb treemapHigh = 0xFF059669;
inline constexpr Swatch treemapFilePale{0xFFECFDF5, 0xFF0B111A};
inline constexpr QRgb treemapTooltipIcon = 0xFF6EE7B7;
// Every finding category's icon and accent.
inline constexpr QRgb categoryAccent = 0xFF059669;
// Size list: a ticked row's wash (the light value, faint in the dark theme).
inline constexpr QRgb tickedRow = 0xFFECFDF5;
inline constexpr double tickedRowDarkOpacity = 0.06;

}  // namespace vantorra::tokens
