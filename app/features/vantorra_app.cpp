/*
 * Builds the window's root widget around one shell and keeps the light or dark theme matched to
 * the state and the desktop. Both change signals lead to the same method, which works out the
 * wanted brightness and returns early when it is already applied, so frequent state changes cost
 * little.
 */
#include "features/vantorra_app.h"

#include "features/app_shell.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/system_appearance.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace vantorra {

VantorraApp::VantorraApp(AppState& state, const HostServices& services,
                         SystemAppearance* appearance, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _appearance(appearance ? appearance : new SystemAppearance(this)) {
    setWindowTitle(QStringLiteral("Vantorra"));
    // The theme goes on before the first screen is built, so nothing starts in the wrong colours.
    _applyTheme(false);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _shell = new AppShell(state, services, this);
    col->addWidget(_shell);
    connect(&_state, &AppState::changed, this, [this] { _applyTheme(true); });
    connect(_appearance, &SystemAppearance::changed, this, [this] { _applyTheme(true); });
}

void VantorraApp::_applyTheme(bool animate) {
    const ThemeMode mode = _state.themeMode();
    const bool dark =
        mode == ThemeMode::dark || (mode == ThemeMode::system && _appearance->prefersDark());
    // `_applied` lets the first call through even when the wanted brightness equals the initial
    // `_dark` of false.
    if (_applied && dark == _dark) return;
    QWidget* top = window();
    // Cross-fade: a picture of the old look fades out over the new one.
    if (animate && _applied && top->isVisible()) {
        // The picture is grabbed before the new theme goes on below, so it holds the old look. The
        // veil lets clicks through and is deleted when the fade ends, taking its effect and
        // animation along as children.
        auto* veil = new QLabel(top);
        veil->setPixmap(top->grab());
        veil->setGeometry(top->rect());
        veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* fade = new QGraphicsOpacityEffect(veil);
        veil->setGraphicsEffect(fade);
        veil->show();
        veil->raise();
        auto* anim = new QPropertyAnimation(fade, "opacity", veil);
        anim->setDuration(tokens::themeAnimationMs);
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        connect(anim, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
        anim->start();
    }
    _dark = dark;
    _applied = true;
    AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
}

}  // namespace vantorra
