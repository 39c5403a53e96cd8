#pragma once

#include "models/theme_mode.h"
#include "theme/icons.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPainter;
class QStackedWidget;
class QVariantAnimation;

namespace vantorra {

class AppState;
class ElidedLabel;
class RemovalProgressStrip;
class ScanFileActions;
class ScanToolbar;
class SystemAppearance;

namespace detail {

// One rail destination.
struct NavItem {
    IconName icon;
    QString label;
};
// Cleanup, Visualize, History, Settings — index = AppState::navIndex.
QList<NavItem> navItems();

// The icon that goes with themeModeLabel(mode).
IconName themeModeIcon(ThemeMode mode);

// What the rail's rows share: a pointing cursor, the hover wash, an icon followed by a label.
class RailRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit RailRow(QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hovered() const { return _hover; }
    void paintHover(QPainter& p) const;
    // The icon `inset` from the left edge, the label `gap` after it, both in `color`.
    void paintIconAndLabel(QPainter& p, IconName icon, int iconSize, int inset, int gap,
                           const QColor& color, const QFont& font, const QString& label) const;

private:
    bool _hover = false;
};

// A rail destination: icon and label; the selected one sits on the accent container.
class RailButton : public RailRow {
    Q_OBJECT
public:
    RailButton(const NavItem& item, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    // 0 = plain, 1 = fully selected; animated over 200 ms between the two.
    qreal selection() const { return _selection; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NavItem _item;
    bool _selected = false;
    qreal _selection = 0;
    QVariantAnimation* _fade;
};

// A quiet action at the bottom of the rail (the theme switch).
class RailIconAction : public RailRow {
    Q_OBJECT
public:
    explicit RailIconAction(QWidget* parent = nullptr);
    void setAction(IconName icon, const QString& label);
    IconName icon() const { return _icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconName _icon = IconName::autoBrightness;
};

// Tagline, version and the maker credit.
class RailFooter : public QWidget {
    Q_OBJECT
public:
    explicit RailFooter(QWidget* parent = nullptr);
    // Asks for the version again and shows it when known; empty until then.
    void refreshVersion();
    QLabel* taglineLabel() const { return _tagline; }
    QLabel* versionLabel() const { return _version; }
    QLabel* creditLabel() const { return _credit; }

    static const QString& creditUrl();

private:
    QLabel* _tagline;
    QLabel* _version;
    QLabel* _credit;
};

// The navigation rail: logo and name, destinations, theme switch, footer.
class Rail : public QFrame {
    Q_OBJECT
public:
    explicit Rail(QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    void setThemeMode(ThemeMode mode);
    const QList<RailButton*>& buttons() const { return _buttons; }
    RailIconAction* themeAction() const { return _theme; }
    RailFooter* footer() const { return _footer; }

Q_SIGNALS:
    void selected(int index);
    void cycleTheme();

private:
    QList<RailButton*> _buttons;
    RailIconAction* _theme;
    RailFooter* _footer;
};

}  // namespace detail

// The page frame: rail, a 1-point line, and the content column (the scan toolbar on Cleanup
// and Visualize, then the page area that keeps all four pages alive).
class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(AppState& state, QWidget* parent = nullptr);
    void sync();

    detail::Rail* rail() const { return _rail; }
    ScanToolbar* toolbar() const { return _toolbar; }
    QStackedWidget* pages() const { return _pages; }
    RemovalProgressStrip* removalStrip() const { return _removal; }
    // "Open Scan File…" and "Export Scan…", for the window's File menu.
    ScanFileActions* fileActions() const { return _fileActions; }

private:
    AppState& _state;
    ScanFileActions* _fileActions;
    detail::Rail* _rail;
    ScanToolbar* _toolbar;
    RemovalProgressStrip* _removal;
    QStackedWidget* _pages;
};

// The root: makes the one AppState available to every screen and applies the light or dark
// theme, following the desktop when the mode is "system".
class VantorraApp : public QWidget {
    Q_OBJECT
public:
    // `appearance` reports the desktop's preference; without one a portal watcher is made.
    explicit VantorraApp(AppState& state, SystemAppearance* appearance = nullptr,
                         QWidget* parent = nullptr);

    AppState& state() const { return _state; }
    AppShell* shell() const { return _shell; }
    // The brightness now applied.
    bool isDark() const { return _dark; }
    SystemAppearance* appearance() const { return _appearance; }

private:
    void _applyTheme(bool animate);

    AppState& _state;
    SystemAppearance* _appearance;
    AppShell* _shell;
    bool _dark = false;
    bool _applied = false;
};

}  // namespace vantorra
