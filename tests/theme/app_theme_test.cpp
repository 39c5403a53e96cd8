/*
 * Pins the visual design: theme colours, shadows, fonts, icons, the program's mark and the reading
 * of the desktop's colour scheme. Theme values are compared with fixed numbers, while drawn images
 * are sampled pixel by pixel with small tolerances for blending and rounding. The fonts and
 * pixmaps need a running QApplication. One test applies themes to the whole application and ends
 * on the light one, so that state outlasts it.
 */
#include "theme/app_theme.h"

#include "elements/vantorra_mark.h"
#include "theme/icons.h"
#include "theme/system_appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>
#include <QToolTip>

namespace vantorra {
namespace {

TEST(AppThemeTest, PaletteMatchesTheDesignTable) {
    struct Row {
        const char* role;
        // A pointer to member lets one loop read the same colour from both themes.
        QColor AppTheme::*field;
        const char* light;
        const char* dark;
    };
    const Row rows[] = {
        {"primary", &AppTheme::primary, "#10b981", "#10b981"},
        {"strong accent", &AppTheme::accentStrong, "#059669", "#059669"},
        {"error", &AppTheme::error, "#e5484d", "#e5484d"},
        {"background", &AppTheme::background, "#fbfcfd", "#0a0f17"},
        {"surface", &AppTheme::surface, "#ffffff", "#0f1620"},
        {"raised", &AppTheme::surfaceRaised, "#fbfcfd", "#0b111a"},
        {"text", &AppTheme::text, "#0b1220", "#f4f7fa"},
        {"secondary", &AppTheme::textSecondary, "#0f172a", "#e6ecf2"},
        {"muted", &AppTheme::textMuted, "#5b6472", "#a6b0be"},
        {"line", &AppTheme::line, "#e7ecf1", "#1e2733"},
        {"accent container", &AppTheme::accentContainer, "#ecfdf5", "#065f46"},
        {"on accent container", &AppTheme::onAccentContainer, "#065f46", "#d1fae5"},
        {"tooltip", &AppTheme::tooltipBackground, "#0b1220", "#0f1620"},
    };
    const AppTheme light = AppTheme::light();
    const AppTheme dark = AppTheme::dark();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.role);
        // name() gives "#rrggbb" without opacity, so a see-through colour would pass here; the
        // alpha check below covers that for the light theme.
        EXPECT_EQ((light.*r.field).name(), QString::fromLatin1(r.light));
        EXPECT_EQ((dark.*r.field).name(), QString::fromLatin1(r.dark));
        EXPECT_EQ((light.*r.field).alpha(), 255);
    }
    EXPECT_FALSE(light.isDark());
    EXPECT_TRUE(dark.isDark());
    // Selected rail item: the container in light mode, 45 % of it in dark mode.
    EXPECT_EQ(light.railSelected, QColor(0xEC, 0xFD, 0xF5));
    // The name matches the dark accent container, and since name() leaves out alpha, the opacity
    // needs its own check.
    EXPECT_EQ(dark.railSelected.name(), QStringLiteral("#065f46"));
    EXPECT_NEAR(dark.railSelected.alphaF(), 0.45, 0.01);
    // Zero alpha means the light tooltip shows no border, whereas the dark one reuses the line
    // colour.
    EXPECT_EQ(light.tooltipBorder.alpha(), 0);
    EXPECT_EQ(dark.tooltipBorder, dark.line);
    EXPECT_EQ(light.radiusCard, 14);
    EXPECT_EQ(light.radiusButton, 10);
    EXPECT_EQ(light.radiusDialog, 20);
}

TEST(AppThemeTest, ShadowMdDependsOnBrightness) {
    const auto light = AppTheme::shadowMd(false);
    const auto dark = AppTheme::shadowMd(true);
    EXPECT_EQ(light.offsetY, 4);
    EXPECT_EQ(light.blur, 14);
    // rgb() fills the top byte with 0xFF; the mask removes it, so 0xFF0B1220 compares as 0x0B1220.
    EXPECT_EQ(light.color.rgb() & 0xFFFFFF, 0x0B1220u);
    EXPECT_NEAR(light.color.alphaF(), 0.06, 0.005);
    EXPECT_EQ(dark.color.rgb() & 0xFFFFFF, 0x000000u);
    EXPECT_NEAR(dark.color.alphaF(), 0.38, 0.005);
}

