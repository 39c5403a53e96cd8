#pragma once

#include <QColor>
#include <QString>

namespace vantorra {

class AppTheme;

// Named looks for single widgets, built from the theme's colours and shapes, so a screen picks
// a style by name instead of writing a style sheet. `selector` names the widget the sheet
// applies to (its class, or class#objectName).
namespace styles {

// No background and no frame: lists and scroll areas that sit on a card or the page.
QString bare(const QString& selector);
// No background of its own; any frame stays.
QString seeThrough(const QString& selector);
// Text drawn in `color`.
QString textColor(const QColor& color);
// A frame washed with `color`: the fill at `fill` opacity, a 1 px line at `line` opacity.
QString tintedFrame(const QString& selector, const QColor& color, double fill, double line,
                    int radius);
// A filled button that keeps its fill while disabled, so the white spinner on it stays visible.
QString busyFilledButton(const AppTheme& t);
// A push button without the menu arrow (it shows its own chevron).
QString noMenuIndicator();
// The thin progress bar: a line-coloured track and a primary chunk.
QString thinProgressBar(const AppTheme& t);
// A list inside a rounded 1 px line.
QString outlinedList(const QString& selector, const AppTheme& t);
// A single-line field on the surface, outlined in primary while focused.
QString textField(const AppTheme& t);
// A compact flat button for one step of a breadcrumb.
QString crumbButton();
// A password field that hides its characters as bullets.
QString bulletEcho();
// A check box drawn by its owner: no indicator image, a 22 px hit area.
QString ownerDrawnCheck();
// A dialog's background on the surface colour.
QString dialogSurface(const QString& selector, const AppTheme& t);
// A menu whose default item is the dangerous one, in the error colour.
QString dangerDefaultMenu(const AppTheme& t);
// The bar that closes a rounded panel: raised, a line on top, the panel's lower corners.
QString panelFootBar(const QString& selector, const AppTheme& t);
// The snack bar: the tooltip colours, its action in the accent, its close button flat.
QString snackBar(const QString& selector, const AppTheme& t);
QString snackAction();
QString snackClose();
// The Settings page: the privacy card, result banners, fields, drop-downs and focus lines.
QString settingsPage(const AppTheme& t);

}  // namespace styles
}  // namespace vantorra