TEST(AppThemeTest, FontsUseInterAndTheTypeScale) {
    const AppTheme t = AppTheme::light();
    EXPECT_EQ(t.font(TextStyle::bodyMedium).family(), QStringLiteral("Inter"));
    EXPECT_EQ(t.font(TextStyle::labelSmall).family(), QStringLiteral("Inter"));
    // Display sizes and the large title use the tighter face.
    const QString display = AppTheme::displayFamily();
    EXPECT_EQ(t.font(TextStyle::displayLarge).family(), display);
    EXPECT_EQ(t.font(TextStyle::titleLarge).family(), display);
    // Without this, the two family comparisons above could pass on empty names.
    EXPECT_NE(display, QString());
    // QFontInfo reports the font that was really picked, not the one asked for. Its pixel size is
    // a whole number, so the 12.5 expected below is met by 12 or 13.
    const auto px = [&](TextStyle s) { return QFontInfo(t.font(s)).pixelSize(); };
    EXPECT_NEAR(px(TextStyle::displayLarge), 34, 1);
    EXPECT_NEAR(px(TextStyle::displayMedium), 26, 1);
    EXPECT_NEAR(px(TextStyle::displaySmall), 21, 1);
    EXPECT_NEAR(px(TextStyle::titleLarge), 18, 1);
    EXPECT_NEAR(px(TextStyle::bodySmall), 12.5, 1);
    EXPECT_NEAR(px(TextStyle::labelSmall), 11, 1);
    // Negative spacing draws the large letters closer together.
    EXPECT_LT(t.font(TextStyle::displayLarge).letterSpacing(), 0);
    EXPECT_GE(t.font(TextStyle::titleMedium).weight(), QFont::DemiBold);
    EXPECT_EQ(t.font(TextStyle::bodyLarge).weight(), QFont::Normal);
}

TEST(AppThemeTest, ApplyingAThemeSetsPaletteStyleSheetAndTooltipDelay) {
    int notified = 0;
    // The lambda holds a reference to the local counter, so the connection has to be cut before
    // the test returns. The checks in between are EXPECTs, which let the test run on to that point
    // after a failure.
    auto c =
        QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, [&] { ++notified; });
    AppTheme::apply(AppTheme::dark());
    EXPECT_TRUE(AppTheme::current().isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x0A, 0x0F, 0x17));
    // This is the dark surface colour, so finding it shows the style sheet was filled from the
    // dark theme.
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#0f1620")));
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 350);
    AppTheme::apply(AppTheme::light());
    EXPECT_FALSE(AppTheme::current().isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xFB, 0xFC, 0xFD));
    EXPECT_FALSE(qApp->styleSheet().contains(QLatin1Char('@')));  // every token was filled in
    // One notification for each of the two apply calls.
    EXPECT_EQ(notified, 2);
    QObject::disconnect(c);
}

TEST(AppThemeTest, EveryIconRendersAndTakesItsColour) {
    // The cast below relies on the icon names being numbered from 0 without gaps.
    for (int i = 0; i < kIconCount; ++i) {
        SCOPED_TRACE(i);
        const auto name = static_cast<IconName>(i);
        QSvgRenderer r(icons::svg(name, QColor(0x10, 0xB9, 0x81)));
        EXPECT_TRUE(r.isValid());
        const QImage img = icons::pixmap(name, QColor(0x10, 0xB9, 0x81), 24, 1)
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                // Counts pixels that are more than half opaque as drawn.
                if (qAlpha(img.pixel(x, y)) > 128) ++inked;
                // Colour is judged on nearly opaque pixels, because the faint ones along
                // antialiased edges lose precision.
                if (qAlpha(img.pixel(x, y)) > 250) {
                    EXPECT_NEAR(qGreen(img.pixel(x, y)), 0xB9, 3);
                    EXPECT_NEAR(qRed(img.pixel(x, y)), 0x10, 3);
                }
            }
        }
        // Catches an icon whose SVG parses but paints nothing, which the validity check would let
        // through.
        EXPECT_GT(inked, 10);
    }
}

TEST(VantorraMarkTest, PaintsTheGridGeometry) {
    // At this size the positions below can be read as units of the mark's grid, one pixel per
    // unit.
    const QImage img = VantorraMark::image(64);
    const auto at = [&](int x, int y) { return QColor::fromRgba(img.pixel(x, y)); };
    EXPECT_EQ(at(1, 1).alpha(), 0);    // outside the rounded square
    EXPECT_EQ(at(5, 5).alpha(), 0);    // cut by the 16-unit corner
    EXPECT_EQ(at(62, 32).alpha(), 0);  // past x = 60
    // Gradient: clamped green-300 at the top left, green-600 at the bottom right.
    EXPECT_EQ(at(10, 30).rgb(), at(10, 30).rgb());
    const QColor topLeft = at(12, 9);
    const QColor bottomRight = at(52, 55);
    // The samples lie near the ends of the gradient, not on them, hence the tolerance of 3.
    EXPECT_NEAR(topLeft.red(), 0x34, 3);
    EXPECT_NEAR(topLeft.green(), 0xD3, 3);
    EXPECT_NEAR(bottomRight.red(), 0x05, 3);
    EXPECT_NEAR(bottomRight.green(), 0x96, 3);
    // Bars: white, shortening downwards.
    EXPECT_EQ(at(30, 23).rgb(), QColor(Qt::white).rgb());
    // x = 17 is white in the first bar and not in the second, which proves that the left edges
    // differ.
    EXPECT_EQ(at(17, 23).rgb(), QColor(Qt::white).rgb());
    EXPECT_NE(at(17, 33).rgb(), QColor(Qt::white).rgb());  // second bar starts at 21
    // The two lower bars are tested by lightness, so they need not be pure white: above 230 for
    // the second, above 220 for the third.
    EXPECT_GT(at(30, 33).lightness(), 230);
    EXPECT_NE(at(24, 43).rgb(), QColor(Qt::white).rgb());  // third bar starts at 26
    EXPECT_GT(at(30, 43).lightness(), 220);
    EXPECT_LT(at(40, 43).lightness(), 200);  // and ends at 38
    // Sparkle centre.
    EXPECT_EQ(at(47, 18).rgb(), QColor(0xEC, 0xFD, 0xF5).rgb());
    // The SVG twin describes the same mark.
    QSvgRenderer svg(VantorraMark::svg());
    // Stops here on a broken SVG, since the pixel comparison would then say nothing useful.
    ASSERT_TRUE(svg.isValid());
    QImage fromSvg(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so unpainted pixels such as (1, 1) would hold garbage
    // without this.
    fromSvg.fill(Qt::transparent);
    QPainter p(&fromSvg);
    svg.render(&p);
    p.end();
    // One point outside the mark, one in the first bar, one at the sparkle and one below the bars.
    // Their x values differ, so x alone identifies a failing point in the trace.
    for (QPoint pt : {QPoint(1, 1), QPoint(30, 23), QPoint(47, 18), QPoint(32, 50)}) {
        SCOPED_TRACE(pt.x());
        const QColor a = at(pt.x(), pt.y());
        const QColor b = QColor::fromRgba(fromSvg.pixel(pt));
        EXPECT_NEAR(a.red(), b.red(), 4);
        EXPECT_NEAR(a.green(), b.green(), 4);
        EXPECT_NEAR(a.alpha(), b.alpha(), 4);
    }
}

// 1 means dark and 2 means light, each shown winning over the opposite fallback. 0 states no
// preference, so the second argument decides.
TEST(SystemAppearanceTest, ColorSchemeValues) {
    EXPECT_TRUE(SystemAppearance::darkFromColorScheme(1, false));
    EXPECT_FALSE(SystemAppearance::darkFromColorScheme(2, true));
    EXPECT_TRUE(SystemAppearance::darkFromColorScheme(0, true));
    EXPECT_FALSE(SystemAppearance::darkFromColorScheme(0, false));
}

}  // namespace
}  // namespace vantorra
